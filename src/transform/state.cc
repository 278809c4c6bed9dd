/*
 * Resolves references and bindings to symbols through the semantic data, and finds the class names
 * that apply to a component key.
 */
#include "src/transform/state.h"

#include <algorithm>

#include "lib/js/semantic.h"

namespace quarn::transform {

std::optional<SymbolId> reference_symbol(const TransformerState& state, const js::IdentifierReference& reference) {
  return state.semantic.symbol_of(reference);
}

std::optional<SymbolId> reference_symbol(const TransformerState& state, const js::JSXIdentifier& reference) {
  return state.semantic.symbol_of(reference);
}

std::optional<SymbolId> binding_symbol(const js::BindingIdentifier& binding) {
  if (binding.symbol_id == js::kInvalidId) return std::nullopt;
  return binding.symbol_id;
}

const ClassNameMap* class_names_for(const TransformerState& state, ComponentKey key) {
  // A method's key is swapped for its class's key before the lookup, one step only, so the class's
  // names win. The result points into the table's component vector and holds only until a
  // component is added.
  if (!state.function_to_class.empty()) {
    if (const ComponentKey* klass = state.function_to_class.find(key)) key = *klass;
  }
  const ComponentStyleTable::Component* component = state.component_styles.find(key);
  return component && component->compiled ? &component->names : nullptr;
}

bool contains_symbol(const std::vector<SymbolId>& list, SymbolId symbol) {
  return std::find(list.begin(), list.end(), symbol) != list.end();
}

}  // namespace quarn::transform
