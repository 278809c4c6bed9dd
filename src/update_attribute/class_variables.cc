/*
 * Lets class strings reach class positions through variables. One function stores `const b = a`
 * links in state.aliases, one walks such links to their end, and one rewrites the initialisers of
 * the variables found in state.first_class_reference. That table must be filled before the rewrite
 * runs, which does nothing while it is empty.
 */
#include "src/update_attribute/class_variables.h"

#include "src/update_attribute/class_names.h"

namespace quarn::update_attribute {

using js::NodeKind;
using transform::SymbolId;

void record_aliases(transform::TransformerState& state, const js::VariableDeclaration& declaration) {
  for (const js::VariableDeclarator* declarator : declaration.declarations) {
    if (!declarator || !declarator->id || declarator->id->kind != NodeKind::BindingIdentifier) continue;
    if (!declarator->init || declarator->init->kind != NodeKind::IdentifierReference) continue;
    auto declared = transform::binding_symbol(*declarator->id->as<js::BindingIdentifier>());
    auto referenced = transform::reference_symbol(state, *declarator->init->as<js::IdentifierReference>());
    // If the same symbol is declared again, the later link replaces the earlier one.
    if (declared && referenced) state.aliases.insert_or_assign(*declared, *referenced);
  }
}

SymbolId follow_aliases(const transform::KeyMap<SymbolId, SymbolId>& aliases, SymbolId symbol) {
  if (aliases.empty()) return symbol;
  transform::KeySet<SymbolId> visited;
  SymbolId current = symbol;
  while (true) {
    const SymbolId* next = aliases.find(current);
    if (!next) return current;
    // For a -> b -> a, starting at a, the third step fails to insert a and returns it; without the
    // set this would loop forever.
    if (!visited.insert(current)) return current;
    current = *next;
  }
}

void rewrite_declaration(transform::TransformerState& state, js::VariableDeclaration& declaration) {
  if (state.first_class_reference.empty()) return;
  for (js::VariableDeclarator* declarator : declaration.declarations) {
    if (!declarator || !declarator->id || declarator->id->kind != NodeKind::BindingIdentifier) continue;
    auto symbol = transform::binding_symbol(*declarator->id->as<js::BindingIdentifier>());
    if (!symbol) continue;
    // Only the first body that referred to the variable decides its class names.
    const transform::ComponentKey* reference = state.first_class_reference.find(*symbol);
    if (!reference) continue;
    const transform::ClassNameMap* names = transform::class_names_for(state, *reference);
    if (!names || !declarator->init) continue;
    // The last argument turns recording off: identifiers inside the initialiser are not recorded
    // as class references here.
    ClassExpressionContext context{state, *names, *reference, false};
    rewrite_class_expression(context, declarator->init);
  }
}

}  // namespace quarn::update_attribute
