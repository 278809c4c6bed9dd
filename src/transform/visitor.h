#pragma once
// The walk that the three passes make over the program, with the places where
// style properties, style elements, class names and class variables plug in.
#include "lib/js/ast.h"
#include "src/transform/state.h"

namespace quarn::transform {

// Walks the program's top-level statements in order with the state's pass.
// False when the tree was too deep to walk completely.
bool run_pass(TransformerState& state, js::Program& program, Pass pass);

}  // namespace quarn::transform
