#pragma once
// Class strings held in variables: `const cls = "root"; <div className={cls} />`.
#include "lib/js/ast.h"
#include "src/transform/state.h"

namespace quarn::update_attribute {

// Collection pass: `const b = a` makes b an alias of a.
void record_aliases(transform::TransformerState& state, const js::VariableDeclaration& declaration);

// Follows aliases to the end of the chain; a cycle stops at the first symbol met twice.
transform::SymbolId follow_aliases(const transform::KeyMap<transform::SymbolId, transform::SymbolId>& aliases,
                                   transform::SymbolId symbol);

// Declaration pass: rewrites the initialiser of every variable referred to
// from a class position, with the class names of the first referring body.
void rewrite_declaration(transform::TransformerState& state, js::VariableDeclaration& declaration);

}  // namespace quarn::update_attribute
