#pragma once
// The traversal, generated from ast.def. A pass derives from Visitor<Pass> (CRTP) and defines
// the hooks it needs under the same names; calls go through self(), so nothing is virtual.
//
//   struct Pass : Visitor<Pass> {
//     void visit_expression(Node*& slot) {          // every expression slot
//       if (should_replace(*slot)) slot = make_replacement(*slot);
//       Visitor::visit_expression(slot);             // go on into (the new) *slot
//     }
//     void visit_ImportDeclaration(ImportDeclaration& n) {}  // not walked into
//     void visit_VariableDeclaration(VariableDeclaration& n) {
//       before(n);
//       walk(n);                                     // the children, in ast.def order
//     }
//   };
//   Pass{}.visit_program(program);
//
// Hooks:
// - visit_<Kind>(Struct& n), one per kind of ast.def (SHARED kinds included, e.g.
//   visit_FunctionExpression(Function&)); the default calls walk(n). A hook that does not call
//   walk(n) stops the descent there.
// - visit_expression(Node*& slot): every child slot declared as Expression or Node (a list
//   entry included) whose node is of an expression kind (is_expression_kind). The slot may be
//   overwritten; the default dispatches *slot to its visit_<Kind>. Children declared with a
//   concrete struct (ImportDeclaration::source, TaggedTemplateExpression::quasi,
//   MethodDefinition::value, ...) are not replaceable and go straight to visit_<Kind>; so do
//   name slots: non-computed keys, import/export names, enum member and module ids, literal
//   types and names in types (TSTypeReference::typeName, `typeof x`, qualified names).
// - JSX children (of JSXElement and JSXFragment) and a JSX attribute value written without
//   braces are not in expression position: they go to visit_<Kind> without visit_expression.
//   An element reached through a JSXExpressionContainer is in expression position.
// - visit_node(Node*& slot): the entry used for every slot: skips null, routes expressions
//   through visit_expression, dispatches the rest.
//
// Lists are base::ArenaVector<T*>, walked by index, so a hook may edit a list before the walk
// enters it (for instance a JSX element's children in visit_expression, before calling the
// default). Do not insert into a list while it is being walked.
//
// The walk recurses once per tree level; the parser bounds nesting, and the walk itself stops
// descending (too_deep()) when the thread's stack runs low.
#include <array>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "lib/base/stack_limit.h"
#include "lib/js/ast.h"

namespace quarn::js {

// True for the kinds that stand where ECMAScript/TypeScript grammar has an expression:
// literals, identifier references, this/super, function, arrow and class expressions,
// operators, calls, members, templates, JSX elements and fragments, TS as/satisfies/<T>/!/<T>.
constexpr bool is_expression_kind(NodeKind kind) {
  switch (kind) {
    case NodeKind::IdentifierReference:
    case NodeKind::StringLiteral:
    case NodeKind::NumericLiteral:
    case NodeKind::BigIntLiteral:
    case NodeKind::BooleanLiteral:
    case NodeKind::NullLiteral:
    case NodeKind::RegExpLiteral:
    case NodeKind::TemplateLiteral:
    case NodeKind::ThisExpression:
    case NodeKind::Super:
    case NodeKind::ArrayExpression:
    case NodeKind::ObjectExpression:
    case NodeKind::FunctionExpression:
    case NodeKind::ArrowFunctionExpression:
    case NodeKind::ClassExpression:
    case NodeKind::UnaryExpression:
    case NodeKind::UpdateExpression:
    case NodeKind::BinaryExpression:
    case NodeKind::LogicalExpression:
    case NodeKind::AssignmentExpression:
    case NodeKind::ConditionalExpression:
    case NodeKind::CallExpression:
    case NodeKind::NewExpression:
    case NodeKind::MemberExpression:
    case NodeKind::ChainExpression:
    case NodeKind::TaggedTemplateExpression:
    case NodeKind::SequenceExpression:
    case NodeKind::ParenthesizedExpression:
    case NodeKind::YieldExpression:
    case NodeKind::AwaitExpression:
    case NodeKind::ImportExpression:
    case NodeKind::MetaProperty:
    case NodeKind::JSXElement:
    case NodeKind::JSXFragment:
    case NodeKind::TSAsExpression:
    case NodeKind::TSSatisfiesExpression:
    case NodeKind::TSTypeAssertion:
    case NodeKind::TSNonNullExpression:
    case NodeKind::TSInstantiationExpression:
      return true;
    default:
      return false;
  }
}

namespace visit_detail {
// Child slots that hold names rather than expressions even when the node there is a string
// literal or an identifier: non-computed keys, import/export names, enum member and module
// names, literal types, type names.
template <class Struct>
constexpr bool is_name_slot(std::string_view field) {
  if (field == "key") return true;  // computed keys are checked at run time
  if constexpr (std::is_same_v<Struct, ImportSpecifier>) return field == "imported";
  if constexpr (std::is_same_v<Struct, ExportSpecifier>) return true;
  if constexpr (std::is_same_v<Struct, ExportAllDeclaration>) return field == "exported";
  if constexpr (std::is_same_v<Struct, TSEnumMember> || std::is_same_v<Struct, TSModuleDeclaration>)
    return field == "id";
  if constexpr (std::is_same_v<Struct, TSLiteralType>) return field == "literal";
  // Names in types: references, but not expressions.
  if constexpr (std::is_same_v<Struct, TSTypeReference>) return field == "typeName";
  if constexpr (std::is_same_v<Struct, TSTypeQuery>) return field == "exprName";
  if constexpr (std::is_same_v<Struct, TSQualifiedName>) return field == "left";
  if constexpr (std::is_same_v<Struct, TSImportType>) return field == "qualifier";
  return false;
}
template <class Struct>
constexpr bool is_computed(const Struct& n) {
  if constexpr (requires { n.computed; }) {
    return n.computed;
  } else {
    return false;
  }
}
// Children of each struct, counted from ast.def: a kind without any needs no descent.
template <class Struct>
inline constexpr int kChildCount = -1;
#define CHILD(Type, name) +1
#define LIST(Type, name) +1
#define FIELD(Type, name, init)
#define NODE(Kind, Struct, Fields) \
  template <>                      \
  inline constexpr int kChildCount<Struct> = 0 Fields;
#define SHARED(Kind, Struct)
#include "lib/js/ast.def"
#undef NODE
#undef SHARED
#undef CHILD
#undef LIST
#undef FIELD
}  // namespace visit_detail

template <class Derived>
class Visitor {
 public:
  Derived& self() { return *static_cast<Derived*>(this); }

  void visit_program(Program& program) { self().visit_Program(program); }

  void visit_node(Node*& slot) {
    Node* n = slot;
    if (!n) return;
    // One table read per node tells both what the slot holds and whether it needs a call.
    uint8_t flags = kind_flag(n->kind);
    if (flags & kExpressionFlag) {
      self().visit_expression(slot);
    } else if (!(flags & kSkipFlag)) {
      enter(*n);
    }
  }

  void visit_expression(Node*& slot) { dispatch(*slot); }

  // Calls the hook of n's kind. Past kMaxVisitDepth levels, or near the end of the thread's
  // stack, the walk stops descending and too_deep() turns true: no tree can exhaust the stack.
  void dispatch(Node& n) {
    if (skips(n.kind)) return;
    enter(n);
  }
  // A kind without children whose hook the pass leaves as it is: nothing to do (literals,
  // names, keyword types), not even the depth bookkeeping. A pass may test it before calling in.
  static bool skips(NodeKind kind) { return kind_flag(kind) & kSkipFlag; }
  bool too_deep() const { return too_deep_; }
  // Levels a walk may descend: deep enough for every tree the parser accepts.
  static constexpr uint32_t kMaxVisitDepth = 20000;

 public:
  // The walk runs on the thread that makes the pass.
  Visitor() : stack_(base::StackLimit::current()) {}

 private:
  // The hook of a kind not skipped, below the depth guards.
  void enter(Node& n) {
    if (depth_ >= kMaxVisitDepth || stack_.exhausted()) {
      too_deep_ = true;
      return;
    }
    ++depth_;
    dispatch_kind(n);
    --depth_;
  }

  static constexpr uint8_t kExpressionFlag = 1;
  static constexpr uint8_t kSkipFlag = 2;
  static constexpr std::array<uint8_t, static_cast<size_t>(NodeKind::kCount) + 1> kind_flags() {
    std::array<uint8_t, static_cast<size_t>(NodeKind::kCount) + 1> flags{};
#define NODE(Kind, Struct, Fields)                                                             \
  flags[static_cast<size_t>(NodeKind::Kind)] =                                                 \
      (is_expression_kind(NodeKind::Kind) ? kExpressionFlag : 0) |                             \
      (visit_detail::kChildCount<Struct> == 0 &&                                               \
               std::is_same_v<decltype(&Derived::visit_##Kind), void (Visitor::*)(Struct&)>    \
           ? kSkipFlag                                                                         \
           : 0);
#define SHARED(Kind, Struct) NODE(Kind, Struct, )
#include "lib/js/ast.def"
#undef NODE
#undef SHARED
    return flags;
  }
  // Read through a function: the table needs the pass's hooks, complete only once it is used.
  static uint8_t kind_flag(NodeKind kind) {
    static constexpr auto kFlags = kind_flags();
    return kFlags[static_cast<size_t>(kind)];
  }

  // One function per kind, called through a table: each keeps the frame its own hook needs,
  // where one switch over every hook would set up the largest frame for every node.
  using Hook = void (*)(Derived&, Node&);
  static constexpr std::array<Hook, static_cast<size_t>(NodeKind::kCount) + 1> hooks() {
    std::array<Hook, static_cast<size_t>(NodeKind::kCount) + 1> table{};
#define NODE(Kind, Struct, Fields) \
  table[static_cast<size_t>(NodeKind::Kind)] = [](Derived& self, Node& n) { self.visit_##Kind(*n.as<Struct>()); };
#define SHARED(Kind, Struct) NODE(Kind, Struct, )
#include "lib/js/ast.def"
#undef NODE
#undef SHARED
    table[static_cast<size_t>(NodeKind::kCount)] = [](Derived&, Node&) {};
    return table;
  }
  void dispatch_kind(Node& n) {
    static constexpr auto kHooks = hooks();
    kHooks[static_cast<size_t>(n.kind)](self(), n);
  }
  uint32_t depth_ = 0;
  base::StackLimit stack_;
  bool too_deep_ = false;

 public:
  // Default hooks.
#define NODE(Kind, Struct, Fields) \
  void visit_##Kind(Struct& n) { walk(n); }
#define SHARED(Kind, Struct) NODE(Kind, Struct, )
#include "lib/js/ast.def"
#undef NODE
#undef SHARED

  // Children of one node, in ast.def order.
#define CHILD(Type, name)                                                      \
  if constexpr (kJsxParent) {                                                  \
    jsx_child(n.name);                                                         \
  } else if constexpr (visit_detail::is_name_slot<std::decay_t<decltype(n)>>(#name)) { \
    if (visit_detail::is_computed(n)) {                                        \
      child(n.name);                                                           \
    } else {                                                                   \
      jsx_child(n.name);                                                       \
    }                                                                          \
  } else {                                                                     \
    child(n.name);                                                             \
  }
#define LIST(Type, name)                                          \
  for (uint32_t i_ = 0; i_ < n.name.size(); ++i_) {               \
    if constexpr (kJsxParent) {                                   \
      jsx_child(n.name[i_]);                                      \
    } else {                                                      \
      child(n.name[i_]);                                          \
    }                                                             \
  }
#define FIELD(Type, name, init)
#define NODE(Kind, Struct, Fields)                                                         \
  void walk([[maybe_unused]] Struct& n) {                                                  \
    [[maybe_unused]] constexpr bool kJsxParent =                                           \
        std::is_same_v<Struct, JSXElement> || std::is_same_v<Struct, JSXFragment> ||      \
        std::is_same_v<Struct, JSXAttribute>;                                              \
    Fields                                                                                 \
  }
#define SHARED(Kind, Struct)
#include "lib/js/ast.def"
#undef NODE
#undef SHARED
#undef CHILD
#undef LIST
#undef FIELD

 private:
  void child(Node*& slot) { visit_node(slot); }
  template <class T>
  void child(T*& node) {
    if (node) dispatch(*node);
  }
  // A slot outside expression position.
  template <class T>
  void jsx_child(T*& node) {
    if (node) dispatch(*node);
  }
};

}  // namespace quarn::js
