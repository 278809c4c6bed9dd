/*
 * Writes a syntax tree as ESTree-shaped JSON text, appended to one string during a single
 * recursive walk. Each call sets up a Writer whose node() first offers the node to special(),
 * which holds the hand-written forms; kinds it declines go to generic(), which expands
 * lib/js/ast.def to write the struct's fields in table order. Both routes frame an object with
 * begin() and end(), and the members between them bring their own leading comma, so begin() has to
 * come first. The handlers share the output string, the options, a depth counter and a stack
 * limit, and call back into node() for children.
 */
#include "lib/js/estree_json.h"

#include "lib/base/stack_limit.h"
#include "lib/js/parser.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace quarn::js {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// JavaScript's Number::toString for finite doubles.
void append_js_number(std::string& out, double v) {
  // JSON has no NaN or infinity. NaN becomes null, while 1e999 is valid JSON grammar that
  // overflows back to infinity in a parser using doubles, so the sign and the value survive a
  // round trip.
  if (std::isnan(v) || std::isinf(v)) {
    out += std::isnan(v) ? "null" : (v > 0 ? "1e999" : "-1e999");
    return;
  }
  // Catches negative zero too, which compares equal to 0 and prints as 0 without a sign, as
  // Number::toString does.
  if (v == 0) {
    out += '0';
    return;
  }
  char buf[64];
  // Without a precision argument, to_chars gives the shortest digits that read back as the same
  // double, which are the digits JavaScript prints. The layout is then rebuilt from them, because
  // the scientific form itself differs: 150 arrives here as 1.5e+02.
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view s(buf, r.ptr - buf);
  bool neg = s[0] == '-';
  if (neg) s.remove_prefix(1);
  size_t e = s.find('e');
  std::string digits;
  digits += s[0];
  // With a single digit there is no point and the 'e' sits at index 1. Otherwise the fraction
  // starts at index 2, so 1.5e+02 yields the digits 15.
  if (e > 1) digits.append(s.substr(2, e - 2));
  int exp = 0;
  // from_chars rejects a leading plus sign, so it is stepped over; a minus sign is left for it to
  // read.
  std::from_chars(s.data() + e + 1 + (s[e + 1] == '+' ? 1 : 0), s.data() + s.size(), exp);
  int k = static_cast<int>(digits.size());
  // n is where the decimal point falls, counted from the first digit, and k is the number of
  // digits. For 150 the digits are 15, k is 2 and n is 3; for 0.00015 the digits are the same and
  // n is -3.
  int n = exp + 1;
  if (neg) out += '-';
  // Integers below 1e21 print in full, padded with zeros: 15 with n = 3 gets one zero and gives
  // 150. The next branch puts the point inside the digits, so 12345 with n = 3 gives 123.45. Small
  // fractions down to 1e-6 get leading zeros, so 15 with n = -3 gives 0.00015. The rest use an
  // exponent.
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
    // The sign is written by hand because JavaScript shows the plus: 1e21 has n = 22 and prints as
    // 1e+21, and 1e-7 has n = -6 and prints as 1e-7. The exponent has no zero padding, unlike the
    // to_chars form.
    out += n - 1 >= 0 ? '+' : '-';
    out += std::to_string(std::abs(n - 1));
  }
}

// Holds the state of one walk. Members named after JSON concepts (key, begin, list, str) append
// text directly, and the special_ and fields_ members combine them into node objects.
class Writer {
 public:
  Writer(std::string& out, EstreeJsonOptions options) : out_(out), options_(options) {}

  void node(const Node* n);

 private:
  // Returns true when the node has been written completely, and false when nothing has been
  // written and generic() must take over. A handler that wrote something and then returned false
  // would leave two objects run together.
  [[gnu::noinline]] bool special(const Node* n);
  [[gnu::noinline]] bool special_Program(const Node* n);
  [[gnu::noinline]] bool special_Directive(const Node* n);
  [[gnu::noinline]] bool special_FunctionBody(const Node* n);
  [[gnu::noinline]] bool special_IdentifierReference(const Node* n);
  [[gnu::noinline]] bool special_IdentifierName(const Node* n);
  [[gnu::noinline]] bool special_BindingIdentifier(const Node* n);
  [[gnu::noinline]] bool special_PrivateIdentifier(const Node* n);
  [[gnu::noinline]] bool special_StringLiteral(const Node* n);
  [[gnu::noinline]] bool special_NumericLiteral(const Node* n);
  [[gnu::noinline]] bool special_BigIntLiteral(const Node* n);
  [[gnu::noinline]] bool special_BooleanLiteral(const Node* n);
  [[gnu::noinline]] bool special_NullLiteral(const Node* n);
  [[gnu::noinline]] bool special_RegExpLiteral(const Node* n);
  [[gnu::noinline]] bool special_TemplateElement(const Node* n);
  [[gnu::noinline]] bool special_ParenthesizedExpression(const Node* n);
  [[gnu::noinline]] bool special_TSParenthesizedType(const Node* n);
  [[gnu::noinline]] bool special_FunctionDeclaration(const Node* n);
  [[gnu::noinline]] bool special_ArrowFunctionExpression(const Node* n);
  [[gnu::noinline]] bool special_ClassDeclaration(const Node* n);
  [[gnu::noinline]] bool special_MethodDefinition(const Node* n);
  [[gnu::noinline]] bool special_PropertyDefinition(const Node* n);
  [[gnu::noinline]] bool special_Property(const Node* n);
  [[gnu::noinline]] bool special_VariableDeclaration(const Node* n);
  [[gnu::noinline]] bool special_UnaryExpression(const Node* n);
  [[gnu::noinline]] bool special_UpdateExpression(const Node* n);
  [[gnu::noinline]] bool special_BinaryExpression(const Node* n);
  [[gnu::noinline]] bool special_LogicalExpression(const Node* n);
  [[gnu::noinline]] bool special_AssignmentExpression(const Node* n);
  [[gnu::noinline]] bool special_ImportDeclaration(const Node* n);
  [[gnu::noinline]] bool special_ImportExpression(const Node* n);
  [[gnu::noinline]] bool special_ExportDefaultDeclaration(const Node* n);
  [[gnu::noinline]] bool special_TSEnumDeclaration(const Node* n);
  [[gnu::noinline]] bool special_TSModuleDeclaration(const Node* n);
  [[gnu::noinline]] bool special_TSMappedType(const Node* n);
  [[gnu::noinline]] bool special_TSImportType(const Node* n);
  [[gnu::noinline]] bool special_TSTypeOperator(const Node* n);
  [[gnu::noinline]] bool special_TSMethodSignature(const Node* n);
  [[gnu::noinline]] bool special_TSTypeParameter(const Node* n);
  [[gnu::noinline]] bool special_JSXNamespacedName(const Node* n);
  [[gnu::noinline]] void generic(const Node* n);
// Declares one fields_ method per NODE row of the table. The Fields argument is not used in this
// expansion, so CHILD, LIST and FIELD can stay undefined until the method bodies are generated
// further down.
#define NODE(Kind, Struct, Fields) void fields_##Struct(const Struct* s);
#define SHARED(Kind, Struct)
#include "lib/js/ast.def"
#undef NODE
#undef SHARED
  [[gnu::noinline]] void bigint(const BigIntLiteral* b);
  [[gnu::noinline]] void regexp(const RegExpLiteral* r);
  [[gnu::noinline]] void comments();
  // Takes the name as it stands in the table: omit_when_null compares against that spelling
  // (default_, not default), so the translation by json_name has to happen at the moment of
  // writing.
  [[gnu::noinline]] void emit_child(std::string_view k, const Node* c) {
    if (c) child(json_name(k), c);
    else if (!omit_when_null(k)) raw(json_name(k), "null");
  }
  // Writes the comma before the member without checking, which holds because begin() has already
  // put the type member into the object. An object opened by hand must write its first key itself.
  // The name is not escaped, so it must be plain text.
  [[gnu::noinline]] void key(std::string_view k) {
    out_ += ",\"";
    out_ += k;
    out_ += "\":";
  }
  // Leaves the object open; each call needs a matching end() once the members are written.
  [[gnu::noinline]] void begin(std::string_view type) {
    out_ += "{\"type\":\"";
    out_ += type;
    out_ += '"';
  }
  // Adds the byte range last when ranges are asked for, taken from the node passed in, and closes
  // the object.
  [[gnu::noinline]] void end(const Node* n) {
    if (options_.ranges) {
      out_ += ",\"range\":[";
      out_ += std::to_string(n->start);
      out_ += ',';
      out_ += std::to_string(n->end);
      out_ += ']';
    }
    out_ += '}';
  }
  // Writes the member even for a null node, since node() turns that into null. Use opt_child()
  // where an absent child should leave no member at all.
  [[gnu::noinline]] void child(std::string_view k, const Node* n) {
    key(k);
    node(n);
  }
  [[gnu::noinline]] void opt_child(std::string_view k, const Node* n) {
    if (n) child(k, n);
  }
  template <class T>
  [[gnu::noinline]] void list(std::string_view k, const base::ArenaVector<T*>& l) {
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
  [[gnu::noinline]] void boolean(std::string_view k, bool v) {
    key(k);
    out_ += v ? "true" : "false";
  }
  [[gnu::noinline]] void str(std::string_view k, std::string_view v) {
    // Drops source-text members by name when raws are off, so handlers can pass them without
    // testing the option. Text written around this method, as in the template element and regex
    // objects, does not get this check.
    if (!options_.raws && (k == "raw" || k == "directive")) return;
    key(k);
    append_json_string(out_, v);
  }
  [[gnu::noinline]] void raw(std::string_view k, std::string_view json) {
    key(k);
    out_ += json;
  }
  // Writes no member when the source gave no modifier, so a reader can tell an explicit public
  // from the default.
  [[gnu::noinline]] void accessibility(Accessibility a) {
    if (a == Accessibility::kNone) return;
    str("accessibility", a == Accessibility::kPublic ? "public" : a == Accessibility::kPrivate ? "private" : "protected");
  }
  [[gnu::noinline]] void import_kind(std::string_view k, ImportExportKind v) { str(k, v == ImportExportKind::kType ? "type" : "value"); }
  // Unlike accessibility(), the absent case is written, as null.
  [[gnu::noinline]] void phase(ImportPhase p) {
    if (p == ImportPhase::kNone) raw("phase", "null");
    else str("phase", p == ImportPhase::kSource ? "source" : "defer");
  }
  // The member mixes types: false without a modifier, true for the plain one, and the strings +
  // and - for the signed ones.
  [[gnu::noinline]] void mapped(std::string_view k, MappedModifier m) {
    switch (m) {
      case MappedModifier::kNone: boolean(k, false); break;
      case MappedModifier::kTrue: boolean(k, true); break;
      case MappedModifier::kPlus: str(k, "+"); break;
      case MappedModifier::kMinus: str(k, "-"); break;
    }
  }
  [[gnu::noinline]] void method_kind(MethodKind k) {
    str("kind", k == MethodKind::kConstructor ? "constructor" : k == MethodKind::kMethod ? "method" : k == MethodKind::kGet ? "get" : "set");
  }
  [[gnu::noinline]] void function(const Function* f, std::string_view type);

  // Maps field names that cannot be C++ identifiers, or are spelled differently here, to the
  // member name in the JSON. Names not listed pass through unchanged.
  [[gnu::noinline]] static std::string_view json_name(std::string_view k) {
    if (k == "default_") return "default";
    if (k == "is_const") return "const";
    if (k == "is_static") return "static";
    if (k == "namespace_") return "namespace";
    if (k == "op") return "operator";
    return k;
  }
  // TypeScript-only optional children are left out when absent; ECMAScript ones are null.
  [[gnu::noinline]] static bool omit_when_null(std::string_view k) {
    return k == "typeAnnotation" || k == "returnType" || k == "typeParameters" || k == "typeArguments" ||
           k == "superTypeArguments" || k == "initializer" || k == "constraint" || k == "default_" ||
           k == "nameType" || k == "qualifier" || k == "options";
  }
  // Table fields that are bookkeeping and have no place in the JSON. The check is made by the bool
  // and string overloads of emit_field, on the table spelling.
  [[gnu::noinline]] static bool skipped_field(std::string_view k) {
    return k == "has_braces" || k == "has_arguments" || k == "symbol_id" || k == "reference_id" ||
           k == "lone_surrogates" || k == "cooked_valid" || k == "body_start" || k == "is_export" ||
           k == "hashbang" || k == "is_module";
  }
  // The emit_field overloads let the FIELD macro write a field of whatever type by overload
  // resolution alone. The enum overloads reuse the helpers the hand-written forms call, so a value
  // looks the same by either route.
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
  // Plain integers are dropped whatever their name, so an integer that belongs in the output needs
  // a hand-written form, as body_start has in the enum body's range.
  void emit_field(std::string_view, uint32_t) {}
  void emit_field(std::string_view, Accessibility v) { accessibility(v); }
  void emit_field(std::string_view k, ImportExportKind v) { import_kind(k, v); }
  void emit_field(std::string_view, ImportPhase v) { phase(v); }
  void emit_field(std::string_view k, MappedModifier v) { mapped(k, v); }
  void emit_field(std::string_view, MethodKind v) { method_kind(v); }
  // Takes each type without an exact overload, such as the operator enums, and writes nothing. A
  // field of a new type therefore disappears from the JSON without a compile error until it gets
  // an overload or a special_ handler. This also catches int and const char*, since an exact
  // template match beats a conversion.
  template <class E>
  void emit_field(std::string_view, E) {}
  // Shared by the reference, name and binding kinds, which all become Identifier. Decorators,
  // optional and typeAnnotation appear just when they are present, so a plain name carries the
  // type, the name and perhaps a range.
  [[gnu::noinline]] void identifier(std::string_view name, const Node* n, const base::ArenaVector<Decorator*>* decorators, bool optional,
                  const TSTypeAnnotation* ta) {
    begin("Identifier");
    if (decorators && !decorators->empty()) list("decorators", *decorators);
    str("name", name);
    if (optional) boolean("optional", true);
    opt_child("typeAnnotation", ta);
    end(n);
  }
  // ESTree has no directive node: a prologue entry is an ExpressionStatement with an extra
  // directive member. That member goes through str() and so disappears with raws off, leaving an
  // ordinary expression statement.
  [[gnu::noinline]] void directive(const Directive* d) {
    begin("ExpressionStatement");
    child("expression", d->expression);
    str("directive", d->directive);
    end(d);
  }
  // Joins the two lists the tree keeps apart into the single body array of ESTree, directives
  // first. One first flag spans both loops, so the comma between the last directive and the first
  // statement comes out right, also when either list is empty.
  [[gnu::noinline]] void body_with_directives(const base::ArenaVector<Directive*>& directives, const base::ArenaVector<Node*>& body) {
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

  // Held by reference: text is appended after whatever the caller already had there, and the
  // string must outlive the Writer.
  std::string& out_;
  EstreeJsonOptions options_;
  // Number of node() calls now active. Null nodes return before it is raised.
  uint32_t depth_ = 0;
  base::StackLimit stack_ = base::StackLimit::current();
};

// Serves the four kinds that share the Function struct, which differ in the type name passed in. A
// missing id is written as null, but a missing body leaves no member, as in a declaration without
// one. The expression member is constantly false because concise bodies belong to arrow functions.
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

// JSON numbers cannot carry a bigint, so value is null and the exact value goes into the bigint
// member as a decimal string, whatever base the source used.
void Writer::bigint(const BigIntLiteral* s) {
  const Node* n = s;
      begin("Literal");
      raw("value", "null");
      str("raw", s->raw);
      // decimal digits of the value
      std::string_view r = s->raw.substr(0, s->raw.size() - 1);
      std::string digits;
      for (char c : r)
        if (c != '_') digits += c;
      int base = 10;
      // Or-ing with 0x20 lowers a letter and leaves a digit as it is, so 0X and 0x are treated
      // alike. The two-character prefix is removed for bases 16, 8 and 2.
      if (digits.size() > 2 && digits[0] == '0' && (digits[1] | 0x20) != 'e') {
        char b = static_cast<char>(digits[1] | 0x20);
        base = b == 'x' ? 16 : b == 'o' ? 8 : b == 'b' ? 2 : 10;
        if (base != 10) digits = digits.substr(2);
      }
      if (base != 10) {
        // repeated multiply-add on a decimal digit string
        std::string dec = "0";
        // Each source digit multiplies the decimal string by the base and adds the digit, so no
        // size limit applies, but the time grows with the square of the length. For 0x1Fn, the 1
        // turns 0 into 1; then F gives 1 * 16 + 15 = 31, which stores 1 and carries 3, making 31.
        for (char c : digits) {
          int v = (c >= '0' && c <= '9') ? c - '0' : (c | 0x20) - 'a' + 10;
          int carry = v;
          for (size_t i = dec.size(); i-- > 0;) {
            int x = (dec[i] - '0') * base + carry;
            dec[i] = static_cast<char>('0' + x % 10);
            carry = x / 10;
          }
          // The carry left over can have two digits: 9 followed by f in base 16 gives 9 * 16 + 15
          // = 159, storing 9 and carrying 15. The loop inserts 5 and then 1 at the front, giving
          // 159.
          while (carry) {
            dec.insert(dec.begin(), static_cast<char>('0' + carry % 10));
            carry /= 10;
          }
        }
        digits = dec;
      }
      str("bigint", digits);
      end(n);
}

void Writer::regexp(const RegExpLiteral* r) {
  const Node* n = r;
      begin("Literal");
      raw("value", "null");
      // A regular expression has no JSON value, so its parts go into a nested regex object. That
      // object is opened by hand, since key() would put a comma before its first member.
      key("regex");
      out_ += "{\"pattern\":";
      append_json_string(out_, r->pattern);
      out_ += ",\"flags\":";
      append_json_string(out_, r->flags);
      out_ += '}';
      // The raw text is put together again from pattern and flags.
      std::string text = "/";
      text.append(r->pattern);
      text += '/';
      text.append(r->flags);
      str("raw", text);
      end(n);
}

// Requires options_.comments to be non-null, which special_Program checks, and options_.source to
// be the text the comment offsets refer to, because the comment text is cut from it.
void Writer::comments() {
        key("comments");
        out_ += '[';
        bool first = true;
        for (const Comment& c : *options_.comments) {
          if (!first) out_ += ',';
          first = false;
          std::string_view text = options_.source.substr(c.start, c.end - c.start);
          // The kind is read from the text: a second character of * means a block comment and
          // anything else a line comment, which covers the HTML-like markers <!-- and --> as well.
          bool line = text.size() >= 2 && text[1] != '*';
          std::string_view value = text;
          if (line) {
            // Removes the opening marker by its length: four for <!--, three for --> and two for
            // the usual slashes.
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

// Kept small: it is the frame on every level of the recursion.
void Writer::node(const Node* n) {
  if (!n) {
    out_ += "null";
    return;
  }
  // Parsed trees are bounded by the parser's nesting budget; a tree built by other code could
  // be deeper, and is cut off here rather than overflowing the stack.
  if (++depth_ > 4 * kDefaultMaxDepth || stack_.exhausted()) {
    out_ += "{\"type\":\"TooDeep\"}";
  } else if (!special(n)) {
    generic(n);
  }
  --depth_;
}

bool Writer::special_Program(const Node* n) {

      auto* p = n->as<Program>();
      begin("Program");
      body_with_directives(p->directives, p->body);
      str("sourceType", p->is_module ? "module" : "script");
      // Comments hang on the Program object alone, so output that starts from a smaller node
      // contains none.
      if (options_.comments) comments();
      end(n);
      return true;
    
  return false;
}

bool Writer::special_Directive(const Node* n) {
      directive(n->as<Directive>());
      return true;
  return false;
}

bool Writer::special_FunctionBody(const Node* n) {

      auto* b = n->as<FunctionBody>();
      begin("BlockStatement");
      body_with_directives(b->directives, b->body);
      end(n);
      return true;
    
  return false;
}

bool Writer::special_IdentifierReference(const Node* n) {
      identifier(n->as<IdentifierReference>()->name, n, nullptr, false, nullptr);
      return true;
  return false;
}

bool Writer::special_IdentifierName(const Node* n) {
      identifier(n->as<IdentifierName>()->name, n, nullptr, false, nullptr);
      return true;
  return false;
}

bool Writer::special_BindingIdentifier(const Node* n) {

      auto* b = n->as<BindingIdentifier>();
      identifier(b->name, n, &b->decorators, b->optional, b->typeAnnotation);
      return true;
    
  return false;
}

bool Writer::special_PrivateIdentifier(const Node* n) {
      begin("PrivateIdentifier");
      str("name", n->as<PrivateIdentifier>()->name);
      end(n);
      return true;
  return false;
}

bool Writer::special_StringLiteral(const Node* n) {

      auto* s = n->as<StringLiteral>();
      begin("Literal");
      str("value", s->value);
      str("raw", s->raw);
      end(n);
      return true;
    
  return false;
}

bool Writer::special_NumericLiteral(const Node* n) {

      auto* s = n->as<NumericLiteral>();
      begin("Literal");
      key("value");
      append_js_number(out_, s->value);
      str("raw", s->raw);
      end(n);
      return true;
    
  return false;
}

bool Writer::special_BigIntLiteral(const Node* n) {
      bigint(n->as<BigIntLiteral>());
      return true;
  return false;
}

bool Writer::special_BooleanLiteral(const Node* n) {

      bool v = n->as<BooleanLiteral>()->value;
      begin("Literal");
      boolean("value", v);
      str("raw", v ? "true" : "false");
      end(n);
      return true;
    
  return false;
}

bool Writer::special_NullLiteral(const Node* n) {
      begin("Literal");
      raw("value", "null");
      str("raw", "null");
      end(n);
      return true;
  return false;
}

bool Writer::special_RegExpLiteral(const Node* n) {
      regexp(n->as<RegExpLiteral>());
      return true;
  return false;
}

bool Writer::special_TemplateElement(const Node* n) {

      auto* t = n->as<TemplateElement>();
      begin("TemplateElement");
      key("value");
      out_ += '{';
      // Tests raws itself because the nested value object is written by hand and does not pass
      // through str(). The comma after raw belongs to this branch, which lets cooked be the first
      // member when raw is left out.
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
      return true;
    
  return false;
}

// With keep_parens off the inner expression is written in place of the wrapper, so (a) comes out
// as the Identifier a, though the wrapper still uses one level of depth. With it on, the false
// result sends the wrapper to generic().
bool Writer::special_ParenthesizedExpression(const Node* n) {
      if (!options_.keep_parens) {
        node(n->as<ParenthesizedExpression>()->expression);
        return true;
      }
      return false;
  return false;
}

// The same rule for parentheses in types, where the inner node is the typeAnnotation child.
bool Writer::special_TSParenthesizedType(const Node* n) {
      if (!options_.keep_parens) {
        node(n->as<TSParenthesizedType>()->typeAnnotation);
        return true;
      }
      return false;
  return false;
}

bool Writer::special_FunctionDeclaration(const Node* n) {
      function(n->as<Function>(), node_kind_name(n->kind));
      return true;
  return false;
}

bool Writer::special_ArrowFunctionExpression(const Node* n) {

      // Writes id as null and generator as false, so arrows have the same members as other
      // functions. The expression member comes from the tree and tells a concise body from a
      // block.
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
      return true;
    
  return false;
}

bool Writer::special_ClassDeclaration(const Node* n) {

      auto* c = n->as<Class>();
      begin(node_kind_name(n->kind));
      // Written even when empty, unlike the decorators of a binding identifier, which are left out
      // then.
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
      return true;
    
  return false;
}

bool Writer::special_MethodDefinition(const Node* n) {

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
      return true;
    
  return false;
}

bool Writer::special_PropertyDefinition(const Node* n) {

      auto* p = n->as<PropertyDefinition>();
      begin(node_kind_name(n->kind));
      list("decorators", p->decorators);
      child("key", p->key);
      opt_child("typeAnnotation", p->typeAnnotation);
      // A field without an initializer keeps the member, as null; the missing type annotation just
      // above leaves none.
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
      return true;
    
  return false;
}

bool Writer::special_Property(const Node* n) {

      auto* p = n->as<Property>();
      begin("Property");
      child("key", p->key);
      child("value", p->value);
      str("kind", p->property_kind == PropertyKind::kInit ? "init" : p->property_kind == PropertyKind::kGet ? "get" : "set");
      boolean("method", p->method);
      boolean("shorthand", p->shorthand);
      boolean("computed", p->computed);
      end(n);
      return true;
    
  return false;
}

bool Writer::special_VariableDeclaration(const Node* n) {

      auto* v = n->as<VariableDeclaration>();
      begin("VariableDeclaration");
      list("declarations", v->declarations);
      // The declaration keyword is an enum in the tree, which the generic route would drop, so it
      // is turned into text here. The operators of the expression kinds below are handled the same
      // way.
      str("kind", variable_kind_text(v->variable_kind));
      boolean("declare", v->declare);
      end(n);
      return true;
    
  return false;
}

bool Writer::special_UnaryExpression(const Node* n) {

      auto* u = n->as<UnaryExpression>();
      begin("UnaryExpression");
      str("operator", operator_text(u->op));
      boolean("prefix", true);
      child("argument", u->argument);
      end(n);
      return true;
    
  return false;
}

bool Writer::special_UpdateExpression(const Node* n) {

      auto* u = n->as<UpdateExpression>();
      begin("UpdateExpression");
      str("operator", operator_text(u->op));
      boolean("prefix", u->prefix);
      child("argument", u->argument);
      end(n);
      return true;
    
  return false;
}

bool Writer::special_BinaryExpression(const Node* n) {

      auto* b = n->as<BinaryExpression>();
      begin("BinaryExpression");
      child("left", b->left);
      str("operator", operator_text(b->op));
      child("right", b->right);
      end(n);
      return true;
    
  return false;
}

bool Writer::special_LogicalExpression(const Node* n) {

      auto* b = n->as<LogicalExpression>();
      begin("LogicalExpression");
      child("left", b->left);
      str("operator", operator_text(b->op));
      child("right", b->right);
      end(n);
      return true;
    
  return false;
}

bool Writer::special_AssignmentExpression(const Node* n) {

      auto* b = n->as<AssignmentExpression>();
      begin("AssignmentExpression");
      child("left", b->left);
      str("operator", operator_text(b->op));
      child("right", b->right);
      end(n);
      return true;
    
  return false;
}

bool Writer::special_ImportDeclaration(const Node* n) {

      auto* d = n->as<ImportDeclaration>();
      begin("ImportDeclaration");
      list("specifiers", d->specifiers);
      child("source", d->source);
      list("attributes", d->attributes);
      import_kind("importKind", d->importKind);
      phase(d->phase);
      end(n);
      return true;
    
  return false;
}

bool Writer::special_ImportExpression(const Node* n) {

      auto* d = n->as<ImportExpression>();
      begin("ImportExpression");
      child("source", d->source);
      // Written as null when import() has no second argument. The generic route would leave it
      // out, because options is on the omit_when_null list for the sake of other kinds.
      child("options", d->options);
      phase(d->phase);
      end(n);
      return true;
    
  return false;
}

bool Writer::special_ExportDefaultDeclaration(const Node* n) {
      begin("ExportDefaultDeclaration");
      child("declaration", n->as<ExportDefaultDeclaration>()->declaration);
      str("exportKind", "value");
      end(n);
      return true;
  return false;
}

bool Writer::special_TSEnumDeclaration(const Node* n) {

      auto* e = n->as<TSEnumDeclaration>();
      begin("TSEnumDeclaration");
      child("id", e->id);
      key("body");
      // The tree stores the members directly on the enum, so the TSEnumBody object is made up
      // here. Its range runs from body_start to the end of the declaration, as there is no node to
      // take it from.
      out_ += "{\"type\":\"TSEnumBody\"";
      list("members", e->members);
      if (options_.ranges) {
        out_ += ",\"range\":[" + std::to_string(e->body_start) + "," + std::to_string(e->end) + "]";
      }
      out_ += '}';
      boolean("const", e->is_const);
      boolean("declare", e->declare);
      end(n);
      return true;
    
  return false;
}

bool Writer::special_TSModuleDeclaration(const Node* n) {

      auto* m = n->as<TSModuleDeclaration>();
      begin("TSModuleDeclaration");
      child("id", m->id);
      opt_child("body", m->body);
      str("kind", m->module_kind == TSModuleKind::kGlobal ? "global" : m->module_kind == TSModuleKind::kModule ? "module" : "namespace");
      boolean("declare", m->declare);
      boolean("global", m->module_kind == TSModuleKind::kGlobal);
      end(n);
      return true;
    
  return false;
}

bool Writer::special_TSMappedType(const Node* n) {

      auto* m = n->as<TSMappedType>();
      begin("TSMappedType");
      // Flattens the type parameter: its name becomes key and its constraint moves up beside it,
      // with no TSTypeParameter object in between.
      if (m->typeParameter) {
        child("key", m->typeParameter->name);
        child("constraint", m->typeParameter->constraint);
      }
      opt_child("nameType", m->nameType);
      opt_child("typeAnnotation", m->typeAnnotation);
      mapped("optional", m->optional);
      mapped("readonly", m->readonly);
      end(n);
      return true;
    
  return false;
}

bool Writer::special_TSImportType(const Node* n) {

      auto* t = n->as<TSImportType>();
      begin("TSImportType");
      const Node* src = t->argument;
      // A literal type around the module string is stripped, so import("x") has the string literal
      // itself as source. Another kind of argument is written as it is.
      if (src && src->kind == NodeKind::TSLiteralType) src = src->as<TSLiteralType>()->literal;
      child("source", src);
      opt_child("options", t->options);
      opt_child("qualifier", t->qualifier);
      opt_child("typeArguments", t->typeArguments);
      end(n);
      return true;
    
  return false;
}

bool Writer::special_TSTypeOperator(const Node* n) {

      auto* t = n->as<TSTypeOperator>();
      begin("TSTypeOperator");
      str("operator", t->op == TSTypeOperatorKind::kKeyof ? "keyof" : t->op == TSTypeOperatorKind::kUnique ? "unique" : "readonly");
      child("typeAnnotation", t->typeAnnotation);
      end(n);
      return true;
    
  return false;
}

bool Writer::special_TSMethodSignature(const Node* n) {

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
      return true;
    
  return false;
}

bool Writer::special_TSTypeParameter(const Node* n) {

      auto* t = n->as<TSTypeParameter>();
      begin("TSTypeParameter");
      child("name", t->name);
      opt_child("constraint", t->constraint);
      opt_child("default", t->default_);
      boolean("in", t->in);
      boolean("out", t->out);
      boolean("const", t->is_const);
      end(n);
      return true;
    
  return false;
}

bool Writer::special_JSXNamespacedName(const Node* n) {

      auto* j = n->as<JSXNamespacedName>();
      begin("JSXNamespacedName");
      child("namespace", j->namespace_);
      child("name", j->name);
      end(n);
      return true;
    
  return false;
}

// Kinds grouped under one handler must share the struct that handler casts to, and the handler
// then takes the type name from the node's kind. A kind missing here falls to generic(), where
// enum fields without an overload are lost.
bool Writer::special(const Node* n) {
  switch (n->kind) {
    case NodeKind::Program:
      return special_Program(n);
    case NodeKind::Directive:
      return special_Directive(n);
    case NodeKind::FunctionBody:
      return special_FunctionBody(n);
    case NodeKind::IdentifierReference:
      return special_IdentifierReference(n);
    case NodeKind::IdentifierName:
      return special_IdentifierName(n);
    case NodeKind::BindingIdentifier:
      return special_BindingIdentifier(n);
    case NodeKind::PrivateIdentifier:
      return special_PrivateIdentifier(n);
    case NodeKind::StringLiteral:
      return special_StringLiteral(n);
    case NodeKind::NumericLiteral:
      return special_NumericLiteral(n);
    case NodeKind::BigIntLiteral:
      return special_BigIntLiteral(n);
    case NodeKind::BooleanLiteral:
      return special_BooleanLiteral(n);
    case NodeKind::NullLiteral:
      return special_NullLiteral(n);
    case NodeKind::RegExpLiteral:
      return special_RegExpLiteral(n);
    case NodeKind::TemplateElement:
      return special_TemplateElement(n);
    case NodeKind::ParenthesizedExpression:
      return special_ParenthesizedExpression(n);
    case NodeKind::TSParenthesizedType:
      return special_TSParenthesizedType(n);
    case NodeKind::FunctionDeclaration:
    case NodeKind::FunctionExpression:
    case NodeKind::TSDeclareFunction:
    case NodeKind::TSEmptyBodyFunctionExpression:
      return special_FunctionDeclaration(n);
    case NodeKind::ArrowFunctionExpression:
      return special_ArrowFunctionExpression(n);
    case NodeKind::ClassDeclaration:
    case NodeKind::ClassExpression:
      return special_ClassDeclaration(n);
    case NodeKind::MethodDefinition:
    case NodeKind::TSAbstractMethodDefinition:
      return special_MethodDefinition(n);
    case NodeKind::PropertyDefinition:
    case NodeKind::TSAbstractPropertyDefinition:
    case NodeKind::AccessorProperty:
    case NodeKind::TSAbstractAccessorProperty:
      return special_PropertyDefinition(n);
    case NodeKind::Property:
      return special_Property(n);
    case NodeKind::VariableDeclaration:
      return special_VariableDeclaration(n);
    case NodeKind::UnaryExpression:
      return special_UnaryExpression(n);
    case NodeKind::UpdateExpression:
      return special_UpdateExpression(n);
    case NodeKind::BinaryExpression:
      return special_BinaryExpression(n);
    case NodeKind::LogicalExpression:
      return special_LogicalExpression(n);
    case NodeKind::AssignmentExpression:
      return special_AssignmentExpression(n);
    case NodeKind::ImportDeclaration:
      return special_ImportDeclaration(n);
    case NodeKind::ImportExpression:
      return special_ImportExpression(n);
    case NodeKind::ExportDefaultDeclaration:
      return special_ExportDefaultDeclaration(n);
    case NodeKind::TSEnumDeclaration:
      return special_TSEnumDeclaration(n);
    case NodeKind::TSModuleDeclaration:
      return special_TSModuleDeclaration(n);
    case NodeKind::TSMappedType:
      return special_TSMappedType(n);
    case NodeKind::TSImportType:
      return special_TSImportType(n);
    case NodeKind::TSTypeOperator:
      return special_TSTypeOperator(n);
    case NodeKind::TSMethodSignature:
      return special_TSMethodSignature(n);
    case NodeKind::TSTypeParameter:
      return special_TSTypeParameter(n);
    case NodeKind::JSXNamespacedName:
      return special_JSXNamespacedName(n);
    default:
      return false;
  }
}

// Generic: every field of the row, in table order, with its ESTree name. One small function
// per struct keeps each recursion frame small (a single switch over every struct would carry
// all their locals in one frame).
#define CHILD(Type, name) emit_child(#name, s->name);
// Lists are translated to their JSON name here and have no omit rule, so an empty one still
// appears. CHILD and FIELD pass the table name on, because the functions they call test it first.
#define LIST(Type, name) list(json_name(#name), s->name);
#define FIELD(Type, name, init) emit_field(#name, s->name);
// The cast to void keeps structs without fields from raising an unused-parameter warning.
#define NODE(Kind, Struct, Fields)                         \
  [[gnu::noinline]] void Writer::fields_##Struct(const Struct* s) { \
    (void)s;                                               \
    Fields                                                 \
  }
#define SHARED(Kind, Struct)
#include "lib/js/ast.def"
#undef NODE
#undef SHARED
#undef CHILD
#undef LIST
#undef FIELD

void Writer::generic(const Node* n) {
  begin(node_kind_name(n->kind));
  // Goes from kind to struct first, so kinds that share a struct run the same fields_ method while
  // the type name above still tells them apart.
  switch (kStructOfKind[static_cast<uint16_t>(n->kind)]) {
#define NODE(Kind, Struct, Fields)   \
  case NodeStruct::Struct:           \
    fields_##Struct(n->as<Struct>()); \
    break;
// Shared rows add no case: their struct already has a label from its NODE row, and a second one
// would not compile.
#define SHARED(Kind, Struct)
#include "lib/js/ast.def"
#undef NODE
#undef SHARED
    default:
      break;
  }
  end(n);
}

}  // namespace

// Puts quotes around the text and escapes what JSON requires; other UTF-8 bytes are copied
// unchanged. The continue statements inside the switch go to the next byte of the outer loop.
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
      // Skips the two continuation bytes; the loop's own increment passes the lead byte.
      i += 2;
      continue;
    }
    out += static_cast<char>(c);
  }
  out += '"';
}

// Appends without clearing the string, so the JSON can be embedded in text already there. A null
// node gives null. The Writer lives for this call, so depth and stack limit start afresh.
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
