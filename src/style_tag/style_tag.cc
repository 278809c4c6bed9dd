/*
 * Collects the CSS of style elements and removes those elements from the JSX. scan_style_imports
 * gathers the symbols that mark an element as a style element, so it has to run before the
 * elements are met. scan_body and leave_body keep a stack of open bodies in the state, and
 * record_style_element files an element's CSS under the target of each open body whose span holds
 * it. It also puts the element's start in removal_list, from which the rewrite pass decides what
 * to drop.
 */
#include "src/style_tag/style_tag.h"

#include <string>
#include <vector>

#include "lib/js/visit.h"
#include "src/quarn_property/style_value.h"

namespace quarn::style_tag {
namespace {

using js::Node;
using js::NodeKind;
using transform::StyleRecord;
using transform::TransformerState;

struct FoundElement {
  uint32_t start;
  StyleRecord record;
};

// `<Style global>` and `<Style global={true}>` are global; `global="true"` and `global={flag}` are
// not, since only a bare attribute or a literal true counts.
bool is_global(const js::JSXOpeningElement& opening) {
  for (const Node* attribute : opening.attributes) {
    if (!attribute || attribute->kind != NodeKind::JSXAttribute) continue;
    const auto* a = attribute->as<js::JSXAttribute>();
    if (!a->name || a->name->kind != NodeKind::JSXIdentifier) continue;
    if (a->name->as<js::JSXIdentifier>()->name != "global") continue;
    if (!a->value) return true;
    if (a->value->kind != NodeKind::JSXExpressionContainer) continue;
    const Node* e = a->value->as<js::JSXExpressionContainer>()->expression;
    if (e && e->kind == NodeKind::BooleanLiteral && e->as<js::BooleanLiteral>()->value) return true;
  }
  return false;
}

// The pieces are joined in source order with nothing between them. Expressions other than
// templates, such as `{css}`, add nothing.
std::string css_of_children(const js::JSXElement& element) {
  std::string css;
  for (const Node* child : element.children) {
    if (!child) continue;
    if (child->kind == NodeKind::JSXText) {
      css += child->as<js::JSXText>()->raw;
    } else if (child->kind == NodeKind::JSXExpressionContainer) {
      const Node* e = child->as<js::JSXExpressionContainer>()->expression;
      if (!e) continue;
      if (e->kind == NodeKind::TemplateLiteral) {
        quarn_property::append_template_text(css, e->as<js::TemplateLiteral>());
      } else if (e->kind == NodeKind::TaggedTemplateExpression) {
        quarn_property::append_template_text(css, e->as<js::TaggedTemplateExpression>()->quasi);
      }
    }
  }
  return css;
}

bool is_style_element(const TransformerState& state, const js::JSXElement& element) {
  const js::JSXOpeningElement* opening = element.openingElement;
  if (!opening || !opening->name || opening->name->kind != NodeKind::JSXIdentifier) return false;
  auto symbol = transform::reference_symbol(state, *opening->name->as<js::JSXIdentifier>());
  // Comparing symbols accepts a renamed import, `Style as S` used as `<S>`, and rejects a local
  // component that shadows the imported name.
  return symbol && transform::contains_symbol(state.style_symbols, *symbol);
}

}  // namespace

bool is_client_import(const js::ImportDeclaration& declaration) {
  // 15 is the length of the prefix, so `@quarnjs/client/css` matches too, and a shorter source
  // simply compares unequal.
  return declaration.source && declaration.source->value.substr(0, 15) == "@quarnjs/client";
}

void scan_style_imports(TransformerState& state, const js::ImportDeclaration& declaration) {
  if (!is_client_import(declaration)) return;
  for (const Node* specifier : declaration.specifiers) {
    if (!specifier || specifier->kind != NodeKind::ImportSpecifier) continue;
    const auto* s = specifier->as<js::ImportSpecifier>();
    bool imported_style = s->imported && s->imported->kind == NodeKind::IdentifierName &&
                          s->imported->as<js::IdentifierName>()->name == "Style";
    bool local_style = s->local && s->local->name == "Style";
    // Either side may carry the name: both `Style as S` and `Other as Style` are taken.
    if (!imported_style && !local_style) continue;
    if (auto symbol = transform::binding_symbol(*s->local)) state.style_symbols.push_back(*symbol);
  }
}

// The collection walk meets every element once and hands it to the bodies around it, so a
// function nested in many others costs no walk of its own per enclosing body.
void scan_body(TransformerState& state, transform::BodyView body, transform::ComponentKey key) {
  std::optional<transform::ComponentKey> class_key = state.current_class_key();
  // Remembers which class the function stands in, under the function's own key.
  if (class_key) state.function_to_class.insert_or_assign(key, *class_key);
  // The span from the first statement to the last: only the two ends are looked at.
  js::Node** first = body.begin();
  js::Node** last = body.end();
  while (first != last && !*first) ++first;
  while (last != first && !last[-1]) --last;
  // A body without statements gets the span 0 to 0, which holds no element. It is pushed all the
  // same, because leave_body pops one entry for each call.
  uint32_t start = first != last ? (*first)->start : 0;
  uint32_t end = first != last ? last[-1]->end : start;
  // Inside a class the target is the class key, so the styles of its methods gather under the
  // class.
  state.open_bodies.push_back({start, end, class_key ? *class_key : key});
}

// Has to match one scan_body call, innermost body first; popping out of step would file later
// elements under the wrong body.
void leave_body(TransformerState& state) { state.open_bodies.pop_back(); }

void record_style_element(TransformerState& state, const js::JSXElement& element) {
  // Without an imported Style binding no element can qualify.
  if (state.open_bodies.empty() || state.style_symbols.empty() || !is_style_element(state, element)) return;
  // Built at the first body that holds the element and reused for the others, so the CSS is
  // gathered once however deep the nesting.
  std::optional<StyleRecord> record;
  for (const auto& open : state.open_bodies) {
    // The end is exclusive: for a body from 10 to 50, an element starting at 10 is inside and one
    // starting at 50 is not.
    if (element.start < open.start || element.start >= open.end) continue;
    if (!record) {
      record = StyleRecord{state.records.copy(css_of_children(element)), is_global(*element.openingElement)};
    }
    // Reached only for an element inside an open body, so a style element outside them all stays
    // in the output.
    state.removal_list.insert(element.start);
    // The pair is packed into one number, target in the high 32 bits and element start in the low
    // 32: target 2 and start 5 give 8589934597. Nested functions in one class share a target, and
    // this check keeps the same CSS from being added twice for it.
    if (state.recorded_elements.insert(uint64_t(open.target) << 32 | element.start)) {
      state.component_styles.add(open.target, *record);
    }
  }
}

namespace {
class ElementScan : public js::Visitor<ElementScan> {
 public:
  explicit ElementScan(TransformerState& state) : state_(state) {}
  void visit_JSXElement(js::JSXElement& element) {
    // Recording does not end the descent: the walk goes on into the children, where further style
    // elements may stand.
    record_style_element(state_, element);
    walk(element);
  }

 private:
  TransformerState& state_;
};
}  // namespace

void record_style_elements_in(TransformerState& state, js::Node*& node) {
  // Repeats the first tests of record_style_element, so that a subtree in which nothing could be
  // recorded is not walked at all.
  if (state.open_bodies.empty() || state.style_symbols.empty()) return;
  ElementScan scan(state);
  scan.visit_node(node);
}

bool is_recorded_style_element(const TransformerState& state, const js::Node* node) {
  // The start alone does not identify an element, since the statement `<Style />;` begins at the
  // same offset as the element in it; hence the kind test. Starts must stay unchanged between the
  // two passes.
  return node && node->kind == NodeKind::JSXElement && state.removal_list.contains(node->start);
}

void filter_style_elements(const TransformerState& state, base::ArenaVector<js::Node*>& children) {
  if (state.removal_list.empty()) return;
  children.erase_if([&](const Node* child) { return is_recorded_style_element(state, child); });
}

}  // namespace quarn::style_tag
