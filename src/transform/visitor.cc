#include "src/transform/visitor.h"

#include "lib/js/visit.h"
#include "src/quarn_property/style_property.h"
#include "src/style_tag/style_tag.h"
#include "src/update_attribute/class_names.h"
#include "src/update_attribute/class_variables.h"

namespace quarn::transform {
namespace {

using js::Node;
using js::NodeKind;

// One walk per pass, each its own instance: a pass pays only for its own hooks.
template <Pass kPass>
class TransformVisitor : public js::Visitor<TransformVisitor<kPass>> {
  using Visitor = js::Visitor<TransformVisitor<kPass>>;
  using Visitor::walk;

 public:
  explicit TransformVisitor(TransformerState& state) : state_(state), classes_(state) {}

  void visit_expression(Node*& slot) {
    if constexpr (kPass == Pass::kCollection) {
      if (Visitor::skips(slot->kind)) return;
      if (slot->kind == NodeKind::AssignmentExpression) {
        collect_assignment(slot);
        return;
      }
      // `a.b`, `this.b`: the property is a name and the object holds nothing, so no call at all.
      if (slot->kind == NodeKind::MemberExpression) {
        const auto* member = slot->as<js::MemberExpression>();
        if (!member->computed && (!member->object || Visitor::skips(member->object->kind))) return;
      }
      Visitor::visit_expression(slot);
    } else if constexpr (kPass == Pass::kRewrite) {
      // Bodies are pushed and popped within one hook: a slot that is not the innermost pending
      // body when the walk comes in is none when it leaves either.
      if (!pending_bodies_.empty() && pending_bodies_.back().node == slot) {
        rewrite_body_expression(slot);
      } else {
        rewrite_expression(slot);
      }
    } else {
      if (!Visitor::skips(slot->kind)) Visitor::visit_expression(slot);
    }
  }

  // Names hold nothing a pass looks for: member properties, keys and bindings are passed by
  // (a binding's decorators still count).
  void visit_MemberExpression(js::MemberExpression& n) {
    this->visit_node(n.object);
    if (n.computed) this->visit_node(n.property);
  }
  void visit_Property(js::Property& n) {
    if (n.computed) this->visit_node(n.key);
    this->visit_node(n.value);
  }
  void visit_VariableDeclarator(js::VariableDeclarator& n) {
    if (!is_plain_binding(n.id)) this->visit_node(n.id);
    this->visit_node(n.init);
  }
  void visit_BindingIdentifier(js::BindingIdentifier& n) {
    for (uint32_t i = 0; i < n.decorators.size(); ++i) {
      if (n.decorators[i]) this->dispatch(*n.decorators[i]);
    }
  }

  // Types hold no expressions that a pass looks for: no functions with bodies, no JSX, no
  // assignments, calls or declarations. Their names are not walked either.
  void visit_TSTypeAnnotation(js::TSTypeAnnotation&) {}
  void visit_TSTypeParameterDeclaration(js::TSTypeParameterDeclaration&) {}
  void visit_TSTypeParameterInstantiation(js::TSTypeParameterInstantiation&) {}
  void visit_TSTypeAliasDeclaration(js::TSTypeAliasDeclaration&) {}
  void visit_TSInterfaceDeclaration(js::TSInterfaceDeclaration&) {}
  void visit_TSClassImplements(js::TSInterfaceHeritage&) {}
  void visit_TSAsExpression(js::TSAsExpression& n) { this->visit_node(n.expression); }
  void visit_TSSatisfiesExpression(js::TSSatisfiesExpression& n) { this->visit_node(n.expression); }
  void visit_TSTypeAssertion(js::TSTypeAssertion& n) { this->visit_node(n.expression); }

  void visit_FunctionBody(js::FunctionBody& body) {
    Node* node = &body;
    enter_pending_body(node);
    walk(body);
    leave_pending_body(node);
  }

  void visit_CallExpression(js::CallExpression& call) {
    if constexpr (kPass == Pass::kRewrite) classes_.call(call);
    walk(call);
  }

  void visit_ImportDeclaration(js::ImportDeclaration& declaration) {
    if constexpr (kPass != Pass::kCollection) return;
    style_tag::scan_style_imports(state_, declaration);
    update_attribute::scan_class_function_imports(state_, declaration);
  }

  void visit_VariableDeclaration(js::VariableDeclaration& declaration) {
    // `using` declarations hold resources, never components or class strings.
    bool plain = declaration.variable_kind == js::VariableKind::kVar ||
                 declaration.variable_kind == js::VariableKind::kLet ||
                 declaration.variable_kind == js::VariableKind::kConst;
    if (!plain) {
      walk(declaration);
      return;
    }
    if constexpr (kPass == Pass::kCollection) {
      update_attribute::record_aliases(state_, declaration);
      quarn_property::add_declarator_components(state_, declaration);
    } else if constexpr (kPass == Pass::kDeclaration) {
      update_attribute::rewrite_declaration(state_, declaration);
    }
    walk(declaration);
  }

  void visit_FunctionDeclaration(js::Function& function) { visit_function(function); }
  void visit_FunctionExpression(js::Function& function) { visit_function(function); }

  void visit_ArrowFunctionExpression(js::ArrowFunctionExpression& arrow) {
    if (arrow.body) {
      BodyView body;
      if (arrow.body->kind == NodeKind::FunctionBody) {
        auto& statements = arrow.body->as<js::FunctionBody>()->body;
        body = {statements.begin(), statements.size()};
      } else {
        body = {&arrow.body, 1};  // a concise body counts as one statement
      }
      body_hook(body, arrow.body, arrow.start);
    }
    // Type parameters and the return type are types; plain parameters are names.
    walk_parameters(arrow.params);
    this->visit_node(arrow.body);
    if (arrow.body) leave_body();
  }

  void visit_JSXElement(js::JSXElement& element) {
    if constexpr (kPass == Pass::kCollection) style_tag::record_style_element(state_, element);
    walk(element);
  }

  void visit_JSXAttribute(js::JSXAttribute& attribute) {
    if constexpr (kPass == Pass::kCollection) {
      state_.has_jsx_attributes = true;
    } else if constexpr (kPass == Pass::kRewrite) {
      classes_.attribute(attribute);
    }
    walk(attribute);
  }

  void visit_ClassDeclaration(js::Class& klass) { visit_class(klass); }
  void visit_ClassExpression(js::Class& klass) { visit_class(klass); }

 private:
  // Out of line: the frame the style property hook needs is not set up for every expression.
  [[gnu::noinline]] void collect_assignment(Node*& slot) {
    Node* original = slot;
    quarn_property::style_property_hook(state_, slot);
    // A replaced style property is not walked: its elements still count for the bodies around it.
    if (slot != original) {
      style_tag::record_style_elements_in(state_, original);
      return;
    }
    Visitor::visit_expression(slot);
  }

  [[gnu::noinline]] void rewrite_body_expression(Node*& slot) {
    enter_pending_body(slot);
    rewrite_expression(slot);
    leave_pending_body(slot);
  }

  void rewrite_expression(Node*& slot) {
    if (Visitor::skips(slot->kind)) return;
    if (!state_.removal_list.empty()) {
      if (slot->kind == NodeKind::JSXElement) {
        drop_style_elements(slot->as<js::JSXElement>()->children);
      } else if (slot->kind == NodeKind::JSXFragment) {
        drop_style_elements(slot->as<js::JSXFragment>()->children);
      }
    }
    Visitor::visit_expression(slot);
  }

  // In the rewrite pass the body's class names apply from where the walk enters
  // the body node itself: parameters and keys stand outside it.
  void body_hook(BodyView body, const Node* body_node, ComponentKey key) {
    if constexpr (kPass == Pass::kCollection) {
      style_tag::scan_body(state_, body, key);
    } else if constexpr (kPass == Pass::kRewrite) {
      pending_bodies_.push_back({body_node, key, false});
    }
  }

  void leave_body() {
    if constexpr (kPass == Pass::kCollection) {
      style_tag::leave_body(state_);
    } else if constexpr (kPass == Pass::kRewrite) {
      if (pending_bodies_.back().entered) classes_.leave_body();
      pending_bodies_.pop_back();
    }
  }

  void enter_pending_body(const Node* node) {
    if (kPass != Pass::kRewrite || pending_bodies_.empty()) return;
    PendingBody& top = pending_bodies_.back();
    if (top.node != node || top.entered) return;
    top.entered = true;
    classes_.enter_body(top.key);
  }

  void leave_pending_body(const Node* node) {
    if (kPass != Pass::kRewrite || pending_bodies_.empty()) return;
    PendingBody& top = pending_bodies_.back();
    if (top.node != node || !top.entered) return;
    top.entered = false;
    classes_.leave_body();
  }

  // Dropped elements are never walked; their class positions still count for the bodies around.
  void drop_style_elements(base::ArenaVector<js::Node*>& children) {
    if (state_.removal_list.empty()) return;
    for (Node* child : children) {
      if (style_tag::is_recorded_style_element(state_, child)) classes_.dropped(child);
    }
    style_tag::filter_style_elements(state_, children);
  }

  void visit_function(js::Function& function) {
    if (function.body) {
      auto& statements = function.body->body;
      body_hook({statements.begin(), statements.size()}, function.body, function.start);
      quarn_property::add_function_component(state_, function);
    }
    // The name, type parameters, return type and plain parameters hold nothing a pass looks for.
    if (function.id && !function.id->decorators.empty()) this->dispatch(*function.id);
    walk_parameters(function.params);
    if (function.body) {
      this->dispatch(*function.body);
      leave_body();
    }
  }

  void visit_class(js::Class& klass) {
    if constexpr (kPass != Pass::kCollection) {
      walk(klass);
      return;
    }
    quarn_property::add_class_component(state_, klass);
    // A nested class hands the key back to the outer class when it ends.
    state_.class_keys.push_back(klass.start);
    walk(klass);
    state_.class_keys.pop_back();
  }

  void walk_parameters(base::ArenaVector<Node*>& params) {
    for (uint32_t i = 0; i < params.size(); ++i) {
      if (!is_plain_binding(params[i])) this->visit_node(params[i]);
    }
  }

  static bool is_plain_binding(const Node* node) {
    return node && node->kind == NodeKind::BindingIdentifier && node->as<js::BindingIdentifier>()->decorators.empty();
  }

  struct PendingBody {
    const Node* node;
    ComponentKey key;
    bool entered;
  };

  TransformerState& state_;
  update_attribute::ClassNameRewrite classes_;
  std::vector<PendingBody> pending_bodies_;
};

template <Pass kPass>
bool walk_program(TransformerState& state, js::Program& program) {
  TransformVisitor<kPass> visitor(state);
  // Statements are visited by index: the walk never inserts at this level.
  for (uint32_t i = 0; i < program.body.size(); ++i) {
    visitor.visit_node(program.body[i]);
    if constexpr (kPass == Pass::kCollection) {
      if (quarn_property::is_placeholder_statement(program.body[i])) state.placeholder_statements.push_back(i);
    }
  }
  return !visitor.too_deep();
}

}  // namespace

bool run_pass(TransformerState& state, js::Program& program, Pass pass) {
  state.pass = pass;
  switch (pass) {
    case Pass::kCollection: return walk_program<Pass::kCollection>(state, program);
    case Pass::kRewrite: return walk_program<Pass::kRewrite>(state, program);
    case Pass::kDeclaration: return walk_program<Pass::kDeclaration>(state, program);
  }
  return false;
}

}  // namespace quarn::transform
