#pragma once
// The syntax tree. Node kinds and their children are listed once, in ast.def; this header
// turns that table into the kind enum and the node structs. Nodes live in a base::Arena,
// have no destructors, and carry byte spans [start, end) into the source text.
#include <cstdint>
#include <string_view>

#include "lib/base/arena.h"
#include "lib/js/source_type.h"

namespace quarn::js {

inline constexpr uint32_t kInvalidId = 0xFFFFFFFFu;

enum class NodeKind : uint16_t {
#define NODE(Kind, Struct, Fields) Kind,
#define SHARED(Kind, Struct) Kind,
#include "lib/js/ast.def"
#undef NODE
#undef SHARED
  kCount
};

// One struct may serve several kinds (Function, Class, ...): this enum names the structs.
enum class NodeStruct : uint16_t {
#define NODE(Kind, Struct, Fields) Struct,
#define SHARED(Kind, Struct)
#include "lib/js/ast.def"
#undef NODE
#undef SHARED
  kCount
};

inline constexpr NodeStruct kStructOfKind[] = {
#define NODE(Kind, Struct, Fields) NodeStruct::Struct,
#define SHARED(Kind, Struct) NodeStruct::Struct,
#include "lib/js/ast.def"
#undef NODE
#undef SHARED
};

// The kind's name as written in ast.def (not the ESTree type; see estree_type_name).
std::string_view node_kind_name(NodeKind kind);

enum class VariableKind : uint8_t { kVar, kLet, kConst, kUsing, kAwaitUsing };
enum class PropertyKind : uint8_t { kInit, kGet, kSet };
enum class MethodKind : uint8_t { kConstructor, kMethod, kGet, kSet };
enum class Accessibility : uint8_t { kNone, kPublic, kPrivate, kProtected };
enum class ImportExportKind : uint8_t { kValue, kType };
enum class ImportPhase : uint8_t { kNone, kSource, kDefer };
enum class TSModuleKind : uint8_t { kGlobal, kModule, kNamespace };
enum class TSTypeOperatorKind : uint8_t { kKeyof, kUnique, kReadonly };
// Mapped type modifiers: none, bare (`?` / `readonly`), `+`, `-`.
enum class MappedModifier : uint8_t { kNone, kTrue, kPlus, kMinus };

enum class UnaryOperator : uint8_t { kMinus, kPlus, kNot, kBitNot, kTypeof, kVoid, kDelete };
enum class UpdateOperator : uint8_t { kIncrement, kDecrement };
enum class BinaryOperator : uint8_t {
  kEq, kNotEq, kStrictEq, kStrictNotEq, kLess, kLessEq, kGreater, kGreaterEq,
  kShl, kShr, kUShr, kAdd, kSub, kMul, kDiv, kMod, kExp, kBitOr, kBitXor, kBitAnd,
  kIn, kInstanceof,
};
enum class LogicalOperator : uint8_t { kOr, kAnd, kNullish };
enum class AssignmentOperator : uint8_t {
  kAssign, kAdd, kSub, kMul, kDiv, kMod, kExp, kShl, kShr, kUShr,
  kBitOr, kBitXor, kBitAnd, kOr, kAnd, kNullish,
};

std::string_view operator_text(UnaryOperator op);
std::string_view operator_text(UpdateOperator op);
std::string_view operator_text(BinaryOperator op);
std::string_view operator_text(LogicalOperator op);
std::string_view operator_text(AssignmentOperator op);
std::string_view variable_kind_text(VariableKind kind);  // "var", ..., "await using"

struct Node {
  NodeKind kind{};
  uint32_t start = 0;
  uint32_t end = 0;

  template <class T>
  bool is() const {
    return kStructOfKind[static_cast<uint16_t>(kind)] == T::kStruct;
  }
  template <class T>
  T* as() {  // unchecked; test with is<T>() first
    return static_cast<T*>(this);
  }
  template <class T>
  const T* as() const {
    return static_cast<const T*>(this);
  }
  template <class T>
  T* dyn() {  // null when the node is not a T
    return is<T>() ? static_cast<T*>(this) : nullptr;
  }
  template <class T>
  const T* dyn() const {
    return is<T>() ? static_cast<const T*>(this) : nullptr;
  }
};

// Categories: documentation of what a slot may hold, all the same type.
using Expression = Node;
using Statement = Node;
using Declaration = Node;
using Pattern = Node;
using TSType = Node;

#define NODE(Kind, Struct, Fields) struct Struct;
#define SHARED(Kind, Struct)
#include "lib/js/ast.def"
#undef NODE
#undef SHARED

using NodeList = base::ArenaVector<Node*>;

// A node's plain fields come before its children in memory, whatever their order in the table
// (which is the order of the ESTree keys): the flags and operators then fill the four bytes the
// header leaves before the first pointer, where between two pointers each took eight.
namespace node_fields {
#define CHILD(Type, name)
#define LIST(Type, name)
#define FIELD(Type, name, init) Type name = init;
#define NODE(Kind, Struct, Fields) \
  struct Struct : Node {           \
    Fields                         \
  };
#define SHARED(Kind, Struct)
#include "lib/js/ast.def"
#undef NODE
#undef SHARED
#undef CHILD
#undef LIST
#undef FIELD
}  // namespace node_fields

#define CHILD(Type, name) Type* name = nullptr;
#define LIST(Type, name) base::ArenaVector<Type*> name;
#define FIELD(Type, name, init)
#define NODE(Kind, Struct, Fields)                              \
  struct Struct : node_fields::Struct {                         \
    static constexpr NodeStruct kStruct = NodeStruct::Struct;   \
    static constexpr NodeKind kDefaultKind = NodeKind::Kind;    \
    Fields                                                      \
  };
#define SHARED(Kind, Struct)
#include "lib/js/ast.def"
#undef NODE
#undef SHARED
#undef CHILD
#undef LIST
#undef FIELD

// Allocates a node of struct T with the given kind (T's first kind by default) and span.
template <class T>
T* make_node(base::Arena& arena, uint32_t start, uint32_t end, NodeKind kind = T::kDefaultKind) {
  T* n = arena.make<T>();
  n->kind = kind;
  n->start = start;
  n->end = end;
  return n;
}

enum class CommentKind : uint8_t {
  kLine,        // // ...
  kBlock,       // /* ... */
  kDoc,         // /** ... */
  kAnnotation,  // /*#__PURE__*/, /*@__PURE__*/, /*#__NO_SIDE_EFFECTS__*/ and the like
  kLegal,       // /*! ... */, or a comment containing @license or @preserve
};

struct Comment {
  CommentKind kind = CommentKind::kLine;
  bool newline_before = false;  // a line break between the previous token and the comment
  bool newline_after = false;   // a line break between the comment and the next token
  uint32_t start = 0;           // at "//" or "/*"
  uint32_t end = 0;             // after the last byte ("*/" included; line end excluded)
};

}  // namespace quarn::js
