/*
 * Turns the syntax tree of a style value into CSS text, appending to one output string.
 * style_value_text chooses the form by node kind; its quarn({...}) case and object_style_text
 * share append_object, which hands each property with a readable key to append_line. For a nested
 * object append_line calls append_object again, one level deeper. Nothing is evaluated, so a value
 * that is not a supported literal leaves its place empty.
 */
#include "src/quarn_property/style_value.h"

#include <optional>
#include <string_view>

#include "src/quarn_property/value_text.h"

namespace quarn::quarn_property {
namespace {

using js::Node;
using js::NodeKind;

// Nested objects deeper than this convert to an empty value instead of
// growing the native stack with the input.
constexpr int kMaxObjectDepth = 1000;

// A string key counts even in brackets, since `["color"]` is still fixed text, but an identifier
// counts only outside them, because `[color]` names a variable. With nullopt the caller drops the
// whole property.
std::optional<std::string_view> key_text(const js::Property& p) {
  const Node* key = p.key;
  if (!key) return std::nullopt;
  if (key->kind == NodeKind::StringLiteral) return key->as<js::StringLiteral>()->value;
  if (!p.computed && key->kind == NodeKind::IdentifierName) return key->as<js::IdentifierName>()->name;
  return std::nullopt;
}

void append_object(std::string& out, const js::ObjectExpression& object, int depth);

// Appends the value text; returns true when the value was an object (which
// changes the separator and terminator of its line).
void append_line(std::string& out, std::string_view key, const Node* value, int depth) {
  if (value && value->kind == NodeKind::ObjectExpression) {
    // The key of a nested object is a selector and is written unchanged; convert_property_name
    // would turn `&:hover .Item` into `&:hover .-item`.
    out += key;
    out += "  { ";
    // At the depth limit the braces are still written with nothing between them, so the blocks
    // around them stay balanced.
    if (depth < kMaxObjectDepth) append_object(out, *value->as<js::ObjectExpression>(), depth + 1);
    out += " }\n";
    return;
  }
  // `backgroundColor: "red"` becomes the line `background-color: red;`.
  out += convert_property_name(key);
  out += ": ";
  if (value) {
    switch (value->kind) {
      case NodeKind::BooleanLiteral:
        out += value->as<js::BooleanLiteral>()->value ? "true" : "false";
        break;
      case NodeKind::NumericLiteral:
        // No unit is added: `width: 4` gives `width: 4;`.
        out += format_number(value->as<js::NumericLiteral>()->value);
        break;
      case NodeKind::StringLiteral:
        out += value->as<js::StringLiteral>()->value;
        break;
      case NodeKind::UnaryExpression: {
        const auto* unary = value->as<js::UnaryExpression>();
        // A negative number is no literal in the tree but a minus applied to one, so `margin: -4`
        // arrives here. Other operators, or a sign before anything but a number, leave the value
        // empty.
        bool sign = unary->op == js::UnaryOperator::kMinus || unary->op == js::UnaryOperator::kPlus;
        if (sign && unary->argument && unary->argument->kind == NodeKind::NumericLiteral) {
          out += js::operator_text(unary->op);
          out += format_number(unary->argument->as<js::NumericLiteral>()->value);
        }
        break;
      }
      // A variable or other expression keeps its line with an empty value: `color: primary` gives
      // `color: ;`.
      default:
        break;
    }
  }
  out += ";\n";
}

void append_object(std::string& out, const js::ObjectExpression& object, int depth) {
  for (const Node* member : object.properties) {
    if (!member || member->kind != NodeKind::Property) continue;  // spread
    const auto* property = member->as<js::Property>();
    std::optional<std::string_view> key = key_text(*property);
    if (!key) continue;
    append_line(out, *key, property->value, depth);
  }
}

}  // namespace

void append_template_text(std::string& out, const js::TemplateLiteral* literal) {
  if (!literal) return;
  // Raw text keeps backslash escapes as written, leaving them for CSS to interpret. Substitutions
  // vanish without a filler, so `a${x}b` gives `ab`.
  for (const js::TemplateElement* quasi : literal->quasis) out += quasi->raw;
}

std::string object_style_text(const js::ObjectExpression& object) {
  std::string out;
  append_object(out, object, 0);
  return out;
}

std::string style_value_text(const js::Node* expression) {
  std::string out;
  if (!expression) return out;
  switch (expression->kind) {
    case NodeKind::StringLiteral:
      out = expression->as<js::StringLiteral>()->value;
      break;
    case NodeKind::TemplateLiteral:
      append_template_text(out, expression->as<js::TemplateLiteral>());
      break;
    case NodeKind::TaggedTemplateExpression:
      // The tag itself is not looked at; whatever it is, the template's text is taken.
      append_template_text(out, expression->as<js::TaggedTemplateExpression>()->quasi);
      break;
    case NodeKind::CallExpression: {
      const auto* call = expression->as<js::CallExpression>();
      if (!call->callee || call->callee->kind != NodeKind::IdentifierReference) break;
      // The callee is matched by its name, not by its symbol, so a call through another local name
      // gives empty text. Arguments after the first are ignored.
      if (call->callee->as<js::IdentifierReference>()->name != "quarn") break;
      if (call->arguments.empty() || !call->arguments[0]) break;
      if (call->arguments[0]->kind != NodeKind::ObjectExpression) break;
      append_object(out, *call->arguments[0]->as<js::ObjectExpression>(), 0);
      break;
    }
    default:
      break;
  }
  return out;
}

}  // namespace quarn::quarn_property
