#pragma once
// <Style> elements: CSS carried in a component's own JSX, imported from the client package.
#include "lib/base/arena.h"
#include "lib/js/ast.h"
#include "src/transform/body.h"
#include "src/transform/state.h"

namespace quarn::style_tag {

// True when the import's source starts with "@quarnjs/client".
bool is_client_import(const js::ImportDeclaration& declaration);

// Records the local bindings that name the Style component.
void scan_style_imports(transform::TransformerState& state, const js::ImportDeclaration& declaration);

// Collection pass, on entering a function body: the CSS of every style element in the body
// (nested functions included) will be recorded under the current class, or else under the
// body's key. `leave_body` follows when the walk of the function ends.
void scan_body(transform::TransformerState& state, transform::BodyView body, transform::ComponentKey key);
void leave_body(transform::TransformerState& state);

// Collection pass: records a style element for every body it stands in.
void record_style_element(transform::TransformerState& state, const js::JSXElement& element);
// The same for every element in a subtree that the walk will not enter (an expression the
// collection replaced).
void record_style_elements_in(transform::TransformerState& state, js::Node*& node);

// Rewrite pass: whether the node is a recorded style element, one the filter drops.
bool is_recorded_style_element(const transform::TransformerState& state, const js::Node* node);
// Rewrite pass: drops the recorded style elements from a children list.
void filter_style_elements(const transform::TransformerState& state, base::ArenaVector<js::Node*>& children);

}  // namespace quarn::style_tag
