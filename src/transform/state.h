#pragma once
// The record of one transformCode call, handed to every step of the passes.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/base/arena.h"
#include "lib/base/regex.h"
#include "lib/js/ast.h"
#include "src/records.h"
#include "src/transform/tables.h"

namespace quarn::js {
class Semantic;
}

namespace quarn::transform {

enum class Pass { kCollection, kRewrite, kDeclaration };

// The component key of each symbol that names a component, the latest one given. A table as
// long as the program's symbols, made at the first component: a call registers many components
// and looks up few, and a table costs one allocation where a hash map costs one per component.
class ComponentSymbols {
 public:
  void assign(SymbolId symbol, ComponentKey key, size_t symbol_count) {
    if (symbol >= keys_.size()) keys_.resize(std::max<size_t>(symbol_count, size_t{symbol} + 1), kNone);
    keys_[symbol] = key;
  }
  std::optional<ComponentKey> find(SymbolId symbol) const {
    if (symbol >= keys_.size() || keys_[symbol] == kNone) return std::nullopt;
    return keys_[symbol];
  }
  bool empty() const { return keys_.empty(); }

 private:
  // No node starts there: spans end at that offset at most.
  static constexpr ComponentKey kNone = UINT32_MAX;
  std::vector<ComponentKey> keys_;
};

// Style properties met by the collection pass (X.quarn = ..., X.globalQuarn = ...).
struct StylePropertyCollector {
  KeyMap<ComponentKey, StyleRecord> scoped;
  KeyMap<ComponentKey, StyleRecord> global;
  ComponentSymbols component_symbols;
};

// One entry of the class-name attribute list: a plain name or a compiled pattern.
struct ClassAttributeEntry {
  std::string name;
  std::optional<base::Regex> pattern;
};

struct TransformerState {
  TransformerState(const TransformOptions& options, base::Arena& arena, base::Arena& records,
                   const js::Semantic& semantic, std::string file_path)
      : options(options), arena(arena), records(records), semantic(semantic), file_path(std::move(file_path)) {}

  const TransformOptions& options;
  // Lives as long as the tree: what the printer reads.
  base::Arena& arena;
  // Dies with the passes, before printing: style texts and class maps.
  base::Arena& records;
  const js::Semantic& semantic;
  std::string file_path;
  Pass pass = Pass::kCollection;

  // Style properties and components.
  StylePropertyCollector properties;
  // Class whose body the collection pass is in; nested classes push and pop.
  std::vector<ComponentKey> class_keys;
  std::optional<ComponentKey> current_class_key() const {
    return class_keys.empty() ? std::nullopt : std::optional<ComponentKey>(class_keys.back());
  }

  // Style elements.
  std::vector<SymbolId> style_symbols;
  // Start offsets of every style element found; all of them leave the output.
  KeySet<uint32_t> removal_list;
  KeyMap<ComponentKey, ComponentKey> function_to_class;
  ComponentStyleTable component_styles;
  // Style elements already recorded under a key, so that the bodies of one class and their
  // nested functions record none of them twice.
  // Pairs of key (high half) and element start.
  KeySet<uint64_t> recorded_elements;
  // Function bodies the collection pass is in, outermost first, with the key their style
  // elements count for: an element counts for every body around it.
  struct OpenBody {
    uint32_t start, end;  // span of the body's statements
    ComponentKey target;
  };
  std::vector<OpenBody> open_bodies;

  // Class names.
  std::vector<SymbolId> class_function_symbols;
  std::vector<std::pair<SymbolId, ComponentKey>> class_references;
  // The key of the first reference per symbol, built before the declaration pass.
  KeyMap<SymbolId, ComponentKey> first_class_reference;
  KeyMap<SymbolId, SymbolId> aliases;
  std::vector<ClassAttributeEntry> class_attributes;
  // Indices of the program's statements that the collection pass left as the placeholder
  // string alone, ascending; nothing later in the passes changes the program's statements.
  std::vector<uint32_t> placeholder_statements;
  // Whether the collection pass met any JSX attribute: without one, and
  // without class functions, the class-name walk of a body changes nothing.
  bool has_jsx_attributes = false;

  // Compile results.
  // The compiled stylesheets, one after another with a line feed between two.
  std::string compiled_css;
  bool any_compiled = false;
  std::optional<std::string> generated_css_name;
};

// Symbol of a resolved reference; nothing for a global or a type-only name.
std::optional<SymbolId> reference_symbol(const TransformerState& state, const js::IdentifierReference& reference);
std::optional<SymbolId> reference_symbol(const TransformerState& state, const js::JSXIdentifier& reference);
std::optional<SymbolId> binding_symbol(const js::BindingIdentifier& binding);

// Class names that apply to code of the key: the class's when the key is a
// method of a class, else the key's own.
const ClassNameMap* class_names_for(const TransformerState& state, ComponentKey key);

bool contains_symbol(const std::vector<SymbolId>& list, SymbolId symbol);

}  // namespace quarn::transform
