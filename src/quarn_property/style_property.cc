/*
 * Registers the declarations that count as components and takes the CSS assigned to their style
 * properties out of the syntax tree. The add functions tie a declared name's symbol to a key, the
 * start of its function or class. style_property_hook looks the assigned object's symbol up in
 * that same table, so a declaration has to be registered before the hook meets an assignment to
 * it. The hook stores the CSS in the state and leaves a placeholder string in the slot, by which
 * is_placeholder_statement later knows the emptied statement.
 */
#include "src/quarn_property/style_property.h"

#include "lib/js/semantic.h"
#include "src/quarn_property/style_value.h"

namespace quarn::quarn_property {
namespace {

using js::Node;
using js::NodeKind;
using transform::ComponentKey;
using transform::StyleRecord;
using transform::TransformerState;

// A null id, as on an anonymous function or class, and an identifier without a symbol both
// register nothing.
void add_component(TransformerState& state, const js::BindingIdentifier* id, ComponentKey key) {
  if (!id) return;
  if (auto symbol = transform::binding_symbol(*id)) {
    state.properties.component_symbols.assign(*symbol, key, state.semantic.symbols().size());
  }
}

bool is_function_value(const Node* n) {
  return n && (n->kind == NodeKind::ArrowFunctionExpression ||
               (n->kind == NodeKind::FunctionExpression && n->as<js::Function>()->body));
}

// The first function among the call's arguments, nested calls searched in full
// before the arguments after them: wrap(inner((props) => ...)) finds the arrow.
const Node* find_function_argument(const js::CallExpression& call, int depth) {
  // Calls nested more than 1000 deep count as holding no function, which bounds the recursion; the
  // search then goes on with the arguments after them.
  if (depth > 1000) return nullptr;
  for (const Node* argument : call.arguments) {
    if (!argument || argument->kind == NodeKind::SpreadElement) continue;
    if (is_function_value(argument)) return argument;
    if (argument->kind == NodeKind::CallExpression) {
      if (const Node* found = find_function_argument(*argument->as<js::CallExpression>(), depth + 1)) return found;
    }
  }
  return nullptr;
}

}  // namespace

void add_function_component(TransformerState& state, const js::Function& function) {
  if (function.body) add_component(state, function.id, function.start);
}

void add_class_component(TransformerState& state, const js::Class& klass) {
  add_component(state, klass.id, klass.start);
}

void add_declarator_components(TransformerState& state, const js::VariableDeclaration& declaration) {
  for (const js::VariableDeclarator* declarator : declaration.declarations) {
    // A destructuring pattern has no single name to register, so `const { X } = ...` is passed
    // over.
    if (!declarator || !declarator->id || declarator->id->kind != NodeKind::BindingIdentifier) continue;
    const Node* init = declarator->init;
    if (!init) continue;
    const Node* function = nullptr;
    if (is_function_value(init)) {
      function = init;
    } else if (init->kind == NodeKind::CallExpression) {
      function = find_function_argument(*init->as<js::CallExpression>(), 0);
    }
    // The key is the start of the function found, not of the declarator or the wrapping call: in
    // `const X = wrap(() => 1)` with `const` at 0 it is 15.
    if (function) add_component(state, declarator->id->as<js::BindingIdentifier>(), function->start);
  }
}

void style_property_hook(TransformerState& state, js::Node*& slot) {
  // Kind tests first: nearly every expression fails them and costs nothing more.
  if (slot->kind != NodeKind::AssignmentExpression) return;
  auto* assignment = slot->as<js::AssignmentExpression>();
  const Node* target = assignment->left;
  if (!target || target->kind != NodeKind::MemberExpression) return;
  const auto* member = target->as<js::MemberExpression>();
  // Only the dotted form matches; `X["quarn"]` is computed and stays an ordinary assignment.
  if (member->computed || !member->property || member->property->kind != NodeKind::IdentifierName) return;
  if (!member->object || member->object->kind != NodeKind::IdentifierReference) return;

  // The lookup goes by symbol, not by spelling, so an inner variable that shadows X does not reach
  // the component's styles.
  auto symbol = transform::reference_symbol(state, *member->object->as<js::IdentifierReference>());
  if (!symbol) return;
  std::optional<ComponentKey> component = state.properties.component_symbols.find(*symbol);
  if (!component) return;

  std::string_view name = member->property->as<js::IdentifierName>()->name;
  bool global;
  if (name == "quarn") {
    global = false;
  } else if (name == "globalQuarn") {
    global = true;
  } else {
    return;
  }
  // A right-hand side that style_value_text cannot read gives empty text, yet the assignment is
  // still recorded and replaced. A second assignment to the same property of a component
  // overwrites the first, while scoped and global text are kept apart.
  StyleRecord record{state.records.copy(style_value_text(assignment->right)), global};
  (global ? state.properties.global : state.properties.scoped).insert_or_assign(*component, record);

  auto* replacement = js::make_node<js::StringLiteral>(state.arena, assignment->start, assignment->end);
  replacement->value = kReplacement;
  slot = replacement;
}

// True only when the whole statement was the assignment. In `a(), X.quarn = "..."` the placeholder
// is part of a larger expression, so the statement does not match.
bool is_placeholder_statement(const js::Node* statement) {
  if (!statement || statement->kind != NodeKind::ExpressionStatement) return false;
  const Node* e = statement->as<js::ExpressionStatement>()->expression;
  return e && e->kind == NodeKind::StringLiteral && e->as<js::StringLiteral>()->value == kReplacement;
}

}  // namespace quarn::quarn_property
