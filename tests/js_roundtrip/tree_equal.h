#pragma once
// Structural equality of two syntax trees, ignoring positions, generated from ast.def: same
// kinds, same children, same data fields. A string literal is compared by value (the printer
// chooses the quotes); everything else that the source spells (numbers, regexes, template
// texts, directives, JSX text) must match exactly.
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#include "lib/js/ast.h"

namespace quarn::js::testing {

class TreeEqual {
 public:
  // On a difference, `where()` names the first differing kind and field.
  bool equal(const Node* a, const Node* b) {
    if (!a || !b) {
      if (a != b) where_ = std::string("null vs node");
      return a == b;
    }
    if (a->kind != b->kind) {
      where_ = std::string(node_kind_name(a->kind)) + " vs " + std::string(node_kind_name(b->kind));
      return false;
    }
    switch (kStructOfKind[static_cast<uint16_t>(a->kind)]) {
#define NODE(Kind, Struct, Fields) \
  case NodeStruct::Struct:         \
    return eq(*a->as<Struct>(), *b->as<Struct>());
#define SHARED(Kind, Struct)
#include "lib/js/ast.def"
#undef NODE
#undef SHARED
      case NodeStruct::kCount:
        return false;
    }
    return false;
  }
  const std::string& where() const { return where_; }

 private:
  template <class T>
  bool eq_list(const base::ArenaVector<T*>& a, const base::ArenaVector<T*>& b, const char* name) {
    if (a.size() != b.size()) {
      where_ = std::string(name) + ": list size " + std::to_string(a.size()) + " vs " + std::to_string(b.size());
      return false;
    }
    for (uint32_t i = 0; i < a.size(); ++i) {
      if (!equal(a[i], b[i])) return false;
    }
    return true;
  }
  template <class V>
  static bool same_value(const V& a, const V& b) {
    if constexpr (std::is_same_v<V, double>) {
      return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
    } else {
      return a == b;
    }
  }
  template <class Struct, class V>
  bool eq_field(const char* name, const V& a, const V& b) {
    std::string_view field = name;
    if constexpr (std::is_same_v<Struct, StringLiteral>) {
      if (field == "raw") return true;
    }
    // An offset, and the ids that semantic analysis writes.
    if (field == "body_start" || field == "reference_id" || field == "symbol_id") return true;
    if (same_value(a, b)) return true;
    where_ = std::string(name);
    if constexpr (std::is_same_v<V, std::string_view>) where_ += ": '" + std::string(a) + "' vs '" + std::string(b) + "'";
    return false;
  }

#define CHILD(Type, name) \
  if (!equal(a.name, b.name)) return false;
#define LIST(Type, name) \
  if (!eq_list(a.name, b.name, #name)) return false;
#define FIELD(Type, name, init) \
  if (!eq_field<S>(#name, a.name, b.name)) return false;
#define NODE(Kind, Struct, Fields)                                              \
  bool eq([[maybe_unused]] const Struct& a, [[maybe_unused]] const Struct& b) { \
    using S [[maybe_unused]] = Struct;                                          \
    Fields return true;                                                         \
  }
#define SHARED(Kind, Struct)
#include "lib/js/ast.def"
#undef NODE
#undef SHARED
#undef CHILD
#undef LIST
#undef FIELD

  std::string where_;
};

}  // namespace quarn::js::testing
