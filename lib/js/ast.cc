/*
 * Turns node kinds and operators into text by indexing constant tables with the enum value. The
 * kind names are expanded from ast.def in the same order that ast.h uses for NodeKind, so index
 * and name agree. The operator tables are written by hand and must keep the order of their enums
 * in ast.h.
 */
#include "lib/js/ast.h"

namespace quarn::js {

namespace {
constexpr std::string_view kKindNames[] = {
#define NODE(Kind, Struct, Fields) #Kind,
#define SHARED(Kind, Struct) #Kind,
#include "lib/js/ast.def"
#undef NODE
#undef SHARED
};
static_assert(std::size(kKindNames) == static_cast<size_t>(NodeKind::kCount));
static_assert(std::size(kStructOfKind) == static_cast<size_t>(NodeKind::kCount));
}  // namespace

std::string_view node_kind_name(NodeKind kind) { return kKindNames[static_cast<uint16_t>(kind)]; }

std::string_view operator_text(UnaryOperator op) {
  constexpr std::string_view k[] = {"-", "+", "!", "~", "typeof", "void", "delete"};
  return k[static_cast<int>(op)];
}
std::string_view operator_text(UpdateOperator op) { return op == UpdateOperator::kIncrement ? "++" : "--"; }
std::string_view operator_text(BinaryOperator op) {
  constexpr std::string_view k[] = {"==", "!=", "===", "!==", "<", "<=", ">", ">=", "<<", ">>", ">>>",
                                    "+",  "-",  "*",   "/",   "%", "**", "|", "^",  "&",  "in", "instanceof"};
  return k[static_cast<int>(op)];
}
std::string_view operator_text(LogicalOperator op) {
  constexpr std::string_view k[] = {"||", "&&", "??"};
  return k[static_cast<int>(op)];
}
std::string_view operator_text(AssignmentOperator op) {
  constexpr std::string_view k[] = {"=",   "+=", "-=", "*=", "/=", "%=",  "**=", "<<=",
                                    ">>=", ">>>=", "|=", "^=", "&=", "||=", "&&=", "?\?="};
  return k[static_cast<int>(op)];
}
std::string_view variable_kind_text(VariableKind kind) {
  constexpr std::string_view k[] = {"var", "let", "const", "using", "await using"};
  return k[static_cast<int>(kind)];
}

}  // namespace quarn::js
