#include "lib/js/estree_json.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace quarn::js {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// JavaScript's Number::toString for finite doubles.
void append_js_number(std::string& out, double v) {
  if (std::isnan(v) || std::isinf(v)) {
    out += std::isnan(v) ? "null" : (v > 0 ? "1e999" : "-1e999");
    return;
  }
  if (v == 0) {
    out += '0';
    return;
  }
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view s(buf, r.ptr - buf);
  bool neg = s[0] == '-';
  if (neg) s.remove_prefix(1);
  size_t e = s.find('e');
  std::string digits;
  digits += s[0];
  if (e > 1) digits.append(s.substr(2, e - 2));
  int exp = 0;
  std::from_chars(s.data() + e + 1 + (s[e + 1] == '+' ? 1 : 0), s.data() + s.size(), exp);
  int k = static_cast<int>(digits.size());
  int n = exp + 1;
  if (neg) out += '-';
  if (k <= n && n <= 21) {
    out += digits;
    out.append(n - k, '0');
  } else if (0 < n && n <= 21) {
    out.append(digits, 0, n);
    out += '.';
    out.append(digits, n, std::string::npos);
  } else if (-6 < n && n <= 0) {
    out += "0.";
    out.append(-n, '0');
    out += digits;
  } else {
    out += digits[0];
    if (k > 1) {
      out += '.';
      out.append(digits, 1, std::string::npos);
    }
    out += 'e';
    out += n - 1 >= 0 ? '+' : '-';
    out += std::to_string(std::abs(n - 1));
  }
}

class Writer {
 public:
  Writer(std::string& out, EstreeJsonOptions options) : out_(out), options_(options) {}

  void node(const Node* n);

 private:
  void key(std::string_view k) {
    out_ += ",\"";
    out_ += k;
    out_ += "\":";
  }
  void begin(std::string_view type) {
    out_ += "{\"type\":\"";
    out_ += type;
    out_ += '"';
  }
  void end(const Node* n) {
    if (options_.ranges) {
      out_ += ",\"range\":[";
      out_ += std::to_string(n->start);
      out_ += ',';
      out_ += std::to_string(n->end);
      out_ += ']';
    }
    out_ += '}';
  }
  void child(std::string_view k, const Node* n) {
    key(k);
    node(n);
  }
  void opt_child(std::string_view k, const Node* n) {
    if (n) child(k, n);
  }
  template <class T>
  void list(std::string_view k, const base::ArenaVector<T*>& l) {
    key(k);
    out_ += '[';
    bool first = true;
    for (const T* n : l) {
      if (!first) out_ += ',';
      first = false;
      node(n);
    }
    out_ += ']';
  }
  void boolean(std::string_view k, bool v) {
    key(k);
    out_ += v ? "true" : "false";
  }
  void str(std::string_view k, std::string_view v) {
    if (!options_.raws && (k == "raw" || k == "directive")) return;
    key(k);
    append_json_string(out_, v);
  }
  void raw(std::string_view k, std::string_view json) {
    key(k);
    out_ += json;
  }
  void accessibility(Accessibility a) {
    if (a == Accessibility::kNone) return;
    str("accessibility", a == Accessibility::kPublic ? "public" : a == Accessibility::kPrivate ? "private" : "protected");
  }
  void import_kind(std::string_view k, ImportExportKind v) { str(k, v == ImportExportKind::kType ? "type" : "value"); }
  void phase(ImportPhase p) {
    if (p == ImportPhase::kNone) raw("phase", "null");
    else str("phase", p == ImportPhase::kSource ? "source" : "defer");
  }
  void mapped(std::string_view k, MappedModifier m) {
    switch (m) {
      case MappedModifier::kNone: boolean(k, false); break;
      case MappedModifier::kTrue: boolean(k, true); break;
      case MappedModifier::kPlus: str(k, "+"); break;
      case MappedModifier::kMinus: str(k, "-"); break;
    }
  }
  void method_kind(MethodKind k) {
    str("kind", k == MethodKind::kConstructor ? "constructor" : k == MethodKind::kMethod ? "method" : k == MethodKind::kGet ? "get" : "set");
  }
  void function(const Function* f, std::string_view type);

  static std::string_view json_name(std::string_view k) {
    if (k == "default_") return "default";
    if (k == "is_const") return "const";
    if (k == "is_static") return "static";
    if (k == "namespace_") return "namespace";
    if (k == "op") return "operator";
    return k;
  }
  // TypeScript-only optional children are left out when absent; ECMAScript ones are null.
  static bool omit_when_null(std::string_view k) {
    return k == "typeAnnotation" || k == "returnType" || k == "typeParameters" || k == "typeArguments" ||
           k == "superTypeArguments" || k == "initializer" || k == "constraint" || k == "default_" ||
           k == "nameType" || k == "qualifier" || k == "options";
  }
  static bool skipped_field(std::string_view k) {
    return k == "has_braces" || k == "has_arguments" || k == "symbol_id" || k == "reference_id" ||
           k == "lone_surrogates" || k == "cooked_valid" || k == "body_start" || k == "is_export" ||
           k == "hashbang" || k == "is_module";
  }
  void emit_field(std::string_view k, bool v) {
    if (!skipped_field(k)) boolean(json_name(k), v);
  }
  void emit_field(std::string_view k, std::string_view v) {
    if (!skipped_field(k)) str(json_name(k), v);
  }
  void emit_field(std::string_view k, double v) {
    key(json_name(k));
    append_js_number(out_, v);
  }
  void emit_field(std::string_view, uint32_t) {}
  void emit_field(std::string_view, Accessibility v) { accessibility(v); }
  void emit_field(std::string_view k, ImportExportKind v) { import_kind(k, v); }
  void emit_field(std::string_view, ImportPhase v) { phase(v); }
  void emit_field(std::string_view k, MappedModifier v) { mapped(k, v); }
  void emit_field(std::string_view, MethodKind v) { method_kind(v); }
  template <class E>
  void emit_field(std::string_view, E) {}
  void identifier(std::string_view name, const Node* n, const base::ArenaVector<Decorator*>* decorators, bool optional,
                  const TSTypeAnnotation* ta) {
    begin("Identifier");
    if (decorators && !decorators->empty()) list("decorators", *decorators);
    str("name", name);
    if (optional) boolean("optional", true);
    opt_child("typeAnnotation", ta);
    end(n);
  }
  void directive(const Directive* d) {
    begin("ExpressionStatement");
    child("expression", d->expression);
    str("directive", d->directive);
    end(d);
  }
  void body_with_directives(const base::ArenaVector<Directive*>& directives, const base::ArenaVector<Node*>& body) {
    key("body");
    out_ += '[';
    bool first = true;
    for (const Directive* d : directives) {
      if (!first) out_ += ',';
      first = false;
      directive(d);
    }
    for (const Node* n : body) {
      if (!first) out_ += ',';
      first = false;
      node(n);
    }
    out_ += ']';
  }

  std::string& out_;
  EstreeJsonOptions options_;
};

void Writer::function(const Function* f, std::string_view type) {
  begin(type);
  if (f->id) child("id", f->id);
  else raw("id", "null");
  opt_child("typeParameters", f->typeParameters);
  list("params", f->params);
  opt_child("returnType", f->returnType);
  if (f->body) child("body", f->body);
  boolean("async", f->async);
  boolean("generator", f->generator);
  boolean("expression", false);
  boolean("declare", f->declare);
  end(f);
}

void Writer::node(const Node* n) {
  if (!n) {
    out_ += "null";
    return;
  }
  switch (n->kind) {
    case NodeKind::Program: {
      auto* p = n->as<Program>();
      begin("Program");
      body_with_directives(p->directives, p->body);
      str("sourceType", p->is_module ? "module" : "script");
      if (options_.comments) {
        key("comments");
        out_ += '[';
        bool first = true;
        for (const Comment& c : *options_.comments) {
          if (!first) out_ += ',';
          first = false;
          std::string_view text = options_.source.substr(c.start, c.end - c.start);
          bool line = text.size() >= 2 && text[1] != '*';
          std::string_view value = text;
          if (line) {
            value.remove_prefix(text.substr(0, 4) == "<!--" ? 4 : text.substr(0, 3) == "-->" ? 3 : 2);
          } else {
            value = text.substr(2, text.size() >= 4 ? text.size() - 4 : 0);
          }
          out_ += line ? "{\"type\":\"Line\",\"value\":" : "{\"type\":\"Block\",\"value\":";
          append_json_string(out_, value);
          if (options_.ranges) out_ += ",\"range\":[" + std::to_string(c.start) + "," + std::to_string(c.end) + "]";
          out_ += '}';
        }
        out_ += ']';
      }
      end(n);
      return;
    }
    case NodeKind::Directive:
      directive(n->as<Directive>());
      return;
    case NodeKind::FunctionBody: {
      auto* b = n->as<FunctionBody>();
      begin("BlockStatement");
      body_with_directives(b->directives, b->body);
      end(n);
      return;
    }
    case NodeKind::IdentifierReference:
      identifier(n->as<IdentifierReference>()->name, n, nullptr, false, nullptr);
      return;
    case NodeKind::IdentifierName:
      identifier(n->as<IdentifierName>()->name, n, nullptr, false, nullptr);
      return;
    case NodeKind::BindingIdentifier: {
      auto* b = n->as<BindingIdentifier>();
      identifier(b->name, n, &b->decorators, b->optional, b->typeAnnotation);
      return;
    }
    case NodeKind::PrivateIdentifier:
      begin("PrivateIdentifier");
      str("name", n->as<PrivateIdentifier>()->name);
      end(n);
      return;
    case NodeKind::StringLiteral: {
      auto* s = n->as<StringLiteral>();
      begin("Literal");
      str("value", s->value);
      str("raw", s->raw);
      end(n);
      return;
    }
    case NodeKind::NumericLiteral: {
      auto* s = n->as<NumericLiteral>();
      begin("Literal");
      key("value");
      append_js_number(out_, s->value);
      str("raw", s->raw);
      end(n);
      return;
    }
    case NodeKind::BigIntLiteral: {
      auto* s = n->as<BigIntLiteral>();
      begin("Literal");
      raw("value", "null");
      str("raw", s->raw);
      // decimal digits of the value
      std::string_view r = s->raw.substr(0, s->raw.size() - 1);
      std::string digits;
      for (char c : r)
        if (c != '_') digits += c;
      int base = 10;
      if (digits.size() > 2 && digits[0] == '0' && (digits[1] | 0x20) != 'e') {
        char b = static_cast<char>(digits[1] | 0x20);
        base = b == 'x' ? 16 : b == 'o' ? 8 : b == 'b' ? 2 : 10;
        if (base != 10) digits = digits.substr(2);
      }
      if (base != 10) {
        // repeated multiply-add on a decimal digit string
        std::string dec = "0";
        for (char c : digits) {
          int v = (c >= '0' && c <= '9') ? c - '0' : (c | 0x20) - 'a' + 10;
          int carry = v;
          for (size_t i = dec.size(); i-- > 0;) {
            int x = (dec[i] - '0') * base + carry;
            dec[i] = static_cast<char>('0' + x % 10);
            carry = x / 10;
          }
          while (carry) {
            dec.insert(dec.begin(), static_cast<char>('0' + carry % 10));
            carry /= 10;
          }
        }
        digits = dec;
      }
      str("bigint", digits);
      end(n);
      return;
    }
    case NodeKind::BooleanLiteral: {
      bool v = n->as<BooleanLiteral>()->value;
      begin("Literal");
      boolean("value", v);
      str("raw", v ? "true" : "false");
      end(n);
      return;
    }
    case NodeKind::NullLiteral:
      begin("Literal");
      raw("value", "null");
      str("raw", "null");
      end(n);
      return;
    case NodeKind::RegExpLiteral: {
      auto* r = n->as<RegExpLiteral>();
      begin("Literal");
      raw("value", "null");
      key("regex");
      out_ += "{\"pattern\":";
      append_json_string(out_, r->pattern);
      out_ += ",\"flags\":";
      append_json_string(out_, r->flags);
      out_ += '}';
      std::string text = "/";
      text.append(r->pattern);
      text += '/';
      text.append(r->flags);
      str("raw", text);
      end(n);
      return;
    }
    case NodeKind::TemplateElement: {
      auto* t = n->as<TemplateElement>();
      begin("TemplateElement");
      key("value");
      out_ += '{';
      if (options_.raws) {
        out_ += "\"raw\":";
        append_json_string(out_, t->raw);
        out_ += ',';
      }
      out_ += "\"cooked\":";
      if (t->cooked_valid) append_json_string(out_, t->cooked);
      else out_ += "null";
      out_ += '}';
      boolean("tail", t->tail);
      end(n);
      return;
    }
    case NodeKind::ParenthesizedExpression:
      if (!options_.keep_parens) {
        node(n->as<ParenthesizedExpression>()->expression);
        return;
      }
      break;
    case NodeKind::TSParenthesizedType:
      if (!options_.keep_parens) {
        node(n->as<TSParenthesizedType>()->typeAnnotation);
        return;
      }
      break;
    case NodeKind::FunctionDeclaration:
    case NodeKind::FunctionExpression:
    case NodeKind::TSDeclareFunction:
    case NodeKind::TSEmptyBodyFunctionExpression:
      function(n->as<Function>(), node_kind_name(n->kind));
      return;
    case NodeKind::ArrowFunctionExpression: {
      auto* a = n->as<ArrowFunctionExpression>();
      begin("ArrowFunctionExpression");
      raw("id", "null");
      opt_child("typeParameters", a->typeParameters);
      list("params", a->params);
      opt_child("returnType", a->returnType);
      child("body", a->body);
      boolean("async", a->async);
      boolean("expression", a->expression);
      boolean("generator", false);
      end(n);
      return;
    }
    case NodeKind::ClassDeclaration:
    case NodeKind::ClassExpression: {
      auto* c = n->as<Class>();
      begin(node_kind_name(n->kind));
      list("decorators", c->decorators);
      if (c->id) child("id", c->id);
      else raw("id", "null");
      opt_child("typeParameters", c->typeParameters);
      if (c->superClass) child("superClass", c->superClass);
      else raw("superClass", "null");
      opt_child("superTypeArguments", c->superTypeArguments);
      list("implements", c->implements);
      child("body", c->body);
      boolean("abstract", c->abstract);
      boolean("declare", c->declare);
      end(n);
      return;
    }
    case NodeKind::MethodDefinition:
    case NodeKind::TSAbstractMethodDefinition: {
      auto* m = n->as<MethodDefinition>();
      begin(node_kind_name(n->kind));
      list("decorators", m->decorators);
      child("key", m->key);
      child("value", m->value);
      method_kind(m->method_kind);
      boolean("computed", m->computed);
      boolean("static", m->is_static);
      boolean("override", m->override);
      boolean("optional", m->optional);
      accessibility(m->accessibility);
      end(n);
      return;
    }
    case NodeKind::PropertyDefinition:
    case NodeKind::TSAbstractPropertyDefinition:
    case NodeKind::AccessorProperty:
    case NodeKind::TSAbstractAccessorProperty: {
      auto* p = n->as<PropertyDefinition>();
      begin(node_kind_name(n->kind));
      list("decorators", p->decorators);
      child("key", p->key);
      opt_child("typeAnnotation", p->typeAnnotation);
      if (p->value) child("value", p->value);
      else raw("value", "null");
      boolean("computed", p->computed);
      boolean("static", p->is_static);
      boolean("declare", p->declare);
      boolean("override", p->override);
      boolean("optional", p->optional);
      boolean("definite", p->definite);
      boolean("readonly", p->readonly);
      accessibility(p->accessibility);
      end(n);
      return;
    }
    case NodeKind::Property: {
      auto* p = n->as<Property>();
      begin("Property");
      child("key", p->key);
      child("value", p->value);
      str("kind", p->property_kind == PropertyKind::kInit ? "init" : p->property_kind == PropertyKind::kGet ? "get" : "set");
      boolean("method", p->method);
      boolean("shorthand", p->shorthand);
      boolean("computed", p->computed);
      end(n);
      return;
    }
    case NodeKind::VariableDeclaration: {
      auto* v = n->as<VariableDeclaration>();
      begin("VariableDeclaration");
      list("declarations", v->declarations);
      str("kind", variable_kind_text(v->variable_kind));
      boolean("declare", v->declare);
      end(n);
      return;
    }
    case NodeKind::UnaryExpression: {
      auto* u = n->as<UnaryExpression>();
      begin("UnaryExpression");
      str("operator", operator_text(u->op));
      boolean("prefix", true);
      child("argument", u->argument);
      end(n);
      return;
    }
    case NodeKind::UpdateExpression: {
      auto* u = n->as<UpdateExpression>();
      begin("UpdateExpression");
      str("operator", operator_text(u->op));
      boolean("prefix", u->prefix);
      child("argument", u->argument);
      end(n);
      return;
    }
    case NodeKind::BinaryExpression: {
      auto* b = n->as<BinaryExpression>();
      begin("BinaryExpression");
      child("left", b->left);
      str("operator", operator_text(b->op));
      child("right", b->right);
      end(n);
      return;
    }
    case NodeKind::LogicalExpression: {
      auto* b = n->as<LogicalExpression>();
      begin("LogicalExpression");
      child("left", b->left);
      str("operator", operator_text(b->op));
      child("right", b->right);
      end(n);
      return;
    }
    case NodeKind::AssignmentExpression: {
      auto* b = n->as<AssignmentExpression>();
      begin("AssignmentExpression");
      child("left", b->left);
      str("operator", operator_text(b->op));
      child("right", b->right);
      end(n);
      return;
    }
    case NodeKind::ImportDeclaration: {
      auto* d = n->as<ImportDeclaration>();
      begin("ImportDeclaration");
      list("specifiers", d->specifiers);
      child("source", d->source);
      list("attributes", d->attributes);
      import_kind("importKind", d->importKind);
      phase(d->phase);
      end(n);
      return;
    }
    case NodeKind::ImportExpression: {
      auto* d = n->as<ImportExpression>();
      begin("ImportExpression");
      child("source", d->source);
      child("options", d->options);
      phase(d->phase);
      end(n);
      return;
    }
    case NodeKind::ExportDefaultDeclaration:
      begin("ExportDefaultDeclaration");
      child("declaration", n->as<ExportDefaultDeclaration>()->declaration);
      str("exportKind", "value");
      end(n);
      return;
    case NodeKind::TSEnumDeclaration: {
      auto* e = n->as<TSEnumDeclaration>();
      begin("TSEnumDeclaration");
      child("id", e->id);
      key("body");
      out_ += "{\"type\":\"TSEnumBody\"";
      list("members", e->members);
      if (options_.ranges) {
        out_ += ",\"range\":[" + std::to_string(e->body_start) + "," + std::to_string(e->end) + "]";
      }
      out_ += '}';
      boolean("const", e->is_const);
      boolean("declare", e->declare);
      end(n);
      return;
    }
    case NodeKind::TSModuleDeclaration: {
      auto* m = n->as<TSModuleDeclaration>();
      begin("TSModuleDeclaration");
      child("id", m->id);
      opt_child("body", m->body);
      str("kind", m->module_kind == TSModuleKind::kGlobal ? "global" : m->module_kind == TSModuleKind::kModule ? "module" : "namespace");
      boolean("declare", m->declare);
      boolean("global", m->module_kind == TSModuleKind::kGlobal);
      end(n);
      return;
    }
    case NodeKind::TSMappedType: {
      auto* m = n->as<TSMappedType>();
      begin("TSMappedType");
      if (m->typeParameter) {
        child("key", m->typeParameter->name);
        child("constraint", m->typeParameter->constraint);
      }
      opt_child("nameType", m->nameType);
      opt_child("typeAnnotation", m->typeAnnotation);
      mapped("optional", m->optional);
      mapped("readonly", m->readonly);
      end(n);
      return;
    }
    case NodeKind::TSImportType: {
      auto* t = n->as<TSImportType>();
      begin("TSImportType");
      const Node* src = t->argument;
      if (src && src->kind == NodeKind::TSLiteralType) src = src->as<TSLiteralType>()->literal;
      child("source", src);
      opt_child("options", t->options);
      opt_child("qualifier", t->qualifier);
      opt_child("typeArguments", t->typeArguments);
      end(n);
      return;
    }
    case NodeKind::TSTypeOperator: {
      auto* t = n->as<TSTypeOperator>();
      begin("TSTypeOperator");
      str("operator", t->op == TSTypeOperatorKind::kKeyof ? "keyof" : t->op == TSTypeOperatorKind::kUnique ? "unique" : "readonly");
      child("typeAnnotation", t->typeAnnotation);
      end(n);
      return;
    }
    case NodeKind::TSMethodSignature: {
      auto* m = n->as<TSMethodSignature>();
      begin("TSMethodSignature");
      child("key", m->key);
      opt_child("typeParameters", m->typeParameters);
      list("params", m->params);
      opt_child("returnType", m->returnType);
      method_kind(m->method_kind);
      boolean("computed", m->computed);
      boolean("optional", m->optional);
      end(n);
      return;
    }
    case NodeKind::TSTypeParameter: {
      auto* t = n->as<TSTypeParameter>();
      begin("TSTypeParameter");
      child("name", t->name);
      opt_child("constraint", t->constraint);
      opt_child("default", t->default_);
      boolean("in", t->in);
      boolean("out", t->out);
      boolean("const", t->is_const);
      end(n);
      return;
    }
    case NodeKind::JSXNamespacedName: {
      auto* j = n->as<JSXNamespacedName>();
      begin("JSXNamespacedName");
      child("namespace", j->namespace_);
      child("name", j->name);
      end(n);
      return;
    }
    default:
      break;
  }
  // Generic: every field of the row, in table order, with its ESTree name.
  begin(node_kind_name(n->kind));
  switch (kStructOfKind[static_cast<uint16_t>(n->kind)]) {
#define CHILD(Type, name) emit_child(#name, s->name);
#define LIST(Type, name) list(json_name(#name), s->name);
#define FIELD(Type, name, init) emit_field(#name, s->name);
#define NODE(Kind, Struct, Fields) \
  case NodeStruct::Struct: {       \
    auto* s = n->as<Struct>();     \
    (void)s;                       \
    auto emit_child = [&](std::string_view k, const Node* c) { \
      if (c) child(json_name(k), c);                              \
      else if (!omit_when_null(k)) raw(json_name(k), "null");     \
    };                                                            \
    (void)emit_child;                                             \
    Fields break;                  \
  }
#define SHARED(Kind, Struct)
#include "lib/js/ast.def"
#undef NODE
#undef SHARED
#undef CHILD
#undef LIST
#undef FIELD
    default:
      break;
  }
  end(n);
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      default: break;
    }
    if (c < 0x20) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
      continue;
    }
    if (c == 0xED && i + 2 < n && (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0xA0) {
      // a surrogate code point (WTF-8): only valid as an escape in JSON
      uint32_t cp = ((c & 0x0F) << 12) | ((static_cast<unsigned char>(text[i + 1]) & 0x3F) << 6) |
                    (static_cast<unsigned char>(text[i + 2]) & 0x3F);
      out += "\\u";
      out += kHex[(cp >> 12) & 15];
      out += kHex[(cp >> 8) & 15];
      out += kHex[(cp >> 4) & 15];
      out += kHex[cp & 15];
      i += 2;
      continue;
    }
    out += static_cast<char>(c);
  }
  out += '"';
}

void append_estree_json(std::string& out, const Node* node, EstreeJsonOptions options) {
  Writer w(out, options);
  w.node(node);
}

std::string estree_json(const Node* node, EstreeJsonOptions options) {
  std::string out;
  append_estree_json(out, node, options);
  return out;
}

}  // namespace quarn::js
