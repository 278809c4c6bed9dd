#pragma once
// Prints a stylesheet in a readable layout (one declaration a line, nested
// blocks indented by two spaces, rules separated by a blank line), applying
// class scoping and the lowering that the targets need on the way.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lib/browsers/targets.h"
#include "lib/css/ast.h"

namespace quarn::css {

struct PrintOptions {
  // Lowest version per browser family; empty targets assume everything is
  // supported (nesting and one-sided media ranges are lowered regardless).
  browsers::Targets targets;
  // Vendor prefixes added (and unneeded ones removed) for the targets.
  bool prefix = false;
  // Class scoping: a local name N is printed as scope_prefix + "_" + N.
  bool scoped = false;
  std::string scope_prefix;
};

struct ComposedName {
  enum class Kind : uint8_t { kLocal, kGlobal, kDependency } kind = Kind::kLocal;
  std::string name;       // generated name (local), or the name as written
  std::string specifier;  // kDependency: the file named after "from"
  friend bool operator==(const ComposedName&, const ComposedName&) = default;
};

struct ExportedName {
  std::string name;                   // the generated name that replaced the local one
  std::vector<ComposedName> composes;
  bool referenced = false;            // used by name elsewhere (animation, list-style, ...)
};

// Insertion-ordered: first appearance in the stylesheet.
struct ExportMap {
  std::vector<std::pair<std::string, ExportedName>> entries;
  const ExportedName* find(std::string_view local) const;
  // The entry for `local`, added with `generated` as its name when absent.
  ExportedName& get(std::string_view local, std::string_view generated);
  // A new entry for a `local` that is known to be absent (scoping keeps its own table of the
  // names it made): no lookup.
  ExportedName& add(std::string_view local, std::string_view generated);

 private:
  // Entries from `indexed_` on are indexed when find() or get() next needs the index.
  void catch_up() const;
  mutable std::unordered_map<std::string, size_t> index_;
  mutable size_t indexed_ = 0;
};

struct PrintOutput {
  std::string css;                    // ends with a line feed
  std::optional<ExportMap> exports;   // present exactly when scoped
};

// The stylesheet is changed in place (names replaced, nesting flattened);
// print it once.
Result<PrintOutput> print(Stylesheet& sheet, const PrintOptions& options);

// Export map as a JSON object: {"local": {"name": ..., "composes": [...], "isReferenced": ...}}.
std::string exports_to_json(const ExportMap& exports);

}  // namespace quarn::css
