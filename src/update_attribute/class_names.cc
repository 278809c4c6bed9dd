/*
 * Replaces class names in selected JSX attributes and in calls of imported class functions, and
 * records the identifiers met there for the declaration pass. The attribute list and the function
 * symbols are gathered first; then ClassNameRewrite follows the rewrite walk, stacking the names
 * of each body it enters and applying them to each class position inside. A class function call
 * nested in another position is handled with that position and remembered, so the walk passes over
 * it later.
 */
#include "src/update_attribute/class_names.h"

#include <variant>

#include "lib/js/visit.h"
#include "src/logger/logger.h"
#include "src/style_tag/style_tag.h"
#include "src/update_attribute/class_tokens.h"
#include "src/update_attribute/class_variables.h"

namespace quarn::update_attribute {
namespace {

using js::Node;
using js::NodeKind;
using transform::TransformerState;

// Nesting of class expressions is bounded by the parser; this guards the
// recursion against trees built by other means.
constexpr int kMaxClassExpressionDepth = 2000;

// The names applied `times` times over, as often as class positions enclose the text.
std::string_view rewritten(TransformerState& state, std::string_view text, const transform::ClassNameMap& names,
                           int times) {
  // When nothing changes the caller gets its own view back, and callers compare data pointers to
  // see that. With names a -> b and b -> c, two times turn "a" into "c".
  if (names.empty()) return text;
  std::string_view current = text;
  for (int i = 0; i < times; ++i) {
    std::string out = rewrite_class_tokens(current, names);
    if (out == current) break;  // the names change nothing more
    // The tree will point at this text, so it goes into the arena that lives until printing, not
    // the records arena or the local string.
    current = state.arena.copy(out);
  }
  return current;
}

void rewrite_string(ClassExpressionContext& c, js::StringLiteral& literal, int times) {
  std::string_view value = rewritten(c.state, literal.value, c.names, times);
  if (value.data() == literal.value.data() && value.size() == literal.value.size()) return;
  literal.value = value;
  literal.raw = {};  // printed again from the new value
}

// Accepts `["a", x].join(" ")` but not `.join("-")`, whose pieces are parts of one name rather
// than whole classes.
bool is_join_with_space(const js::CallExpression& call) {
  const Node* callee = call.callee;
  if (!callee || callee->kind != NodeKind::MemberExpression) return false;
  const auto* member = callee->as<js::MemberExpression>();
  if (member->computed || !member->property || member->property->kind != NodeKind::IdentifierName) return false;
  if (member->property->as<js::IdentifierName>()->name != "join") return false;
  if (!member->object || member->object->kind != NodeKind::ArrayExpression) return false;
  if (call.arguments.empty() || !call.arguments[0] || call.arguments[0]->kind != NodeKind::StringLiteral) return false;
  return call.arguments[0]->as<js::StringLiteral>()->value == " ";
}

// Compares symbols, not names, so a local variable that shadows the imported function does not
// match.
bool is_class_function_call(const TransformerState& state, const js::CallExpression& call) {
  if (!call.callee || call.callee->kind != NodeKind::IdentifierReference) return false;
  auto symbol = transform::reference_symbol(state, *call.callee->as<js::IdentifierReference>());
  return symbol && transform::contains_symbol(state.class_function_symbols, *symbol);
}

void rewrite(ClassExpressionContext& c, Node* e, int depth, int times);

void rewrite_arguments(ClassExpressionContext& c, const js::CallExpression& call, int depth, int times) {
  for (Node* argument : call.arguments) {
    if (argument && argument->kind != NodeKind::SpreadElement) rewrite(c, argument, depth + 1, times);
  }
}

// `times` is the number of class positions around `e`, and rises only on entering a nested class
// function call. Kinds without a case, and anything below the depth limit, are left as they are.
void rewrite(ClassExpressionContext& c, Node* e, int depth, int times) {
  if (!e || depth > kMaxClassExpressionDepth) return;
  switch (e->kind) {
    case NodeKind::StringLiteral:
      rewrite_string(c, *e->as<js::StringLiteral>(), times);
      return;
    case NodeKind::TemplateLiteral: {
      auto* t = e->as<js::TemplateLiteral>();
      for (js::TemplateElement* quasi : t->quasis) {
        std::string_view raw = rewritten(c.state, quasi->raw, c.names, times);
        // Comparing pointers is enough here: an unchanged text comes back as the same view, and
        // the quasi then keeps its own cooked value.
        if (raw.data() != quasi->raw.data()) {
          quasi->raw = raw;
          quasi->cooked = raw;
        }
      }
      for (Node* expression : t->expressions) rewrite(c, expression, depth + 1, times);
      return;
    }
    case NodeKind::IdentifierReference: {
      // Recording is on for just one of the runs over a position, or each enclosing body would add
      // the same reference again.
      if (!c.record) return;
      auto symbol = transform::reference_symbol(c.state, *e->as<js::IdentifierReference>());
      if (symbol) c.state.class_references.emplace_back(follow_aliases(c.state.aliases, *symbol), c.key);
      return;
    }
    case NodeKind::ArrayExpression:
      for (Node* element : e->as<js::ArrayExpression>()->elements) {
        if (element && element->kind != NodeKind::SpreadElement) rewrite(c, element, depth + 1, times);
      }
      return;
    case NodeKind::BinaryExpression: {
      auto* b = e->as<js::BinaryExpression>();
      // Only `+` builds a string from its operands; in a comparison such as `x === "a"` the
      // literal is no class.
      if (b->op != js::BinaryOperator::kAdd) return;
      rewrite(c, b->left, depth + 1, times);
      rewrite(c, b->right, depth + 1, times);
      return;
    }
    case NodeKind::LogicalExpression: {
      auto* l = e->as<js::LogicalExpression>();
      // In `cond && "a"` the left side is the condition, not a class.
      if (l->op != js::LogicalOperator::kAnd) rewrite(c, l->left, depth + 1, times);
      rewrite(c, l->right, depth + 1, times);
      return;
    }
    case NodeKind::ConditionalExpression: {
      auto* k = e->as<js::ConditionalExpression>();
      // The test is passed over: `x === "a" ? "b" : "c"` has only "b" and "c" rewritten.
      rewrite(c, k->consequent, depth + 1, times);
      rewrite(c, k->alternate, depth + 1, times);
      return;
    }
    case NodeKind::CallExpression: {
      auto* call = e->as<js::CallExpression>();
      if (is_join_with_space(*call)) {
        Node* array = call->callee->as<js::MemberExpression>()->object;
        rewrite(c, array, depth + 1, times);
      } else if (c.nested_calls && is_class_function_call(c.state, *call)) {
        // Remembered so that ClassNameRewrite::call skips this call when the walk reaches it. The
        // extra time stands for that skipped visit: in `className={cn("a")}` the literal gets the
        // names twice, once for the attribute and once for the call.
        c.nested_calls->insert(call);
        rewrite_arguments(c, *call, depth, times + 1);
      } else {
        rewrite_arguments(c, *call, depth, times);
      }
      return;
    }
    case NodeKind::ObjectExpression:
      // In `{"a": on}` the key is the class and the value a condition, so values are neither
      // rewritten nor recorded. A key written as an identifier stays as it is.
      for (Node* member : e->as<js::ObjectExpression>()->properties) {
        if (!member || member->kind != NodeKind::Property) continue;
        Node* key = member->as<js::Property>()->key;
        if (key && key->kind == NodeKind::StringLiteral) rewrite_string(c, *key->as<js::StringLiteral>(), times);
      }
      return;
    default:
      return;
  }
}

bool attribute_selected(const TransformerState& state, std::string_view name) {
  for (const transform::ClassAttributeEntry& entry : state.class_attributes) {
    if (entry.pattern ? entry.pattern->search(name) : entry.name == name) return true;
  }
  return false;
}

// The class expression of a selected attribute: its string value or the
// expression in its braces; null otherwise.
Node* selected_expression(const TransformerState& state, js::JSXAttribute& attribute) {
  // Namespaced names such as `a:class` are not a JSXIdentifier and so are never selected.
  if (!attribute.name || attribute.name->kind != NodeKind::JSXIdentifier ||
      !attribute_selected(state, attribute.name->as<js::JSXIdentifier>()->name)) {
    return nullptr;
  }
  Node* value = attribute.value;
  if (!value) return nullptr;
  if (value->kind == NodeKind::StringLiteral) return value;
  if (value->kind != NodeKind::JSXExpressionContainer) return nullptr;
  Node* e = value->as<js::JSXExpressionContainer>()->expression;
  return e && e->kind != NodeKind::JSXEmptyExpression ? e : nullptr;
}

// The class positions of a subtree, walked only to record their identifiers.
class RecordWalk : public js::Visitor<RecordWalk> {
 public:
  // Used with an empty name map and without a set of nested calls. A class function call inside a
  // position is therefore visited twice, which only repeats references under the same key.
  explicit RecordWalk(ClassExpressionContext& context) : c_(context) {}

  void visit_JSXAttribute(js::JSXAttribute& attribute) {
    if (Node* e = selected_expression(c_.state, attribute)) rewrite(c_, e, 0, 1);
    walk(attribute);
  }

  void visit_CallExpression(js::CallExpression& call) {
    if (is_class_function_call(c_.state, call)) rewrite_arguments(c_, call, 0, 1);
    walk(call);
  }

 private:
  ClassExpressionContext& c_;
};

}  // namespace

void rewrite_class_expression(ClassExpressionContext& context, js::Node* expression) {
  rewrite(context, expression, 0, 1);
}

void scan_class_function_imports(TransformerState& state, const js::ImportDeclaration& declaration) {
  if (!style_tag::is_client_import(declaration)) return;
  for (const Node* specifier : declaration.specifiers) {
    if (!specifier || specifier->kind != NodeKind::ImportSpecifier) continue;
    const auto* s = specifier->as<js::ImportSpecifier>();
    auto is_class_function = [](std::string_view name) { return name == "c" || name == "cn"; };
    // Either side of the specifier is enough: `{ cn as x }` and `{ x as cn }` both count. The
    // symbol kept is the local one, since that is what calls refer to.
    bool imported = s->imported && s->imported->kind == NodeKind::IdentifierName &&
                    is_class_function(s->imported->as<js::IdentifierName>()->name);
    bool local = s->local && is_class_function(s->local->name);
    if (!imported && !local) continue;
    if (auto symbol = transform::binding_symbol(*s->local)) state.class_function_symbols.push_back(*symbol);
  }
}

// Without a configured list, `className` and `class` are selected. A configured list replaces
// these two, and if its entries are all skipped no attribute is selected.
void prepare_class_attributes(TransformerState& state) {
  state.class_attributes.clear();
  if (!state.options.class_name_list) {
    state.class_attributes.push_back({"className", std::nullopt});
    state.class_attributes.push_back({"class", std::nullopt});
    return;
  }
  for (const std::string& entry : *state.options.class_name_list) {
    bool pattern = !entry.empty() && entry.front() == '/' && entry.back() == '/';
    if (!pattern) {
      state.class_attributes.push_back({entry, std::nullopt});
      continue;
    }
    // A lone "/" passes the test above because its first and last character are the same one. It
    // must stop here, as `size() - 2` would wrap round and yield an empty pattern.
    if (entry.size() == 1) {
      logger::append("Warning: Invalid classNameList pattern '/': a pattern needs slashes on both sides. The entry is skipped",
                     LogLevel::Warn);
      continue;
    }
    // Cuts off both slashes: "/^x/" has size 4, so two characters from index 1 give "^x".
    auto compiled = base::Regex::compile(std::string_view(entry).substr(1, entry.size() - 2));
    if (auto* error = std::get_if<base::RegexError>(&compiled)) {
      logger::append("Warning: Invalid classNameList pattern '" + entry + "': " + error->message +
                         ". The entry is skipped",
                     LogLevel::Warn);
      continue;
    }
    state.class_attributes.push_back({entry, std::move(std::get<base::Regex>(compiled))});
  }
}

// `active_` is settled once, from what the collection pass found, so an instance meant to rewrite
// must be made after that pass. When it is false the depth stays 0 and the other hooks return at
// once.
ClassNameRewrite::ClassNameRewrite(TransformerState& state)
    : state_(state), active_(state.has_jsx_attributes || !state.class_function_symbols.empty()) {}

void ClassNameRewrite::enter_body(transform::ComponentKey key) {
  if (!active_) return;
  // References are recorded under the outermost body's key, however deep the position lies.
  if (depth_++ == 0) outermost_ = key;
  const transform::ClassNameMap* names = transform::class_names_for(state_, key);
  if (names && names->empty()) names = nullptr;
  // Each body pushes an entry, null when it has no names, so that leave_body knows whether
  // `names_` has one to pop. Calls of the two must pair up.
  bodies_.push_back(names);
  if (names) names_.push_back(names);
}

void ClassNameRewrite::leave_body() {
  if (!active_) return;
  --depth_;
  if (bodies_.back()) names_.pop_back();
  bodies_.pop_back();
  // Clearing a hash set wipes all its buckets, however few entries it holds.
  if (depth_ == 0 && !nested_calls_.empty()) nested_calls_.clear();
}

// Each enclosing body's names in turn over the whole position, outermost first,
// as a walk of each body on its own would apply them.
void ClassNameRewrite::rewrite_position(Node* expression, bool is_call) {
  static const transform::ClassNameMap kNoNames;
  auto run = [&](const transform::ClassNameMap& names, bool record) {
    ClassExpressionContext context{state_, names, outermost_, record, &nested_calls_};
    if (is_call) {
      // Only the arguments go in. Through `rewrite` the call would count as nested in itself: its
      // names would apply twice and it would be left in `nested_calls_`.
      rewrite_arguments(context, *expression->as<js::CallExpression>(), 0, 1);
    } else {
      rewrite(context, expression, 0, 1);
    }
  };
  if (names_.empty()) {
    // Even with no names to apply, the identifiers in the position must be recorded.
    run(kNoNames, true);
    return;
  }
  // The order matters: if the outer body maps a -> b and the inner one b -> c, "a" ends as "c".
  // The first run alone records.
  for (size_t i = 0; i < names_.size(); ++i) run(*names_[i], i == 0);
}

void ClassNameRewrite::attribute(js::JSXAttribute& attribute) {
  // Code outside every function body keeps its class names.
  if (depth_ == 0) return;
  if (Node* e = selected_expression(state_, attribute)) rewrite_position(e, false);
}

void ClassNameRewrite::call(js::CallExpression& call) {
  if (depth_ == 0 || !is_class_function_call(state_, call)) return;
  // Already done as part of the class position around it.
  if (nested_calls_.erase(&call) != 0) return;
  rewrite_position(&call, true);
}

void ClassNameRewrite::dropped(Node* node) {
  if (depth_ == 0 || !node) return;
  static const transform::ClassNameMap kNoNames;
  // The empty map leaves the strings of the dropped element alone; the walk only adds its
  // identifiers to the class references.
  ClassExpressionContext context{state_, kNoNames, outermost_, true};
  RecordWalk walk(context);
  walk.visit_node(node);
}

}  // namespace quarn::update_attribute
