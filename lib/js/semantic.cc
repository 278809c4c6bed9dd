#include "lib/js/semantic.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "lib/js/visit.h"

namespace quarn::js {

namespace {

// Up to eight bytes of a name as one word; names are mostly short. Below eight bytes, loads
// that overlap cover every byte, so names of one length give distinct words.
[[gnu::always_inline]] inline uint64_t short_word(const char* p, size_t n) {
  if (n >= 4) {
    uint32_t a, b;
    std::memcpy(&a, p, 4);
    std::memcpy(&b, p + n - 4, 4);
    return a | (uint64_t(b) << 32);
  }
  if (n == 0) return 0;
  return uint64_t(uint8_t(p[0])) | uint64_t(uint8_t(p[n >> 1])) << 8 | uint64_t(uint8_t(p[n - 1])) << 16;
}

// A name shorter than eight bytes is its own hash (one word, no arithmetic); name_slot mixes
// it.
[[gnu::always_inline]] inline uint64_t name_hash(std::string_view name) {
  constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
  const char* p = name.data();
  size_t n = name.size();
  if (n < 8) return short_word(p, n);
  uint64_t h = n * kMul;
  for (; n > 8; p += 8, n -= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    h = (h ^ w) * kMul;
    h ^= h >> 31;
  }
  uint64_t w;
  std::memcpy(&w, p + n - 8, 8);  // the last eight bytes, overlapping the words before
  h = (h ^ w) * kMul;
  return h ^ (h >> 31);
}

// Equality of two names of equal hash. Up to eight bytes, the hash is a one-to-one function of
// the bytes for each length (the word itself below eight; each step above is invertible at
// eight), so equal sizes suffice; up to sixteen, two overlapping words compare.
bool same_name(std::string_view a, std::string_view b) {
  const size_t n = a.size();
  if (n != b.size()) return false;
  if (n <= 8) return true;
  if (n <= 16) {
    uint64_t a0, a1, b0, b1;
    std::memcpy(&a0, a.data(), 8);
    std::memcpy(&a1, a.data() + n - 8, 8);
    std::memcpy(&b0, b.data(), 8);
    std::memcpy(&b1, b.data() + n - 8, 8);
    return ((a0 ^ b0) | (a1 ^ b1)) == 0;
  }
  return std::memcmp(a.data(), b.data(), n) == 0;
}

// The table reads the slot's low bits, which every bit of the hash must reach: a short name's
// hash is its bytes, and a product alone carries its last bytes only upward, past those bits
// (C0 ... C49999 piled up in runs that grew with the count of names). Mixed first, sequential
// names spread over the whole table, at the price of cache misses once it outgrows the cache.
uint32_t name_slot(uint64_t hash) {
  hash ^= hash >> 33;
  hash *= 0xff51afd7ed558ccdull;
  hash ^= hash >> 33;
  return static_cast<uint32_t>(hash);
}

bool is_lower_ascii(char c) { return c >= 'a' && c <= 'z'; }

// An element name refers to a binding unless it is an intrinsic (lower-case) name, holds a
// dash (custom elements) or is `this`.
bool jsx_name_is_reference(std::string_view name) {
  if (name.empty() || is_lower_ascii(name[0])) return false;
  return name.find('-') == std::string_view::npos;
}

// How a declaration binds its name, for the redeclaration rules; 0 for declarations those
// rules leave alone (types, namespaces, enums, overloads, ambient declarations).
enum DeclFlag : uint8_t {
  kDeclVar = 1,            // var, or a function at the top of a function or script
  kDeclLexical = 2,        // let, const, using, class, import, a function in a module or block
  kDeclBlockFunction = 4,  // a plain function in a block: sloppy scripts may repeat it
  kDeclParameter = 8,
  kDeclCatch = 16,
  kDeclCatchPattern = 32,  // a name of a destructuring catch parameter
};
constexpr uint8_t kDeclAnyLexical = kDeclLexical | kDeclBlockFunction;

// A var declared in a scope (`from`) inside the var scope it belongs to (`to`).
struct HoistedVar {
  std::string_view name;
  ScopeId from, to;
  uint32_t start;
};
struct LocalExport {
  std::string_view name;
  uint32_t start;
};


}  // namespace

uint32_t Semantic::find_name(std::string_view name, uint64_t hash) const {
  uint32_t i = name_slot(hash) & name_mask_;
  while (true) {
    uint32_t id = name_table_[i];
    if (id == kInvalidId) return kInvalidId;
    if (names_[id].hash == hash && same_name(names_[id].name, name)) return id;
    i = (i + 1) & name_mask_;
  }
}

std::optional<SymbolId> Semantic::find_declared(ScopeId scope, uint32_t name, uint8_t meaning) const {
  for (SymbolId head = names_[name].last_head; head != kInvalidId; head = head_next_[head]) {
    if (symbols_[head].scope != scope) continue;
    for (SymbolId k = head; k != kInvalidId; k = symbols_[k].next_same_name) {
      if (symbols_[k].meaning & meaning) return k;
    }
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<SymbolId> Semantic::find_in_scope(ScopeId scope, std::string_view name, uint8_t meaning) const {
  if (!name_table_ || scope >= scopes_.size() || !scopes_[scope].declares) return std::nullopt;
  uint32_t id = find_name(name, name_hash(name));
  if (id == kInvalidId) return std::nullopt;
  return find_declared(scope, id, meaning);
}

std::optional<SymbolId> Semantic::lookup(ScopeId scope, std::string_view name, uint8_t meaning) const {
  if (!name_table_) return std::nullopt;
  uint32_t id = find_name(name, name_hash(name));
  if (id == kInvalidId) return std::nullopt;
  for (ScopeId s = scope; s != kInvalidId && s < scopes_.size(); s = scopes_[s].parent) {
    if (!scopes_[s].declares) continue;
    if (auto found = find_declared(s, id, meaning)) return found;
  }
  return std::nullopt;
}

class SemanticBuilder : public Visitor<SemanticBuilder> {
 public:
  using Base = Visitor<SemanticBuilder>;

  SemanticBuilder(Semantic& semantic, base::Arena& arena, const SourceType* type) : s_(semantic), arena_(arena) {
    if (type) {
      check_ = true;
      ts_ = type->is_typescript();
      if (type->is_declaration()) ambient_ = 1;
    }
  }

  void set_type_references(bool on) { type_references_ = on; }

  void run(Program& program) {
    // About one slot per 128 bytes of source: every slot is written when the table is made, and
    // most files use far fewer distinct names than that; denser ones grow it.
    uint32_t capacity = 256;
    while (capacity < program.end / 128 && capacity < (1u << 24)) capacity *= 2;
    grow_names(capacity);
    // Above the counts of most files of this size (on average a reference per 58 bytes, a
    // symbol per 167, a scope per 317; at the old reserves of one per 192 and 320 bytes, more
    // than a quarter of the files copied their symbol and scope tables as they grew); about
    // a byte per source byte, inside the arena's first block (twice the source) for a call.
    const uint32_t bytes = program.end;
    s_.references_.reserve(arena_, bytes / 32 + 16);
    s_.symbols_.reserve(arena_, bytes / 128 + 16);
    symbol_info_.reserve(arena_, bytes / 128 + 16);
    s_.head_next_.reserve(arena_, bytes / 128 + 16);
    s_.scopes_.reserve(arena_, bytes / 224 + 8);
    scope_info_.reserve(arena_, bytes / 224 + 8);
    visit_program(program);
    s_.complete_ = !too_deep();
    resolve_references();
    if (check_) check_hoisted_vars();
    if (check_) check_exports();
    std::stable_sort(s_.diagnostics_.begin(), s_.diagnostics_.end(),
                     [](const Diagnostic& a, const Diagnostic& b) { return a.start < b.start; });
  }

  // Gives each reference the symbol that Semantic::lookup would find, in one pass over the
  // references in the order the walk met them. The pass keeps the chain of scopes around the
  // current reference open, and for each name a stack of the first symbols of that name in the
  // open scopes, innermost on top: a reference's candidates are its name's stack. Scopes are
  // numbered in preorder, so a scope's inner scopes are the ids [id, end of id); the walk
  // leaves a scope once, so the pass opens and closes each scope at most once, however deep
  // the nesting.
  void resolve_references() {
    const auto& scopes = s_.scopes_;
    const auto& symbols = s_.symbols_;
    auto& refs = s_.references_;
    const uint32_t scope_count = static_cast<uint32_t>(scopes.size());
    if (refs.size() == 0 || scope_count == 0) return;
    for (uint32_t n = 0; n < s_.names_.size(); ++n) s_.names_[n].open = kInvalidId;
    base::ArenaVector<ScopeId> open, path;
    auto close = [&](ScopeId scope) {
      for (SymbolId h = scope_info_[scope].first_head; h != kInvalidId; h = symbol_info_[h].next_in_scope) {
        s_.names_[symbols[h].name].open = symbol_info_[h].open_below;
      }
    };
    auto enter = [&](ScopeId scope) {
      for (SymbolId h = scope_info_[scope].first_head; h != kInvalidId; h = symbol_info_[h].next_in_scope) {
        uint32_t& top = s_.names_[symbols[h].name].open;
        symbol_info_[h].open_below = top;
        top = h;
      }
      open.push_back_discarding(arena_, scope);
    };
    ScopeId at = kInvalidId;
    for (uint32_t i = 0; i < refs.size(); ++i) {
      Reference& ref = refs[i];
      // A name never declared has no symbols: most references to globals stop here.
      const uint32_t name = ref.name;
      if (s_.names_[name].last_head == kInvalidId || ref.scope >= scope_count) continue;
      if (ref.scope != at) {
        at = ref.scope;
        while (!open.empty() && !(open.back() <= at && at < scope_info_[open.back()].end)) {
          close(open.back());
          open.pop_back();
        }
        path.clear();
        for (ScopeId k = at; k != kInvalidId && (open.empty() || k != open.back()); k = scopes[k].parent) {
          path.push_back_discarding(arena_, k);
        }
        for (uint32_t k = path.size(); k-- > 0;) enter(path[k]);
      }
      for (SymbolId h = s_.names_[name].open; h != kInvalidId; h = symbol_info_[h].open_below) {
        for (SymbolId k = h; k != kInvalidId; k = symbols[k].next_same_name) {
          if (symbols[k].meaning & ref.meaning) {
            ref.symbol = k;
            goto resolved;
          }
        }
      }
    resolved:;
    }
  }

  // ---- scopes -------------------------------------------------------------------------
  ScopeId push_scope(ScopeKind kind, const Node& node) {
    Scope scope;
    scope.parent = current_;
    scope.kind = kind;
    scope.strict = current_ != kInvalidId && s_.scopes_[current_].strict;
    if (kind == ScopeKind::kModule || kind == ScopeKind::kClass) scope.strict = true;
    scope.start = node.start;
    scope.end = node.end;
    s_.scopes_.push_back_discarding(arena_, scope);
    scope_info_.push_back_discarding(arena_, ScopeInfo{});
    if (check_) scope_var_.push_back(arena_, var_scope_);
    current_ = static_cast<ScopeId>(s_.scopes_.size() - 1);
    return current_;
  }
  void pop_scope() {
    scope_info_[current_].end = static_cast<uint32_t>(s_.scopes_.size());
    current_ = s_.scopes_[current_].parent;
  }

  // ---- symbols ------------------------------------------------------------------------
  void grow_names(uint32_t capacity) {
    uint32_t* table = arena_.allocate_array<uint32_t>(capacity);
    std::memset(table, 0xFF, sizeof(uint32_t) * capacity);
    uint32_t* old = s_.name_table_;
    uint32_t old_capacity = old ? s_.name_mask_ + 1 : 0;
    s_.name_table_ = table;
    s_.name_mask_ = capacity - 1;
    for (uint32_t n = 0; n < s_.names_.size(); ++n) {
      uint32_t i = name_slot(s_.names_[n].hash) & s_.name_mask_;
      while (table[i] != kInvalidId) i = (i + 1) & s_.name_mask_;
      table[i] = n;
    }
    if (old) arena_.discard(old, sizeof(uint32_t) * old_capacity);
  }
  // The index of `name` in names_, added if new.
  uint32_t intern(std::string_view name) {
    const uint64_t hash = name_hash(name);
    uint32_t i = name_slot(hash) & s_.name_mask_;
    uint32_t id = s_.name_table_[i];
    if (id != kInvalidId && s_.names_[id].hash == hash && same_name(s_.names_[id].name, name)) return id;
    return intern_slow(name, hash, i);
  }
  [[gnu::noinline]] uint32_t intern_slow(std::string_view name, uint64_t hash, uint32_t i) {
    while (true) {
      uint32_t id = s_.name_table_[i];
      if (id == kInvalidId) break;
      if (s_.names_[id].hash == hash && same_name(s_.names_[id].name, name)) return id;
      i = (i + 1) & s_.name_mask_;
    }
    uint32_t id = s_.names_.size();
    s_.names_.push_back_discarding(arena_, Semantic::Name{name, hash, kInvalidId});
    if ((id + 1) * 2 > s_.name_mask_ + 1) {
      grow_names((s_.name_mask_ + 1) * 2);
    } else {
      s_.name_table_[i] = id;
    }
    return id;
  }
  bool is_open(ScopeId scope) const { return scope_info_[scope].end == 0; }

  // Declares `name` in `scope`. A declaration whose meaning overlaps an earlier one of the same
  // name in the same scope (var redeclared, overloads, merged declarations) joins its symbol.
  // `decl` (DeclFlag) says how the declaration binds, for the redeclaration check.
  SymbolId declare(ScopeId scope, std::string_view name, SymbolKind kind, uint8_t meaning, uint32_t start,
                   uint8_t decl = 0) {
    if (decl) check_catch_body(scope, name, decl, start);
    const uint32_t n = intern(name);
    // The name's first symbols in the open scopes, innermost first: the scopes closed since
    // the last declaration of the name come off the top, and `scope`, open, is in there if it
    // declares the name already.
    SymbolId head = s_.names_[n].open;
    while (head != kInvalidId && !is_open(s_.symbols_[head].scope)) head = symbol_info_[head].open_below;
    s_.names_[n].open = head;
    SymbolId above = kInvalidId;  // the entry over `head` in that stack
    while (head != kInvalidId && s_.symbols_[head].scope > scope) {
      above = head;
      head = symbol_info_[head].open_below;
    }
    if (head != kInvalidId && s_.symbols_[head].scope != scope) head = kInvalidId;
    if (head == kInvalidId && !is_open(scope)) {
      // Not reached by the walk's hooks, which declare into open scopes only.
      auto found = s_.find_declared(scope, n, kMeaningAll | kMeaningTypeOnlyValue);
      if (found) head = *found;
    }
    if (head != kInvalidId) {
      SymbolId last = kInvalidId;
      for (SymbolId k = head; k != kInvalidId; k = s_.symbols_[k].next_same_name) {
        if (s_.symbols_[k].meaning & meaning) {
          s_.symbols_[k].meaning |= meaning;
          if (decl) {
            if (conflicts(symbol_info_[k].decl, decl, s_.scopes_[scope].strict)) redeclared(name, start);
            symbol_info_[k].decl |= decl;
          }
          return k;
        }
        last = k;
      }
      SymbolId id = new_symbol(scope, n, kind, meaning, start, decl);
      s_.symbols_[last].next_same_name = id;
      return id;
    }
    SymbolId id = new_symbol(scope, n, kind, meaning, start, decl);
    SymbolInfo& info = symbol_info_[id];
    if (is_open(scope)) {
      info.open_below = above == kInvalidId ? s_.names_[n].open : symbol_info_[above].open_below;
      (above == kInvalidId ? s_.names_[n].open : symbol_info_[above].open_below) = id;
    }
    info.next_in_scope = scope_info_[scope].first_head;
    scope_info_[scope].first_head = id;
    s_.head_next_[id] = s_.names_[n].last_head;
    s_.names_[n].last_head = id;
    return id;
  }
  [[gnu::always_inline]] SymbolId new_symbol(ScopeId scope, uint32_t name, SymbolKind kind, uint8_t meaning,
                                             uint32_t start, uint8_t decl) {
    SymbolInfo info;
    info.decl = decl;
    symbol_info_.push_back_discarding(arena_, info);
    s_.head_next_.push_back_discarding(arena_, kInvalidId);
    Symbol sym;
    sym.name = name;
    sym.kind = kind;
    sym.meaning = meaning;
    sym.scope = scope;
    sym.start = start;
    s_.symbols_.push_back_discarding(arena_, sym);
    if (scope < s_.scopes_.size()) s_.scopes_[scope].declares = true;
    return static_cast<SymbolId>(s_.symbols_.size() - 1);
  }
  void declare_binding(BindingIdentifier& b, ScopeId scope, SymbolKind kind, uint8_t meaning, uint8_t decl = 0) {
    if (b.name == "this") return;  // TypeScript's `this` parameter
    b.symbol_id = declare(scope, b.name, kind, meaning, b.start, checked(decl));
  }

  // ---- early errors -------------------------------------------------------------------
  uint8_t checked(uint8_t decl) const { return check_ && !ambient_ ? decl : 0; }

  // Whether a declaration binding as `added` clashes with earlier ones of the same name in
  // the same scope that bound as `existing`.
  static bool conflicts(uint8_t existing, uint8_t added, bool strict) {
    if (added & kDeclAnyLexical) {
      // Annex B: sloppy code may declare a plain function twice in one block.
      if (added == kDeclBlockFunction && existing == kDeclBlockFunction && !strict) return false;
      return (existing & (kDeclVar | kDeclAnyLexical | kDeclParameter | kDeclCatch)) != 0;
    }
    if (added & kDeclVar) return (existing & kDeclAnyLexical) != 0;
    if (added & kDeclCatch) return (existing & kDeclCatch) != 0;
    return false;
  }
  void redeclared(std::string_view name, uint32_t start) {
    s_.diagnostics_.push_back({"Identifier '" + std::string(name) + "' has already been declared.", start,
                               start + static_cast<uint32_t>(name.size())});
  }
  // The block of a catch clause may not declare a lexical name its parameter binds.
  void check_catch_body(ScopeId scope, std::string_view name, uint8_t decl, uint32_t start) {
    if (!(decl & kDeclAnyLexical)) return;
    const Scope& block = s_.scopes_[scope];
    if (block.kind != ScopeKind::kBlock || block.parent == kInvalidId) return;
    if (s_.scopes_[block.parent].kind != ScopeKind::kCatch) return;
    if (s_.find_in_scope(block.parent, name, kMeaningValue)) redeclared(name, start);
  }
  // A var declared in a nested block is hoisted through the scopes in between; none of them
  // may hold a lexical declaration of the name, nor a destructuring catch parameter's (Annex B
  // lets a var redeclare a simple catch parameter, whatever statement declares it).
  // Scope ids are given in preorder, so the scopes inside S are the ids [S, end of S): a var
  // passes through S when it is declared in there and hoists to S's var scope. Sorting the
  // vars by name and scope makes the check O(n log n), however deep the nesting.
  static bool is_var_scope(ScopeKind kind) {
    return kind == ScopeKind::kModule || kind == ScopeKind::kScript || kind == ScopeKind::kFunction ||
           kind == ScopeKind::kClassStaticBlock || kind == ScopeKind::kNamespace;
  }
  static bool hoisted_before(const HoistedVar& a, const HoistedVar& b) {
    if (a.name != b.name) return a.name < b.name;
    if (a.to != b.to) return a.to < b.to;
    return a.from < b.from;
  }
  // The first var of `name` hoisting to `to` declared in the scopes [from, end), if any.
  const HoistedVar* hoisted_in(std::string_view name, ScopeId to, ScopeId from, uint32_t end) const {
    HoistedVar key{name, from, to, 0};
    const HoistedVar* v = std::lower_bound(hoisted_.begin(), hoisted_.end(), key, hoisted_before);
    if (v == hoisted_.end() || v->name != name || v->to != to || v->from >= end) return nullptr;
    return v;
  }
  void check_hoisted_vars() {
    if (hoisted_.empty()) return;
    std::sort(hoisted_.begin(), hoisted_.end(), hoisted_before);
    uint32_t reported = 0;
    for (SymbolId k = 0; k < s_.symbols_.size() && reported < kMaxHoistDiagnostics; ++k) {
      uint8_t decl = symbol_info_[k].decl;
      if (!(decl & (kDeclAnyLexical | kDeclCatchPattern))) continue;
      const Symbol& sym = s_.symbols_[k];
      ScopeId scope = sym.scope;
      if (is_var_scope(s_.scopes_[scope].kind)) continue;  // clashes there were found on declaring
      ScopeId to = scope_var_[scope];
      uint32_t end = scope_info_[scope].end;
      const std::string_view name = s_.name_of(sym);
      if (const HoistedVar* v = hoisted_in(name, to, scope, end)) {
        redeclared(name, v->start);
        ++reported;
      }
    }
  }
  // Every local name a module exports must be declared at its top level.
  void check_exports() {
    for (const LocalExport& e : exports_) {
      if (s_.find_in_scope(0, e.name, kMeaningValue)) continue;
      s_.diagnostics_.push_back({"Export '" + std::string(e.name) + "' is not defined.", e.start,
                                 e.start + static_cast<uint32_t>(e.name.size())});
    }
  }
  // How a function declaration binds its name where it stands.
  uint8_t function_decl(const Function& n) {
    bool statement_body = if_body_function_;
    if_body_function_ = false;
    if (statement_body || n.declare || n.kind == NodeKind::TSDeclareFunction) return 0;
    if (current_ == var_scope_ && s_.scopes_[current_].kind != ScopeKind::kModule) return kDeclVar;
    return (n.async || n.generator || current_ == var_scope_) ? kDeclLexical : kDeclBlockFunction;
  }

  static uint8_t meaning_of(SymbolKind kind) {
    switch (kind) {
      case SymbolKind::kClass: return kMeaningValue | kMeaningType;
      case SymbolKind::kEnum: return kMeaningAll;
      case SymbolKind::kNamespace: return kMeaningValue | kMeaningNamespace;
      case SymbolKind::kImport: return kMeaningAll;
      case SymbolKind::kType:
      case SymbolKind::kInterface: return kMeaningType;
      default: return kMeaningValue;
    }
  }

  // ---- references ---------------------------------------------------------------------
  [[gnu::always_inline]] uint32_t add_reference(std::string_view name, uint32_t start, uint8_t meaning,
                                                bool write = false) {
    Reference ref;
    ref.name = intern(name);
    ref.scope = current_;
    ref.start = start;
    ref.meaning = meaning;
    ref.write = write;
    s_.references_.push_back_discarding(arena_, ref);
    return static_cast<uint32_t>(s_.references_.size() - 1);
  }
  // The commonest record of all: while the table has room, a leaf that saves no registers.
  void reference(IdentifierReference& id, uint8_t meaning, bool write = false) {
    if (s_.references_.size() == s_.references_.capacity()) [[unlikely]] {
      return reference_growing(id, meaning, write);
    }
    id.reference_id = add_reference(id.name, id.start, meaning, write);
  }
  [[gnu::noinline]] void reference_growing(IdentifierReference& id, uint8_t meaning, bool write) {
    id.reference_id = add_reference(id.name, id.start, meaning, write);
  }
  // The leftmost identifier of a dotted name (A.B.C as a type or heritage) means a namespace
  // (or a value, for `typeof A.B`).
  void reference_dotted(Node* node, uint8_t meaning) {
    while (node) {
      if (auto* id = node->dyn<IdentifierReference>()) {
        if ((meaning & kMeaningValue) || type_references_) reference(*id, meaning);
        return;
      }
      if (auto* q = node->dyn<TSQualifiedName>()) {
        node = q->left;
        meaning = (meaning & kMeaningValue) ? (meaning | kMeaningNamespace) : kMeaningNamespace;
        continue;
      }
      if (auto* m = node->dyn<MemberExpression>()) {
        if (m->computed) {
          visit_node(m->property);
        }
        node = m->object;
        meaning = (meaning & kMeaningValue) ? (meaning | kMeaningNamespace) : kMeaningNamespace;
        continue;
      }
      visit_node(node);
      return;
    }
  }

  // ---- binding context ----------------------------------------------------------------
  struct Binding {
    bool active = false;
    SymbolKind kind = SymbolKind::kVar;
    ScopeId scope = 0;
    uint8_t decl = 0;
  };
  Binding bind(SymbolKind kind, ScopeId scope, uint8_t decl = 0) { return Binding{true, kind, scope, decl}; }

  template <class T>
  void visit_as_binding(T*& node, Binding binding) {
    Binding saved = binding_;
    binding_ = binding;
    if (node) visit_slot(node);
    binding_ = saved;
  }
  template <class T>
  void visit_slot(T*& node) {
    if constexpr (std::is_same_v<T, Node>) {
      visit_node(node);
    } else {
      if (node) dispatch(*node);
    }
  }
  template <class T>
  void visit_plain(T*& node) {
    Binding saved = binding_;
    binding_.active = false;
    if (node) visit_slot(node);
    binding_ = saved;
  }

  // ---- hooks --------------------------------------------------------------------------
  void visit_expression(Node*& slot) {
    // Most expressions are names: no dispatch for them.
    if (slot->kind == NodeKind::IdentifierReference) {
      reference(*slot->as<IdentifierReference>(), value_meaning_);
      return;
    }
    if (!binding_.active) {
      dispatch(*slot);
      return;
    }
    Binding saved = binding_;
    binding_.active = false;
    dispatch(*slot);
    binding_ = saved;
  }
  void visit_TSTypeAnnotation(TSTypeAnnotation& n) {
    Binding saved = binding_;
    binding_.active = false;
    walk(n);
    binding_ = saved;
  }
  void visit_Decorator(Decorator& n) {
    Binding saved = binding_;
    binding_.active = false;
    walk(n);
    binding_ = saved;
  }

  void visit_Program(Program& n) {
    ScopeId scope = push_scope(n.is_module ? ScopeKind::kModule : ScopeKind::kScript, n);
    for (Directive* d : n.directives) {
      if (d && d->directive == "use strict") s_.scopes_[scope].strict = true;
    }
    var_scope_ = scope;
    walk(n);
    pop_scope();
  }

  void visit_IdentifierReference(IdentifierReference& n) { reference(n, value_meaning_); }

  void visit_BindingIdentifier(BindingIdentifier& n) {
    if (binding_.active) {
      declare_binding(n, binding_.scope, binding_.kind, meaning_of(binding_.kind), binding_.decl);
      if (binding_.kind == SymbolKind::kVar && binding_.scope != current_ && checked(kDeclVar)) {
        hoisted_.push_back(arena_, HoistedVar{n.name, current_, binding_.scope, n.start});
      }
    }
    walk(n);
  }

  // A name after a dot and a key written plainly are no references: not dispatched at all.
  void visit_MemberExpression(MemberExpression& n) {
    visit_node(n.object);
    if (n.computed) visit_node(n.property);
  }
  void visit_Property(Property& n) {
    if (n.computed) visit_node(n.key);
    visit_node(n.value);
  }

  void visit_AssignmentExpression(AssignmentExpression& n) {
    if (auto* id = n.left ? n.left->dyn<IdentifierReference>() : nullptr) {
      reference(*id, kMeaningValue, true);
    } else {
      visit_node(n.left);
    }
    visit_node(n.right);
  }
  void visit_UpdateExpression(UpdateExpression& n) {
    if (auto* id = n.argument ? n.argument->dyn<IdentifierReference>() : nullptr) {
      reference(*id, kMeaningValue, true);
    } else {
      visit_node(n.argument);
    }
  }

  // Variables.
  void visit_VariableDeclaration(VariableDeclaration& n) {
    SymbolKind kind = n.variable_kind == VariableKind::kVar   ? SymbolKind::kVar
                      : n.variable_kind == VariableKind::kLet ? SymbolKind::kLet
                                                     : SymbolKind::kConst;
    ScopeId scope = kind == SymbolKind::kVar ? var_scope_ : current_;
    uint8_t decl = n.declare ? 0 : kind == SymbolKind::kVar ? kDeclVar : kDeclLexical;
    for (VariableDeclarator* d : n.declarations) {
      if (!d) continue;
      visit_as_binding(d->id, bind(kind, scope, decl));
      visit_plain(d->init);
    }
  }

  // Functions.
  void function_common(Function& n, bool name_scope) {
    Binding saved = binding_;
    ScopeId saved_var = var_scope_;
    if (name_scope) {
      push_scope(ScopeKind::kFunctionName, n);
      if (n.id) declare_binding(*n.id, current_, SymbolKind::kFunction, kMeaningValue);
    }
    ScopeId scope = push_scope(ScopeKind::kFunction, n);
    var_scope_ = scope;
    if (n.body) {
      for (Directive* d : n.body->directives) {
        if (d && d->directive == "use strict") s_.scopes_[scope].strict = true;
      }
    }
    visit_as_binding(n.typeParameters, bind(SymbolKind::kType, scope));
    for (uint32_t i = 0; i < n.params.size(); ++i) {
      visit_as_binding(n.params[i], bind(SymbolKind::kParameter, scope, kDeclParameter));
    }
    visit_plain(n.returnType);
    if (n.body) {
      binding_.active = false;
      walk(*n.body);
    }
    pop_scope();
    if (name_scope) pop_scope();
    var_scope_ = saved_var;
    binding_ = saved;
  }
  void declare_function_name(Function& n) {
    if (n.id) declare_binding(*n.id, current_, SymbolKind::kFunction, kMeaningValue, function_decl(n));
  }
  void visit_FunctionDeclaration(Function& n) {
    declare_function_name(n);
    function_common(n, false);
  }
  void visit_TSDeclareFunction(Function& n) {
    declare_function_name(n);
    function_common(n, false);
  }
  void visit_FunctionExpression(Function& n) { function_common(n, n.id != nullptr); }
  void visit_TSEmptyBodyFunctionExpression(Function& n) { function_common(n, n.id != nullptr); }

  void visit_ArrowFunctionExpression(ArrowFunctionExpression& n) {
    Binding saved = binding_;
    ScopeId saved_var = var_scope_;
    ScopeId scope = push_scope(ScopeKind::kFunction, n);
    var_scope_ = scope;
    visit_as_binding(n.typeParameters, bind(SymbolKind::kType, scope));
    for (uint32_t i = 0; i < n.params.size(); ++i) {
      visit_as_binding(n.params[i], bind(SymbolKind::kParameter, scope, kDeclParameter));
    }
    visit_plain(n.returnType);
    binding_.active = false;
    if (n.body) {
      if (auto* body = n.body->dyn<FunctionBody>()) {
        walk(*body);
      } else {
        visit_node(n.body);
      }
    }
    pop_scope();
    var_scope_ = saved_var;
    binding_ = saved;
  }

  // Classes.
  void class_common(Class& n, bool expression) {
    Binding saved = binding_;
    binding_.active = false;
    for (uint32_t i = 0; i < n.decorators.size(); ++i) dispatch(*n.decorators[i]);
    if (!expression && n.id) {
      declare_binding(*n.id, current_, SymbolKind::kClass, meaning_of(SymbolKind::kClass), n.declare ? 0 : kDeclLexical);
    }
    ScopeId scope = push_scope(ScopeKind::kClass, n);
    if (expression && n.id) declare_binding(*n.id, scope, SymbolKind::kClass, meaning_of(SymbolKind::kClass));
    visit_as_binding(n.typeParameters, bind(SymbolKind::kType, scope));
    visit_node(n.superClass);
    if (n.superTypeArguments) dispatch(*n.superTypeArguments);
    for (uint32_t i = 0; i < n.implements.size(); ++i) dispatch(*n.implements[i]);
    if (n.body) dispatch(*n.body);
    pop_scope();
    binding_ = saved;
  }
  void visit_ClassDeclaration(Class& n) { class_common(n, false); }
  void visit_ClassExpression(Class& n) { class_common(n, true); }
  void visit_StaticBlock(StaticBlock& n) {
    ScopeId saved_var = var_scope_;
    var_scope_ = push_scope(ScopeKind::kClassStaticBlock, n);
    walk(n);
    pop_scope();
    var_scope_ = saved_var;
  }

  // A function declaration as the body of an if statement (Annex B) binds as if in a block of
  // its own, where nothing can clash with it.
  void visit_IfStatement(IfStatement& n) {
    visit_node(n.test);
    if_branch(n.consequent);
    if_branch(n.alternate);
  }
  void if_branch(Node*& branch) {
    if_body_function_ = branch && branch->kind == NodeKind::FunctionDeclaration;
    visit_node(branch);
    if_body_function_ = false;
  }

  // Blocks and statements with scopes.
  void visit_BlockStatement(BlockStatement& n) {
    push_scope(ScopeKind::kBlock, n);
    walk(n);
    pop_scope();
  }
  void visit_SwitchStatement(SwitchStatement& n) {
    visit_node(n.discriminant);
    push_scope(ScopeKind::kBlock, n);
    for (uint32_t i = 0; i < n.cases.size(); ++i) dispatch(*n.cases[i]);
    pop_scope();
  }
  void visit_CatchClause(CatchClause& n) {
    ScopeId scope = push_scope(ScopeKind::kCatch, n);
    bool simple = n.param && n.param->is<BindingIdentifier>();
    visit_as_binding(n.param, bind(SymbolKind::kCatch, scope, simple ? kDeclCatch : kDeclCatch | kDeclCatchPattern));
    if (n.body) dispatch(*n.body);
    pop_scope();
  }
  static bool is_lexical(const Node* node) {
    auto* d = node ? node->dyn<VariableDeclaration>() : nullptr;
    return d && d->variable_kind != VariableKind::kVar;
  }
  void visit_ForStatement(ForStatement& n) {
    bool scoped = is_lexical(n.init);
    if (scoped) push_scope(ScopeKind::kFor, n);
    walk(n);
    if (scoped) pop_scope();
  }
  void for_in_of(Node*& left, Node*& right, Node*& body, const Node& n) {
    bool scoped = is_lexical(left);
    if (scoped) push_scope(ScopeKind::kFor, n);
    if (auto* id = left ? left->dyn<IdentifierReference>() : nullptr) {
      reference(*id, kMeaningValue, true);
    } else {
      visit_node(left);
    }
    visit_node(right);
    visit_node(body);
    if (scoped) pop_scope();
  }
  void visit_ForInStatement(ForInStatement& n) { for_in_of(n.left, n.right, n.body, n); }
  void visit_ForOfStatement(ForOfStatement& n) { for_in_of(n.left, n.right, n.body, n); }

  // Modules.
  void visit_ImportDeclaration(ImportDeclaration& n) {
    bool type_only = n.importKind == ImportExportKind::kType;
    for (Node* specifier : n.specifiers) {
      if (!specifier) continue;
      BindingIdentifier* local = nullptr;
      bool spec_type = type_only;
      if (auto* s = specifier->dyn<ImportSpecifier>()) {
        local = s->local;
        spec_type = spec_type || s->importKind == ImportExportKind::kType;
      } else if (auto* d = specifier->dyn<ImportDefaultSpecifier>()) {
        local = d->local;
      } else if (auto* ns = specifier->dyn<ImportNamespaceSpecifier>()) {
        local = ns->local;
      }
      if (local) {
        declare_binding(*local, current_, SymbolKind::kImport,
                        spec_type ? (kMeaningType | kMeaningNamespace | kMeaningTypeOnlyValue) : kMeaningAll,
                        spec_type ? 0 : kDeclLexical);
      }
    }
  }
  void visit_TSImportEqualsDeclaration(TSImportEqualsDeclaration& n) {
    if (n.id) declare_binding(*n.id, current_, SymbolKind::kImport, kMeaningAll);
    if (n.moduleReference && !n.moduleReference->is<TSExternalModuleReference>()) {
      reference_dotted(n.moduleReference, kMeaningAll);
    }
  }
  void visit_ExportNamedDeclaration(ExportNamedDeclaration& n) {
    visit_node(n.declaration);
    if (n.source) return;  // re-exports name another module's bindings
    for (ExportSpecifier* specifier : n.specifiers) {
      if (!specifier) continue;
      if (auto* id = specifier->local ? specifier->local->dyn<IdentifierReference>() : nullptr) {
        reference(*id, kMeaningAll);
        // TypeScript may export names declared elsewhere (global augmentations, types).
        if (check_ && !ts_ && current_ == 0) exports_.push_back(arena_, LocalExport{id->name, id->start});
      }
    }
  }
  void visit_ExportDefaultDeclaration(ExportDefaultDeclaration& n) {
    if (auto* id = n.declaration ? n.declaration->dyn<IdentifierReference>() : nullptr) {
      reference(*id, kMeaningAll);
    } else {
      visit_node(n.declaration);
    }
  }
  void visit_ExportAllDeclaration(ExportAllDeclaration&) {}
  void visit_TSExportAssignment(TSExportAssignment& n) {
    if (auto* id = n.expression ? n.expression->dyn<IdentifierReference>() : nullptr) {
      reference(*id, kMeaningAll);
    } else {
      visit_node(n.expression);
    }
  }

  // TypeScript declarations.
  void visit_TSTypeAliasDeclaration(TSTypeAliasDeclaration& n) {
    if (n.id) declare_binding(*n.id, current_, SymbolKind::kType, kMeaningType);
    push_scope(ScopeKind::kTypeParameters, n);
    visit_as_binding(n.typeParameters, bind(SymbolKind::kType, current_));
    visit_node(n.typeAnnotation);
    pop_scope();
  }
  void visit_TSInterfaceDeclaration(TSInterfaceDeclaration& n) {
    if (n.id) declare_binding(*n.id, current_, SymbolKind::kInterface, kMeaningType);
    push_scope(ScopeKind::kTypeParameters, n);
    visit_as_binding(n.typeParameters, bind(SymbolKind::kType, current_));
    for (uint32_t i = 0; i < n.extends.size(); ++i) dispatch(*n.extends[i]);
    if (n.body) dispatch(*n.body);
    pop_scope();
  }
  void heritage(TSInterfaceHeritage& n) {
    reference_dotted(n.expression, kMeaningType);
    if (n.typeArguments) dispatch(*n.typeArguments);
  }
  void visit_TSInterfaceHeritage(TSInterfaceHeritage& n) { heritage(n); }
  void visit_TSClassImplements(TSInterfaceHeritage& n) { heritage(n); }
  void visit_TSEnumDeclaration(TSEnumDeclaration& n) {
    if (n.id) declare_binding(*n.id, current_, SymbolKind::kEnum, kMeaningAll);
    ScopeId scope = push_scope(ScopeKind::kEnum, n);
    for (TSEnumMember* m : n.members) {
      if (!m || !m->id) continue;
      std::string_view name;
      if (auto* id = m->id->dyn<IdentifierName>()) name = id->name;
      else if (auto* str = m->id->dyn<StringLiteral>()) name = str->value;
      if (!name.empty()) declare(scope, name, SymbolKind::kEnumMember, kMeaningValue, m->id->start);
    }
    for (TSEnumMember* m : n.members) {
      if (m) visit_node(m->initializer);
    }
    pop_scope();
  }
  void visit_TSModuleDeclaration(TSModuleDeclaration& n) {
    Node* id = n.id;
    while (id && id->is<TSQualifiedName>()) id = id->as<TSQualifiedName>()->left;
    if (id) {
      if (auto* b = id->dyn<BindingIdentifier>()) declare_binding(*b, current_, SymbolKind::kNamespace, meaning_of(SymbolKind::kNamespace));
    }
    ScopeId saved_var = var_scope_;
    var_scope_ = push_scope(ScopeKind::kNamespace, n);
    // Ambient bodies merge freely; checking them buys nothing.
    if (n.declare) ++ambient_;
    if (n.body) dispatch(*n.body);
    if (n.declare) --ambient_;
    pop_scope();
    var_scope_ = saved_var;
  }

  // TypeScript types.
  void visit_TSTypeReference(TSTypeReference& n) {
    reference_dotted(n.typeName, kMeaningType);
    if (n.typeArguments) dispatch(*n.typeArguments);
  }
  void visit_TSTypeQuery(TSTypeQuery& n) {
    if (n.exprName && !n.exprName->is<TSImportType>()) {
      reference_dotted(n.exprName, kMeaningValue | kMeaningTypeOnlyValue);
    } else {
      visit_node(n.exprName);
    }
    if (n.typeArguments) dispatch(*n.typeArguments);
  }
  void visit_TSTypeParameter(TSTypeParameter& n) {
    if (n.name) declare_binding(*n.name, current_, SymbolKind::kType, kMeaningType);
    Binding saved = binding_;
    binding_.active = false;
    visit_node(n.constraint);
    visit_node(n.default_);
    binding_ = saved;
  }
  template <class T>
  void signature(T& n) {
    Binding saved = binding_;
    ScopeId scope = push_scope(ScopeKind::kFunctionType, n);
    visit_as_binding(n.typeParameters, bind(SymbolKind::kType, scope));
    for (uint32_t i = 0; i < n.params.size(); ++i) visit_as_binding(n.params[i], bind(SymbolKind::kParameter, scope));
    visit_plain(n.returnType);
    pop_scope();
    binding_ = saved;
  }
  void visit_TSFunctionType(TSFunctionType& n) { signature(n); }
  void visit_TSConstructorType(TSConstructorType& n) { signature(n); }
  void visit_TSCallSignatureDeclaration(TSCallSignatureDeclaration& n) { signature(n); }
  void visit_TSConstructSignatureDeclaration(TSCallSignatureDeclaration& n) { signature(n); }
  void visit_TSMethodSignature(TSMethodSignature& n) {
    if (n.computed) type_member_key(n.key);
    signature(n);
  }
  // A computed key of a type member is a value read in a type position.
  void type_member_key(Node*& key) {
    uint8_t saved = value_meaning_;
    value_meaning_ = kMeaningValue | kMeaningTypeOnlyValue;
    visit_plain(key);
    value_meaning_ = saved;
  }
  void visit_TSPropertySignature(TSPropertySignature& n) {
    if (n.computed) type_member_key(n.key);
    if (n.typeAnnotation) dispatch(*n.typeAnnotation);
  }
  void visit_TSIndexSignature(TSIndexSignature& n) {
    Binding saved = binding_;
    binding_.active = false;
    for (BindingIdentifier* p : n.parameters) {
      if (p && p->typeAnnotation) dispatch(*p->typeAnnotation);
    }
    if (n.typeAnnotation) dispatch(*n.typeAnnotation);
    binding_ = saved;
  }
  void visit_TSMappedType(TSMappedType& n) {
    push_scope(ScopeKind::kTypeParameters, n);
    if (n.typeParameter) dispatch(*n.typeParameter);
    visit_node(n.nameType);
    visit_node(n.typeAnnotation);
    pop_scope();
  }
  void visit_TSConditionalType(TSConditionalType& n) {
    visit_node(n.checkType);
    // `infer` declarations are visible in the true branch only, also from inside a function
    // type of the extends clause.
    ScopeId saved_infer = infer_scope_;
    infer_scope_ = push_scope(ScopeKind::kTypeParameters, n);
    visit_node(n.extendsType);
    infer_scope_ = saved_infer;
    visit_node(n.trueType);
    pop_scope();
    visit_node(n.falseType);
  }
  void visit_TSInferType(TSInferType& n) {
    TSTypeParameter* p = n.typeParameter;
    if (!p) return;
    if (p->name) declare_binding(*p->name, infer_scope_ != kInvalidId ? infer_scope_ : current_, SymbolKind::kType, kMeaningType);
    Binding saved = binding_;
    binding_.active = false;
    visit_node(p->constraint);
    binding_ = saved;
  }

  // JSX.
  void jsx_name(Node* name) {
    if (!name) return;
    if (auto* id = name->dyn<JSXIdentifier>()) {
      if (jsx_name_is_reference(id->name)) id->reference_id = add_reference(id->name, id->start, kMeaningValue);
      return;
    }
    if (auto* member = name->dyn<JSXMemberExpression>()) {
      Node* object = member->object;
      while (object && object->is<JSXMemberExpression>()) object = object->as<JSXMemberExpression>()->object;
      if (auto* id = object ? object->dyn<JSXIdentifier>() : nullptr) {
        if (id->name != "this") id->reference_id = add_reference(id->name, id->start, kMeaningValue);
      }
    }
  }
  void visit_JSXOpeningElement(JSXOpeningElement& n) {
    jsx_name(n.name);
    if (n.typeArguments) dispatch(*n.typeArguments);
    for (uint32_t i = 0; i < n.attributes.size(); ++i) visit_node(n.attributes[i]);
  }
  void visit_JSXClosingElement(JSXClosingElement& n) { jsx_name(n.name); }

 private:
  Semantic& s_;
  base::Arena& arena_;
  ScopeId current_ = kInvalidId;
  ScopeId var_scope_ = 0;
  ScopeId infer_scope_ = kInvalidId;
  uint8_t value_meaning_ = kMeaningValue;
  bool type_references_ = true;
  Binding binding_;
  struct SymbolInfo {
    SymbolId open_below = kInvalidId;    // the next entry down in the name's open stack
    SymbolId next_in_scope = kInvalidId; // the scope's other first symbols
    uint8_t decl = 0;                    // DeclFlag
  };
  base::ArenaVector<SymbolInfo> symbol_info_;
  struct ScopeInfo {
    uint32_t end = 0;                    // the first id after its inner scopes; 0 while open
    SymbolId first_head = kInvalidId;    // the scope's first symbols, one per name
  };
  base::ArenaVector<ScopeInfo> scope_info_;

  // Early errors.
  bool check_ = false;
  bool ts_ = false;
  uint32_t ambient_ = 0;  // > 0 inside a declaration file or a `declare` namespace/module
  bool if_body_function_ = false;
  base::ArenaVector<HoistedVar> hoisted_;
  base::ArenaVector<ScopeId> scope_var_;   // per scope: the var scope around it
  static constexpr uint32_t kMaxHoistDiagnostics = 64;
  base::ArenaVector<LocalExport> exports_;
};

Semantic analyze(Program& program, base::Arena& arena) { return analyze(program, arena, AnalyzeOptions{}); }

Semantic analyze(Program& program, base::Arena& arena, const AnalyzeOptions& options) {
  Semantic semantic;
  SemanticBuilder builder(semantic, arena, nullptr);
  builder.set_type_references(options.type_references);
  builder.run(program);
  return semantic;
}

Semantic analyze(Program& program, base::Arena& arena, SourceType type) {
  Semantic semantic;
  SemanticBuilder builder(semantic, arena, &type);
  builder.run(program);
  return semantic;
}

}  // namespace quarn::js
