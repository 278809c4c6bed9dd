#pragma once
// Class names in JSX attributes and in calls of the class functions c/cn get
// the generated names of their component's CSS.
#include <unordered_set>
#include <vector>

#include "lib/js/ast.h"
#include "src/transform/state.h"

namespace quarn::update_attribute {

// Records the local bindings of `c` and `cn` imported from the client package.
void scan_class_function_imports(transform::TransformerState& state, const js::ImportDeclaration& declaration);

// The attribute list from the classNameList option (or className and class),
// patterns compiled once. Unusable patterns are skipped with a warning.
void prepare_class_attributes(transform::TransformerState& state);

// Rewrites the string parts of one class expression in place. With `record`,
// identifiers are recorded (after following aliases) under `key`. With
// `nested_calls`, a class function call met inside the expression is a class
// position of its own: its strings get the names once more per such call
// around them, and the call is added to the set so that it is not done again.
struct ClassExpressionContext {
  transform::TransformerState& state;
  const transform::ClassNameMap& names;
  transform::ComponentKey key;
  bool record;
  std::unordered_set<const js::Node*>* nested_calls = nullptr;
};
void rewrite_class_expression(ClassExpressionContext& context, js::Node* expression);

// Rewrite pass, driven by the one walk of the program: every selected
// attribute and class function call inside function bodies gets the class
// names of each enclosing body in turn, outermost first; identifiers met in
// class positions are recorded under the outermost body, the first body that
// meets them.
class ClassNameRewrite {
 public:
  explicit ClassNameRewrite(transform::TransformerState& state);
  void enter_body(transform::ComponentKey key);
  void leave_body();
  void attribute(js::JSXAttribute& attribute);
  void call(js::CallExpression& call);
  // A subtree the walk drops without entering: its class positions are still
  // recorded, as the bodies around it met them.
  void dropped(js::Node* node);

 private:
  void rewrite_position(js::Node* expression, bool is_call);

  transform::TransformerState& state_;
  bool active_;
  uint32_t depth_ = 0;
  transform::ComponentKey outermost_ = 0;
  // Per open body: its names when it has any.
  std::vector<const transform::ClassNameMap*> bodies_;
  std::vector<const transform::ClassNameMap*> names_;
  std::unordered_set<const js::Node*> nested_calls_;
};

}  // namespace quarn::update_attribute
