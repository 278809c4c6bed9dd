#pragma once
// Scope analysis: one walk over a parsed program builds scopes, symbols and references, and
// resolves every reference to the symbol it denotes, or leaves it unresolved (a global).
// TypeScript's meanings are kept apart: a type reference resolves only to a declaration with a
// type meaning, a value reference only to one with a value meaning.
//
// The walk writes the ids into the tree: BindingIdentifier::symbol_id,
// IdentifierReference::reference_id and JSXIdentifier::reference_id.
//
// Given the source type, the walk also reports the early errors that need scopes: names
// declared twice where the language forbids it, and exports of names the module never
// declares. TypeScript's merged declarations (namespaces, enums, interfaces, overloads,
// `declare` forms, declaration files) are left alone.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "lib/base/arena.h"
#include "lib/js/ast.h"
#include "lib/js/diagnostic.h"
#include "lib/js/source_type.h"

namespace quarn::js {

using ScopeId = uint32_t;
using SymbolId = uint32_t;
using ReferenceId = uint32_t;

enum class ScopeKind : uint8_t {
  kModule,
  kScript,
  kFunction,              // function, method, arrow function (parameters and body)
  kFunctionName,          // holds the name of a named function expression
  kBlock,                 // block statement, switch
  kCatch,                 // the catch parameter
  kClass,                 // class body, type parameters, a class expression's name
  kClassStaticBlock,
  kFor,                   // the head of a for/for-in/for-of with a lexical declaration
  kNamespace,             // TypeScript namespace / module body
  kTypeParameters,        // type alias, interface, mapped and conditional types
  kFunctionType,          // function and constructor types, call/construct/method signatures
  kEnum,
};

enum class SymbolKind : uint8_t {
  kVar,
  kLet,
  kConst,  // also `using` and `await using`
  kFunction,
  kClass,
  kImport,
  kParameter,
  kCatch,
  kType,  // type alias or type parameter
  kInterface,
  kEnum,
  kNamespace,
  kEnumMember,
};

// What a name can mean; a symbol may have several meanings, a reference asks for some.
enum Meaning : uint8_t {
  kMeaningValue = 1,
  kMeaningType = 2,
  kMeaningNamespace = 4,
  kMeaningAll = 7,
  // The value side of a type-only import: reachable from type positions only (`typeof x`,
  // computed keys of type members), never from code.
  kMeaningTypeOnlyValue = 8,
};

struct Scope {
  ScopeId parent = kInvalidId;  // kInvalidId for the program's scope
  ScopeKind kind = ScopeKind::kModule;
  bool strict = false;
  bool declares = false;  // holds at least one symbol: lookups pass the others by
  uint32_t start = 0;  // span of the node that made the scope
  uint32_t end = 0;
};

struct Symbol {
  uint32_t name = kInvalidId;  // index into the analysis's names (Semantic::name_of)
  SymbolKind kind = SymbolKind::kVar;
  uint8_t meaning = kMeaningValue;
  ScopeId scope = 0;
  uint32_t start = 0;              // first declaration's name
  uint32_t next_same_name = kInvalidId;  // another symbol of the same name in the same scope
};

struct Reference {
  uint32_t name = kInvalidId;
  ScopeId scope = 0;      // where it stands
  uint32_t start = 0;
  SymbolId symbol = kInvalidId;  // kInvalidId when unresolved
  uint8_t meaning = kMeaningValue;
  bool write = false;     // assignment target or update operand
};

class Semantic {
 public:
  const base::ArenaVector<Scope>& scopes() const { return scopes_; }
  const base::ArenaVector<Symbol>& symbols() const { return symbols_; }
  const base::ArenaVector<Reference>& references() const { return references_; }
  const Symbol& symbol(SymbolId id) const { return symbols_[id]; }
  const Reference& reference(ReferenceId id) const { return references_[id]; }
  // Symbols and references hold their name as an index into the names of the analysis: there
  // is a reference per identifier in code and types, and a view in each would make the tables,
  // alive beside the tree, over half as large again.
  std::string_view name_of(const Symbol& symbol) const { return names_[symbol.name].name; }
  std::string_view name_of(const Reference& reference) const { return names_[reference.name].name; }

  std::optional<SymbolId> reference_symbol(ReferenceId id) const {
    if (id >= references_.size() || references_[id].symbol == kInvalidId) return std::nullopt;
    return references_[id].symbol;
  }
  std::optional<SymbolId> symbol_of(const IdentifierReference& reference) const {
    return reference_symbol(reference.reference_id);
  }
  // For an element name that is a reference (<Foo>, the object of <foo.bar>); nothing for
  // intrinsic names such as <div>.
  std::optional<SymbolId> symbol_of(const JSXIdentifier& name) const { return reference_symbol(name.reference_id); }
  std::optional<SymbolId> symbol_of_binding(const BindingIdentifier& binding) const {
    if (binding.symbol_id >= symbols_.size()) return std::nullopt;
    return binding.symbol_id;
  }

  // False when the tree was too deep to walk completely (a left-associative chain thousands
  // of operators long); what lies deeper has no scopes or references.
  bool complete() const { return complete_; }

  // Early errors, in source order; always empty when analysed without a source type.
  const std::vector<Diagnostic>& diagnostics() const { return diagnostics_; }
  bool ok() const { return diagnostics_.empty(); }

  // Looks `name` up from `scope` outwards, as a reference with `meaning` would be resolved.
  std::optional<SymbolId> lookup(ScopeId scope, std::string_view name, uint8_t meaning = kMeaningValue) const;
  // The symbol of `name` declared directly in `scope` with one of the meanings, if any.
  std::optional<SymbolId> find_in_scope(ScopeId scope, std::string_view name, uint8_t meaning) const;

 private:
  friend class SemanticBuilder;
  // Every name declared, once.
  struct Name {
    std::string_view name;
    uint64_t hash = 0;
    SymbolId last_head = kInvalidId;  // the latest first symbol of a scope with this name
    // While analysing: the name's first symbols in the open scopes, innermost on top (in the
    // padding the fields above leave).
    SymbolId open = kInvalidId;
  };
  uint32_t find_name(std::string_view name, uint64_t hash) const;
  std::optional<SymbolId> find_declared(ScopeId scope, uint32_t name, uint8_t meaning) const;
  base::ArenaVector<Scope> scopes_;
  base::ArenaVector<Symbol> symbols_;
  base::ArenaVector<Reference> references_;
  base::ArenaVector<Name> names_;
  // Per symbol that is the first of its name in its scope: the one before it of the same name
  // (in another scope), so that a name's scopes can be listed.
  base::ArenaVector<SymbolId> head_next_;
  // Open addressing over names -> index in names_; size is a power of two.
  uint32_t* name_table_ = nullptr;
  uint32_t name_mask_ = 0;
  bool complete_ = true;
  std::vector<Diagnostic> diagnostics_;
};

struct AnalyzeOptions {
  // Off, names that stand for a type or a namespace only (`let x: A`, `implements B.C`) are not
  // recorded as references and keep no reference id: for a caller that resolves names in code
  // only, they are most of a typed file's references. Values named in types (`typeof x`) still are.
  bool type_references = true;
};

// Analyses `program` (which must come from a successful or failed parse; an empty program is
// fine). Tables are allocated in `arena`, which must outlive the result.
Semantic analyze(Program& program, base::Arena& arena);
Semantic analyze(Program& program, base::Arena& arena, const AnalyzeOptions& options);
// The same, and reports the early errors of a program of `type` in diagnostics(). A program
// with such an error is not valid code, just as one with a syntax error.
Semantic analyze(Program& program, base::Arena& arena, SourceType type);

}  // namespace quarn::js
