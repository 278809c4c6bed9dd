#pragma once
// Class names in JSX attributes and in calls of the class functions c/cn get
// the generated names of their component's CSS.
#include "lib/js/ast.h"
#include "src/transform/body.h"
#include "src/transform/state.h"

namespace quarn::update_attribute {

// Records the local bindings of `c` and `cn` imported from the client package.
void scan_class_function_imports(transform::TransformerState& state, const js::ImportDeclaration& declaration);

// The attribute list from the classNameList option (or className and class),
// patterns compiled once. Unusable patterns are skipped with a warning.
void prepare_class_attributes(transform::TransformerState& state);

// Rewrite pass: class names in every selected attribute and class function
// call of the body; identifiers met in class positions are recorded.
void rewrite_body(transform::TransformerState& state, transform::BodyView body, transform::ComponentKey key);

// Rewrites the string parts of one class expression in place. With `record`,
// identifiers are recorded (after following aliases) under `key`.
struct ClassExpressionContext {
  transform::TransformerState& state;
  const transform::ClassNameMap& names;
  transform::ComponentKey key;
  bool record;
};
void rewrite_class_expression(ClassExpressionContext& context, js::Node* expression);

}  // namespace quarn::update_attribute
