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

class BodyScan : public js::Visitor<BodyScan> {
 public:
  explicit BodyScan(const TransformerState& state) : state_(state) {}

  void visit_JSXElement(js::JSXElement& element) {
    if (is_style_element(element)) {
      found_.push_back({element.start, {css_of_children(element), is_global(*element.openingElement)}});
    }
    walk(element);
  }

  std::vector<FoundElement>& found() { return found_; }

 private:
  bool is_style_element(const js::JSXElement& element) const {
    const js::JSXOpeningElement* opening = element.openingElement;
    if (!opening || !opening->name || opening->name->kind != NodeKind::JSXIdentifier) return false;
    auto symbol = transform::reference_symbol(state_, *opening->name->as<js::JSXIdentifier>());
    return symbol && transform::contains_symbol(state_.style_symbols, *symbol);
  }

  const TransformerState& state_;
  std::vector<FoundElement> found_;
};

}  // namespace

bool is_client_import(const js::ImportDeclaration& declaration) {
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
    if (!imported_style && !local_style) continue;
    if (auto symbol = transform::binding_symbol(*s->local)) state.style_symbols.push_back(*symbol);
  }
}

void scan_body(TransformerState& state, transform::BodyView body, transform::ComponentKey key) {
  std::optional<transform::ComponentKey> class_key = state.current_class_key();
  if (class_key) state.function_to_class[key] = *class_key;
  // Without an imported Style binding no element can qualify.
  if (state.style_symbols.empty()) return;

  BodyScan scan(state);
  for (Node*& statement : body) scan.visit_node(statement);
  if (scan.found().empty()) return;

  transform::ComponentKey target = class_key ? *class_key : key;
  auto& recorded = state.recorded_elements[target];
  auto* records = state.component_styles.find(target);
  if (!records) records = &state.component_styles.insert_or_assign(target, {});
  for (FoundElement& element : scan.found()) {
    state.removal_list.insert(element.start);
    // A class's methods and their nested functions are scanned one after
    // another; each element's CSS counts once per key.
    if (recorded.insert(element.start).second) records->push_back(std::move(element.record));
  }
}

void filter_style_elements(const TransformerState& state, base::ArenaVector<js::Node*>& children) {
  if (state.removal_list.empty()) return;
  children.erase_if([&](const Node* child) {
    return child && child->kind == NodeKind::JSXElement && state.removal_list.count(child->start) != 0;
  });
}

}  // namespace quarn::style_tag
