#pragma once
// CSS text of the right-hand side of a style property assignment, read from
// the syntax tree alone: nothing is evaluated.
#include <string>

#include "lib/js/ast.h"

namespace quarn::quarn_property {

// String literal: its value; template literal (tagged or not): the raw texts
// of its quasis; quarn({...}): the object style form; anything else: empty.
std::string style_value_text(const js::Node* expression);

// Appends the raw texts of the template's quasis, substitutions left out.
void append_template_text(std::string& out, const js::TemplateLiteral* literal);

// The object style form: one "name: value;" line per property, nested
// objects as "selector  { ... }" blocks.
std::string object_style_text(const js::ObjectExpression& object);

}  // namespace quarn::quarn_property
