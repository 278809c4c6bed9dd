#pragma once
// Components and their style properties: `X.quarn = ...` (scoped CSS) and
// `X.globalQuarn = ...` (global CSS) after X's declaration.
#include "lib/js/ast.h"
#include "src/transform/state.h"

namespace quarn::quarn_property {

inline constexpr std::string_view kReplacement = "__quarn_replacement__";

// A named function with a body makes its name a component keyed by the function's start.
void add_function_component(transform::TransformerState& state, const js::Function& function);
// A named class makes its name a component keyed by the class's start.
void add_class_component(transform::TransformerState& state, const js::Class& klass);
// `const X = () => ...`, `const X = function () {}` and `const X = wrap(..., () => ...)`.
void add_declarator_components(transform::TransformerState& state, const js::VariableDeclaration& declaration);

// Runs on every expression of the collection pass. A recognised assignment is
// recorded and its slot replaced by the placeholder string literal.
void style_property_hook(transform::TransformerState& state, js::Node*& slot);

// A statement that is only the placeholder string: it leaves the program.
bool is_placeholder_statement(const js::Node* statement);

}  // namespace quarn::quarn_property
