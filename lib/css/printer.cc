/*
 * Turns a parsed stylesheet into readable CSS for a set of target browsers, and turns the table of
 * scoped names into JSON. print() first runs a fixed series of passes that rewrite the sheet in
 * place, then hands the rule tree to one Printer, which walks it recursively and appends to a
 * single string. Rules lead to selectors, media conditions and token lists, and these end in
 * ident(), token() or the shared serializers. Some lowering happens only while printing, steered
 * by flags that print() sets on the Printer before the walk. Tokens and names may refer back to
 * the sheet's text, so that text must stay alive and unchanged until printing ends.
 */
#include "lib/css/printer.h"

#include <iterator>

#include "lib/css/parser_internal.h"
#include "lib/css/passes.h"

namespace quarn::css {

namespace {

bool is_closer(TokenKind k) {
  return k == TokenKind::kCloseParen || k == TokenKind::kCloseSquare || k == TokenKind::kCloseCurly;
}

// Features that take a range: the ones whose min-/max- forms exist.
bool is_range_feature(std::string_view n) {
  // The match ignores ASCII case. A name that is not listed keeps its comparison operator when
  // feature() prints it.
  for (std::string_view k : {"width", "height", "aspect-ratio", "resolution", "color", "color-index", "monochrome",
                             "device-width", "device-height", "device-aspect-ratio", "-webkit-device-pixel-ratio",
                             "horizontal-viewport-segments", "vertical-viewport-segments"}) {
    if (equals_ascii_ci(n, k)) return true;
  }
  return false;
}

bool is_digit_byte(char c) { return c >= '0' && c <= '9'; }

// The length of the number at the start of `s` when its spelling is already the printed
// form, else 0. Integers of up to nine digits print exactly; a decimal of at most six
// significant digits survives the single-precision round trip unchanged (FLT_DIG is 6), so
// it prints as written once it has no leading or trailing zero to drop. `zero` is set for a
// spelling without its integer part (".5"), whose printed form adds the "0".
size_t canonical_number_length(std::string_view s, bool is_integer, bool has_sign, bool& zero) {
  // Examples: "12px" gives 2 and leaves the unit to the caller, ".5" gives 2 with `zero` set,
  // "0.50" gives 0 for its trailing zero and "007" gives 0 for its leading ones. `zero` is written
  // only when the result is not 0.
  size_t i = 0;
  const size_t n = s.size();
  // The sign in the text and the token's flag must agree; on a mismatch the number is formatted
  // instead of copied.
  if (i < n && (s[i] == '+' || s[i] == '-')) {
    if (!has_sign) return 0;
    ++i;
  } else if (has_sign) {
    return 0;
  }
  const size_t int_start = i;
  while (i < n && is_digit_byte(s[i])) ++i;
  const size_t int_len = i - int_start;
  // A single "0" passes, as in "0" or "0.5"; only extra leading zeros are refused.
  if (int_len > 1 && s[int_start] == '0') return 0;
  if (i == n || s[i] != '.') {
    // "1e3" stops here: the digits end at "e" and the token is not an integer, so its exponent
    // form is never copied. Nine digits also stay within a 32-bit integer.
    if (!is_integer || int_len == 0 || int_len > 9) return 0;
    zero = false;
    return i;
  }
  if (is_integer) return 0;
  const size_t frac_start = ++i;
  while (i < n && is_digit_byte(s[i])) ++i;
  const size_t frac_len = i - frac_start;
  // Besides refusing "1." and "1.50", this guarantees that the last fraction digit is not zero,
  // which is what stops the loop over leading zeros below before it can leave the fraction.
  if (frac_len == 0 || s[i - 1] == '0') return 0;
  size_t significant = int_len + frac_len;
  if (int_len == 0 || s[int_start] == '0') {
    size_t leading = 0;
    while (s[frac_start + leading] == '0') ++leading;
    // Past six zeros the printed form has an exponent.
    if (leading > 6) return 0;
    // Zeros before the first other digit carry no precision: "0.00123" has five fraction digits,
    // two of them leading zeros, so three count. "12.345" keeps the plain sum of 2 + 3.
    significant = frac_len - leading;
  }
  if (significant > 6) return 0;
  zero = int_len == 0;
  return i;
}

// Holds the output and the printing state for one sheet. print() initialises the first three
// fields by position, so their order matters. Most methods take a `depth` or `top` argument
// instead of storing where they are, which lets them recurse freely.
struct Printer {
  const PrintOptions& options;
  std::string out;
  std::string_view text;  // the parsed text, for numbers as written
  // Set by declarations() around a single unicode-range value and cleared right after it, so other
  // numbers are still normalised.
  bool raw_numbers = false;
  // When set, "(400px <= width <= 700px)" prints as two min-/max- conditions joined by "and".
  bool lower_intervals = false;
  bool lower_dir = false;
  // Unlike its neighbours this is true when the targets do support the feature: one :lang() may
  // then hold several languages.
  bool lang_list = false;
  bool lower_not_list = false;  // :not(a, b) as :not(:is(a, b))

  void indent(int depth) { out.append(static_cast<size_t>(depth) * 2, ' '); }

  // Names that point into the parsed text were read there without escapes, so every byte of
  // them is a name byte; the others (decoded, or made by a pass) are checked.
  bool in_text(std::string_view s) const {
    // Compares addresses, not contents: an equal name stored elsewhere gives false. The pointers
    // become integers because ordering pointers into different buffers is not defined by the
    // language.
    auto p = reinterpret_cast<uintptr_t>(s.data()), b = reinterpret_cast<uintptr_t>(text.data());
    return p >= b && p + s.size() <= b + text.size();
  }

  // An identifier read from the text is appended whole unless its start needs an escape;
  // the serializer does the same for the others after one scan.
  void ident(std::string_view s) {
    if (!s.empty() && in_text(s)) {
      const char c0 = s[0];
      // A leading digit, "-" alone or before a digit, and a byte order mark are escaped.
      bool plain_start = !is_digit_byte(c0) && c0 != '\xEF' &&
                         !(c0 == '-' && (s.size() == 1 || is_digit_byte(s[1]) || s[1] == '\xEF'));
      // The 0xEF test is wider than the byte order mark, since that byte leads every UTF-8
      // character from U+F000 to U+FFFF. Such names merely take the slower route through the
      // serializer.
      if (plain_start) {
        out.append(s);
        return;
      }
    }
    serialize_identifier(s, out);
  }

  // The serializer appends a name without escapes whole, after one scan of it.
  void name(std::string_view s) {
    // No check of the first byte is needed as in ident(): a name that is not an identifier may
    // start with a digit, as in "#123".
    if (in_text(s)) out.append(s);
    else serialize_name(s, out);
  }

  // A numeric token read from the text, copied from its spelling when that is the printed
  // form; false when it has to be formatted.
  bool number_as_written(const Token& t) {
    // Such a token has no spelling in the text that could be copied. Every test in this method
    // comes before the first append, so a false result leaves `out` untouched and the caller can
    // still format the token.
    if (t.computed || t.end <= t.start || t.end > text.size()) return false;
    std::string_view s = text.substr(t.start, t.end - t.start);
    bool zero = false;
    size_t n = canonical_number_length(s, t.is_integer, t.has_sign, zero);
    if (n == 0) return false;
    // What follows the number must be exactly what the kind calls for. "1.5e3" is measured as 3
    // characters, leaving "e3", so as a plain number it is refused and formatted.
    std::string_view rest = s.substr(n);
    if (t.kind == TokenKind::kNumber) {
      if (!rest.empty()) return false;
    } else if (t.kind == TokenKind::kPercentage) {
      if (rest != "%") return false;
    } else {
      // A unit written with an escape differs from its decoded value and fails the first
      // comparison. That also covers a unit like "e3", which can be written only with an escape
      // because "1e3" is a plain number.
      std::string_view u = t.unit;
      // A unit that reads like an exponent is escaped: formatted.
      if (rest != u || u.empty() || ((u[0] == 'e' || u[0] == 'E') && (u.size() == 1 || u[1] == '-'))) return false;
    }
    // The added zero goes between sign and point: "-.5" appends "-", then "0", then ".5", giving
    // "-0.5".
    if (zero) {
      size_t sign = s[0] == '+' || s[0] == '-';
      out.append(s.data(), sign);
      out.push_back('0');
      out.append(s.data() + sign, n - sign);
    } else {
      out.append(s.data(), n);
    }
    if (t.kind == TokenKind::kPercentage) out.push_back('%');
    else if (t.kind == TokenKind::kDimension) ident(t.unit);
    return true;
  }

  // ---- token lists ----

  // Whitespace runs become one space; none after an opener or before a closer.
  void tokens(TokenList l) {
    // A space is held back until the next token is known, because a closer or the end of the list
    // cancels it. "( a  b )" prints as "(a b)".
    bool pending_space = false;
    // Starts true so that whitespace at the head of the list is dropped as if it followed an
    // opener.
    bool after_open = true;
    for (uint32_t i = 0; i < l.size; ++i) {
      const Token& t = l[i];
      if (t.kind == TokenKind::kWhitespace) {
        pending_space = true;
        continue;
      }
      if (is_closer(t.kind)) {
        // A comma directly before the closer gets a space after it: "var(--a,)" prints as
        // "var(--a, )", which keeps the empty fallback visible.
        if (i > 0 && l[i - 1].kind == TokenKind::kComma) out.push_back(' ');
        pending_space = false;
        append_closer(t.kind);
        after_open = false;
        continue;
      }
      if (pending_space && !after_open) out.push_back(' ');
      pending_space = false;
      token(t);
      // Functions count as openers here as well as brackets, if opens_block() says so; whitespace
      // after one is then skipped on the next turn.
      after_open = t.opens_block();
    }
  }

  // Custom property values: every whitespace run is one space, nothing trimmed
  // inside blocks.
  void tokens_exact(TokenList l) {
    // "a(  b )" prints as "a( b )": runs shrink to one space, but none disappears, since
    // whitespace in a custom property can reach scripts and substitutions.
    bool space = false;
    for (const Token& t : l) {
      if (t.kind == TokenKind::kWhitespace) {
        space = true;
        continue;
      }
      if (space) out.push_back(' ');
      space = false;
      if (is_closer(t.kind)) append_closer(t.kind);
      else token(t);
    }
    // A run at the very end has no following token to print it, so it is written here.
    if (space) out.push_back(' ');
  }

  // In unicode-range numbers keep their spelling: "U+38E-3A1" is not a number
  // with an exponent, whatever the tokens say.
  void token(const Token& t) {
    // Handles the frequent kinds directly and leaves the rest, together with numbers that need
    // formatting, to serialize_token() at the end.
    switch (t.kind) {
      case TokenKind::kIdent:
        ident(t.value);
        return;
      case TokenKind::kFunction:
        ident(t.value);
        out.push_back('(');
        return;
      case TokenKind::kHash:
        out.push_back('#');
        // A hash that is an identifier follows the stricter rules for its first character; any
        // other hash needs only name characters.
        if (t.hash_is_id) ident(t.value);
        else name(t.value);
        return;
      case TokenKind::kNumber:
      case TokenKind::kPercentage:
      case TokenKind::kDimension:
        if (raw_numbers && t.end > t.start && t.end <= text.size()) {
          out.append(text.data() + t.start, t.end - t.start);
          return;
        }
        if (number_as_written(t)) return;
        break;
      case TokenKind::kComma:
        out.push_back(',');
        return;
      case TokenKind::kColon:
        out.push_back(':');
        return;
      case TokenKind::kOpenParen:
        out.push_back('(');
        return;
      case TokenKind::kDelim:
        // A backslash would start an escape, and a code point from 0x80 up does not fit in one
        // byte of UTF-8, so both go to the serializer.
        if (t.delim < 0x80 && t.delim != '\\') {
          out.push_back(static_cast<char>(t.delim));
          return;
        }
        break;
      default:
        break;
    }
    serialize_token(t, out);
  }

  // Any kind other than the first two prints as "}", so callers must test is_closer() first, as
  // tokens() and tokens_exact() do.
  void append_closer(TokenKind k) {
    out.push_back(k == TokenKind::kCloseParen ? ')' : k == TokenKind::kCloseSquare ? ']' : '}');
  }

  // ---- selectors ----

  static bool starts_like_custom_property(const Selector* s) {
    // True for "--x:hover" and also for "--x :hover", since a declaration allows whitespace before
    // its colon. A namespace, a class or another combinator in between makes it false.
    if (s->parts.empty() || s->parts[0].kind != SelKind::kType || s->parts[0].has_namespace ||
        s->parts[0].name.substr(0, 2) != "--") {
      return false;
    }
    for (uint32_t k = 1; k < s->parts.size(); ++k) {
      const Component& c = s->parts[k];
      if (c.kind == SelKind::kCombinator && c.combinator == Combinator::kDescendant) continue;
      return c.kind == SelKind::kPseudoClass || c.kind == SelKind::kPseudoElement;
    }
    return false;
  }

  // rule_start is set only for the selector list that opens a style rule. Lists inside
  // pseudo-classes or @scope parentheses cannot be mistaken for a declaration.
  void selector_list(const SelectorList* l, bool rule_start = false) {
    for (uint32_t i = 0; i < l->items.size(); ++i) {
      if (i) out += ", ";
      const Selector* s = l->items[i];
      // A rule that starts with "--name" and a colon would read back as a
      // custom property: that type selector goes into :is(), which means the same.
      if (rule_start && i == 0 && starts_like_custom_property(s)) {
        // "--x:hover" becomes ":is(--x):hover". The first part is printed inside the parentheses,
        // so the rest continues from part 1.
        out += ":is(";
        component(s->parts[0]);
        out += ")";
        selector(s, 1);
        continue;
      }
      selector(s);
    }
  }

  // A combinator at index 0 belongs to a relative selector such as "> a" and gets no space before
  // it; between compounds it has a space on both sides.
  void selector(const Selector* s, uint32_t from = 0) {
    for (uint32_t i = from; i < s->parts.size(); ++i) {
      const Component& c = s->parts[i];
      if (c.kind == SelKind::kCombinator) {
        bool leading = i == 0;
        switch (c.combinator) {
          case Combinator::kDescendant: out += " "; break;
          case Combinator::kChild: out += leading ? "> " : " > "; break;
          case Combinator::kNextSibling: out += leading ? "+ " : " + "; break;
          case Combinator::kSubsequentSibling: out += leading ? "~ " : " ~ "; break;
        }
        continue;
      }
      component(c);
    }
  }

  void qualified(const Component& c) {
    // The flag is separate from the prefix, so an empty prefix still prints its bar and "|a" stays
    // distinct from "a".
    if (c.has_namespace) {
      if (c.ns == "*") out.push_back('*');
      else ident(c.ns);
      out.push_back('|');
    }
  }

  void component(const Component& c) {
    switch (c.kind) {
      case SelKind::kType:
        qualified(c);
        ident(c.name);
        break;
      case SelKind::kUniversal:
        qualified(c);
        out.push_back('*');
        break;
      case SelKind::kClass:
        out.push_back('.');
        ident(c.name);
        break;
      case SelKind::kId:
        out.push_back('#');
        ident(c.name);
        break;
      case SelKind::kAttribute: {
        out.push_back('[');
        qualified(c);
        ident(c.name);
        // Indexed by the numeric value of attr_op, so the order of these strings must follow the
        // order of the AttrOp enumerators.
        static const char* kOps[] = {"", "=", "~=", "|=", "^=", "$=", "*="};
        if (c.attr_op != AttrOp::kExists) {
          out += kOps[static_cast<int>(c.attr_op)];
          // The value is printed as a string even if it was written as an identifier.
          serialize_string(c.value, out);
          if (c.attr_flag) {
            out.push_back(' ');
            out.push_back(c.attr_flag);
          }
        }
        out.push_back(']');
        break;
      }
      case SelKind::kNesting:
        out.push_back('&');
        break;
      case SelKind::kPseudoElement:
        out += c.legacy_colon ? ":" : "::";
        ident(c.name);
        if (c.is_function) {
          out.push_back('(');
          if (c.selectors) selector_list(c.selectors);
          else tokens(c.args);
          out.push_back(')');
        }
        break;
      case SelKind::kPseudoClass:
        // Both lowering helpers return false before appending anything, so a pseudo-class they
        // decline is printed normally below.
        if (lower_dir && c.is_function && equals_ascii_ci(c.name, "dir") && dir_lowered(c)) break;
        if (!lang_list && c.is_function && equals_ascii_ci(c.name, "lang") && lang_lowered(c)) break;
        out.push_back(':');
        ident(c.name);
        if (c.is_function) {
          out.push_back('(');
          // Arguments come first because the nth forms may carry both: ":nth-child(2n+1 of .a,
          // .b)" has its formula in args and its list in selectors.
          if (!c.args.empty()) {
            tokens(c.args);
            if (c.selectors) {
              out += " of ";
              selector_list(c.selectors);
            }
          } else if (c.selectors && lower_not_list && c.selectors->items.size() > 1 && equals_ascii_ci(c.name, "not")) {
            // ":not(a, b)" becomes ":not(:is(a, b))", a single argument with the same meaning.
            // is_name, when set, replaces "is". A list of one item does not get here.
            out += ':';
            out += c.is_name.empty() ? "is" : c.is_name;
            out += '(';
            selector_list(c.selectors);
            out.push_back(')');
          } else if (c.selectors) {
            selector_list(c.selectors);
          }
          out.push_back(')');
        }
        break;
      // selector() writes combinators itself and does not pass them on.
      case SelKind::kCombinator:
        break;
    }
  }

  // :lang(a, b) for browsers that take one language: :is(:lang(a), :lang(b)).
  bool lang_lowered(const Component& c) {
    // Counts languages written as identifiers or strings; commas and whitespace do not count. With
    // fewer than two there is nothing to split, so ":lang(en)" stays as it is.
    uint32_t n = 0;
    for (const Token& t : c.args) n += t.kind == TokenKind::kIdent || t.kind == TokenKind::kString;
    if (n < 2) return false;
    out += ':';
    out += c.is_name.empty() ? "is" : c.is_name;
    out += '(';
    bool first = true;
    for (const Token& t : c.args) {
      if (t.kind != TokenKind::kIdent && t.kind != TokenKind::kString) continue;
      if (!first) out += ", ";
      first = false;
      out += ":lang(";
      // ident() would be wrong here: it copies anything that lies in the parsed text, but a string
      // may hold bytes that are not name bytes, such as the "*" in "*-CH", which must be escaped.
      serialize_identifier(t.value, out);
      out.push_back(')');
    }
    out.push_back(')');
    return true;
  }

  // :dir(ltr|rtl) for browsers without it: the right-to-left languages.
  bool dir_lowered(const Component& c) {
    // If there are several identifiers the last one counts. Anything but ltr or rtl is left
    // unlowered.
    std::string_view dir;
    for (const Token& t : c.args) {
      if (t.kind == TokenKind::kIdent) dir = t.value;
    }
    static constexpr std::string_view kRtl[] = {"ae", "ar", "arc", "bcc", "bqi", "ckb", "dv", "fa", "glk", "he",
                                                "ku", "mzn", "nqo", "pnb", "ps", "sd", "ug", "ur", "yi"};
    bool rtl = equals_ascii_ci(dir, "rtl");
    if (!rtl && !equals_ascii_ci(dir, "ltr")) return false;
    // rtl: :is(:lang(ae), ...); ltr: :not(:lang(ae), ...). With :lang() lists: :lang(ae, ...).
    bool not_is = !rtl && !lang_list && lower_not_list;
    // Three choices give four openings. rtl starts ":lang(ae" with lists and ":is(:lang(ae)"
    // without. ltr starts ":not(:lang(ae" and adds an inner ":is(" only when neither :lang() nor
    // :not() takes a list, because one :lang() list is already a single argument for :not().
    std::string is = ":" + std::string(c.is_name.empty() ? "is" : c.is_name) + "(";
    out += rtl ? (lang_list ? "" : is) : not_is ? ":not(" + is : ":not(";
    if (lang_list) out += ":lang(";
    for (size_t i = 0; i < std::size(kRtl); ++i) {
      if (i) out += ", ";
      if (!lang_list) out += ":lang(";
      out += kRtl[i];
      if (!lang_list) out += ")";
    }
    // Closes in reverse order: the shared :lang( list, then the :is( or :not( around it, then the
    // outer :not( when both were opened. Plain rtl with lists has only the first.
    if (lang_list) out += ")";
    if (!rtl || !lang_list) out += ")";
    if (not_is) out += ")";
    return true;
  }

  // ---- media queries ----

  void media_list(const MediaQueryList* l) {
    if (l->queries.empty()) {
      out += "not all";
      return;
    }
    for (uint32_t i = 0; i < l->queries.size(); ++i) {
      if (i) out += ", ";
      const MediaQuery* q = l->queries[i];
      if (q->qualifier == MediaQuery::Qualifier::kNot) out += "not ";
      if (q->qualifier == MediaQuery::Qualifier::kOnly) out += "only ";
      if (!q->type.empty()) {
        ident(q->type);
        if (q->condition) {
          out += " and ";
          // Passing false puts a negation in parentheses: after "and" the grammar takes "(not
          // (color))" but not a bare "not".
          condition(q->condition, false);
        }
      } else if (q->condition) {
        condition(q->condition, true);
      }
    }
  }

  // min- and max- include their bound, so a strict comparison has no direct form and is written as
  // the negation of the opposite one.
  static bool needs_not(MediaOp op) { return op == MediaOp::kLt || op == MediaOp::kGt; }

  // One comparison "name op value" in min-/max- form.
  void one_sided(std::string_view name, MediaOp op, TokenList value, bool top) {
    // Equality needs no prefix: "width = 600px" prints as "(width: 600px)".
    if (op == MediaOp::kEq) {
      out.push_back('(');
      ident(name);
      out += ": ";
      tokens(value);
      out.push_back(')');
      return;
    }
    bool negate = needs_not(op);
    // width > v is not (max-width: v); width < v is not (min-width: v).
    const char* prefix = (op == MediaOp::kGe || op == MediaOp::kLt) ? "min-" : "max-";
    // "width > 600px" prints as "not (max-width: 600px)" at the top of a query and as "(not
    // (max-width: 600px))" inside a larger condition, where a bare "not" is not allowed.
    if (negate) out += top ? "not " : "(not ";
    out.push_back('(');
    out += prefix;
    ident(name);
    out += ": ";
    tokens(value);
    out.push_back(')');
    if (negate && !top) out.push_back(')');
  }

  static const char* op_text(MediaOp o) {
    switch (o) {
      case MediaOp::kLt: return "<";
      case MediaOp::kLe: return "<=";
      case MediaOp::kGt: return ">";
      case MediaOp::kGe: return ">=";
      case MediaOp::kEq: return "=";
      default: return "";
    }
  }

  // Mirrors an operator for swapping its two sides: "400px <= width" says the same as "width >=
  // 400px". Equality stays as it is.
  static MediaOp flip(MediaOp o) {
    switch (o) {
      case MediaOp::kLt: return MediaOp::kGt;
      case MediaOp::kLe: return MediaOp::kGe;
      case MediaOp::kGt: return MediaOp::kLt;
      case MediaOp::kGe: return MediaOp::kLe;
      default: return o;
    }
  }

  // `top` is true when the feature is the whole condition of its query, so that a bare "not" or
  // "and" may stand there without parentheses.
  void feature(const MediaFeature& f, bool top) {
    switch (f.form) {
      case MediaFeature::Form::kBoolean:
        out.push_back('(');
        ident(f.name);
        out.push_back(')');
        return;
      case MediaFeature::Form::kPlain:
        out.push_back('(');
        ident(f.name);
        out += ": ";
        tokens(f.value);
        out.push_back(')');
        return;
      case MediaFeature::Form::kRange:
        // One-sided comparisons on these features take the min-/max- form whatever the targets
        // are; only intervals depend on lower_intervals.
        if (is_range_feature(f.name)) {
          one_sided(f.name, f.op, f.value, top);
          return;
        }
        out.push_back('(');
        ident(f.name);
        out.push_back(' ');
        out += op_text(f.op);
        out.push_back(' ');
        tokens(f.value);
        out.push_back(')');
        return;
      case MediaFeature::Form::kInterval:
        if (lower_intervals && is_range_feature(f.name)) {
          // a op1 name op2 b: name flip(op1) a, and name op2 b.
          if (!top) out.push_back('(');
          // "(400px <= width < 700px)" gives "(min-width: 400px) and (not (min-width: 700px))".
          // Both halves pass false because each is an operand of "and", even when the interval
          // itself is at the top.
          one_sided(f.name, flip(f.op), f.value, false);
          out += " and ";
          one_sided(f.name, f.op2, f.value2, false);
          if (!top) out.push_back(')');
          return;
        }
        out.push_back('(');
        tokens(f.value);
        out.push_back(' ');
        out += op_text(f.op);
        out.push_back(' ');
        ident(f.name);
        out.push_back(' ');
        out += op_text(f.op2);
        out.push_back(' ');
        tokens(f.value2);
        out.push_back(')');
        return;
    }
  }

  void condition(const MediaCondition* c, bool top) {
    switch (c->kind) {
      case MediaCondition::Kind::kFeature:
        feature(c->feature, top);
        return;
      case MediaCondition::Kind::kGeneral:
        // Printed from its tokens without adding parentheses.
        tokens(c->raw);
        return;
      case MediaCondition::Kind::kNot:
        if (!top) out.push_back('(');
        out += "not ";
        in_parens(c->children[0]);
        if (!top) out.push_back(')');
        return;
      case MediaCondition::Kind::kAnd:
      case MediaCondition::Kind::kOr:
        // No parentheses are added around the whole group here, even when `top` is false;
        // in_parens() supplies them when the group is itself an operand.
        for (uint32_t i = 0; i < c->children.size(); ++i) {
          if (i) out += c->kind == MediaCondition::Kind::kAnd ? " and " : " or ";
          in_parens(c->children[i]);
        }
        return;
    }
  }

  void in_parens(const MediaCondition* c) {
    // Mixing "and" with "or" on one level is invalid, so a nested group is wrapped: "(a) and ((b)
    // or (c))". Other kinds get false instead and bring their own parentheses where they need
    // them.
    if (c->kind == MediaCondition::Kind::kAnd || c->kind == MediaCondition::Kind::kOr) {
      out.push_back('(');
      condition(c, true);
      out.push_back(')');
      return;
    }
    condition(c, false);
  }

  // ---- rules ----

  void declarations(const ArenaVector<Declaration>& decls, int depth) {
    for (const Declaration& d : decls) {
      indent(depth);
      // Custom property names are escaped like any other: "--a\\b" written raw would be read
      // back as "--ab".
      ident(d.name);
      out += ": ";
      // The length test is a cheap filter before the comparison: "unicode-range" has 13
      // characters.
      raw_numbers = !d.custom && d.name.size() == 13 && equals_ascii_ci(d.name, "unicode-range");
      // Whitespace in a custom property is part of its value, while in other values it may be
      // trimmed next to brackets.
      if (d.custom) tokens_exact(d.value);
      else tokens(d.value);
      raw_numbers = false;
      if (d.important) out += " !important";
      out += ";\n";
    }
  }

  void rules(const ArenaVector<Rule*>& list, int depth) {
    bool first = true;
    for (const Rule* r : list) {
      // Every rule ends with its own newline, so one more makes a blank line between siblings and
      // none after the last.
      if (!first) out.push_back('\n');
      first = false;
      rule(r, depth);
    }
  }

  void block_open() { out += " {\n"; }
  void block_close(int depth) {
    indent(depth);
    out += "}\n";
  }

  void at_name(const Rule* r) {
    out.push_back('@');
    ident(r->name);
  }

  // Declarations, then child rules, separated by a blank line.
  void body(const Rule* r, int depth) {
    block_open();
    declarations(r->declarations, depth + 1);
    // Starts false when there are declarations, so a blank line parts them from the first child
    // rule. With no declarations the first child follows the brace directly.
    bool first = r->declarations.empty();
    for (const Rule* c : r->rules) {
      if (!first) out.push_back('\n');
      first = false;
      rule(c, depth + 1);
    }
    block_close(depth);
  }

  // Writes the indent for the first line, so callers must be at the start of a line; each case
  // ends with a newline to keep that true for the next rule.
  void rule(const Rule* r, int depth) {
    indent(depth);
    switch (r->kind) {
      case RuleKind::kStyle:
      case RuleKind::kNestedDeclarations:
        // Without a selector list the block applies to the parent rule's elements, which "&"
        // expresses.
        if (r->selectors) selector_list(r->selectors, true);
        else out += "&";
        body(r, depth);
        return;
      case RuleKind::kKeyframe:
        tokens(r->prelude);
        body(r, depth);
        return;
      case RuleKind::kMedia:
        at_name(r);
        out.push_back(' ');
        media_list(r->media);
        body(r, depth);
        return;
      case RuleKind::kImport:
      case RuleKind::kNamespace:
      case RuleKind::kLayerStatement:
        at_name(r);
        if (!r->prelude.empty()) {
          out.push_back(' ');
          tokens(r->prelude);
        }
        out += ";\n";
        return;
      // Both limits are optional and independent: "@scope (.a) to (.b)", either half alone, or the
      // bare name.
      case RuleKind::kScope:
        at_name(r);
        if (r->selectors) {
          out += " (";
          selector_list(r->selectors);
          out += ")";
        }
        if (r->scope_end) {
          out += " to (";
          selector_list(r->scope_end);
          out += ")";
        }
        body(r, depth);
        return;
      case RuleKind::kUnknown:
        at_name(r);
        if (!r->prelude.empty()) {
          out.push_back(' ');
          tokens(r->prelude);
        }
        // has_block, not an empty body, decides between the two forms: "@x;" and "@x {}" are
        // different rules.
        if (!r->has_block) {
          out += ";\n";
          return;
        }
        block_open();
        if (!r->body.empty()) {
          indent(depth + 1);
          // The content has no known structure, so its tokens go on one indented line with
          // whitespace runs kept as single spaces.
          tokens_exact(r->body);
          out.push_back('\n');
        }
        block_close(depth);
        return;
      default:
        at_name(r);
        if (!r->prelude.empty()) {
          out.push_back(' ');
          tokens(r->prelude);
        }
        body(r, depth);
        return;
    }
  }
};

}  // namespace

// The sheet is changed by the passes, so after the call it no longer holds what was parsed, and
// after an error it may be partly rewritten. The passes run in an order where later ones see the
// results of earlier ones.
Result<PrintOutput> print(Stylesheet& sheet, const PrintOptions& options) {
  Result<PrintOutput> result;
  PrintOutput po;
  if (options.scoped) {
    ExportMap exports;
    Error error;
    if (!apply_scoping(sheet, options.scope_prefix, exports, error)) {
      // The location is converted against the sheet's text to count in UTF-16 units, as JavaScript
      // strings do.
      if (error.has_location) error.location = utf16_location(sheet.text, error.location);
      result.error = error;
      return result;
    }
    po.exports = std::move(exports);
  }
  split_unsupported_selectors(sheet, options.targets);
  {
    Error error;
    if (!flatten_nesting(sheet, options.targets, error)) {
      if (error.has_location) error.location = utf16_location(sheet.text, error.location);
      result.error = error;
      return result;
    }
  }
  // Follows flattening, so it also sees the selectors which that pass leaves behind.
  if (!targets_support(options.targets, LoweredFeature::kIsSelector)) inline_single_is(sheet);
  // Each of these flags means that the targets lack the feature and it has to be rewritten.
  const bool mix = !targets_support(options.targets, LoweredFeature::kColorMix);
  const bool relative = !targets_support(options.targets, LoweredFeature::kRelativeColors);
  const bool hwb = !targets_support(options.targets, LoweredFeature::kHwbColors);
  const bool light_dark = !targets_support(options.targets, LoweredFeature::kLightDark);
  const bool lab = !targets_support(options.targets, LoweredFeature::kLabColors);
  const bool oklab = !targets_support(options.targets, LoweredFeature::kOklabColors);
  const bool color = !targets_support(options.targets, LoweredFeature::kColorFunction);
  // The census only when some colour lowering is wanted at all.
  ValueCensus census;
  // When no flag is set the census keeps its initial state; every later use of it is guarded by
  // one of the same flags.
  if (mix || relative || hwb || light_dark || lab || oklab || color) census = take_value_census(sheet);
  {
    // The census is taken once and not repeated. A pass that may write new lab() or color() values
    // therefore sets lab_family by hand, or lower_colors() below could be skipped for them.
    if ((mix || relative || hwb) && census.computable) {
      compute_colors(sheet, mix, relative, hwb);
      census.lab_family = true;  // computed colours may be written as lab() or color()
    }
  }
  {
    PropertyLowering what;
    what.clamp = !targets_support(options.targets, LoweredFeature::kClamp);
    what.inset = !targets_support(options.targets, LoweredFeature::kInset);
    what.logical = !targets_support(options.targets, LoweredFeature::kLogicalProperties);
    what.inset_longhands = !targets_support(options.targets, LoweredFeature::kLogicalInsetLonghands);
    what.margin_longhands = !targets_support(options.targets, LoweredFeature::kLogicalMarginPaddingLonghands);
    what.border_radius = !targets_support(options.targets, LoweredFeature::kLogicalBorderRadius);
    if (what.clamp || what.inset || what.logical || what.border_radius || what.margin_longhands) {
      lower_properties(sheet, what);
    }
  }
  if (light_dark && census.light_dark) {
    lower_light_dark(sheet);
    census.lab_family = true;  // light-dark() of a modern colour writes lab() in its place
  }
  {
    // With no targets given both P3 flags stay false, and p3_all can be true only together with
    // p3_middle.
    bool p3_middle = (lab || oklab) && !options.targets.empty() &&
                     targets_support(options.targets, LoweredFeature::kDisplayP3WithoutLab);
    bool p3_all = p3_middle && targets_support(options.targets, LoweredFeature::kDisplayP3Colors);
    if ((lab || oklab || color) && census.lab_family) lower_colors(sheet, lab, oklab, color, p3_middle, p3_all);
  }
  // Comes after the other colour passes so that colours written by them are covered too.
  if (!targets_support(options.targets, LoweredFeature::kSpaceSeparatedColors)) lower_space_separated_colors(sheet);
  // The last pass before printing, so it works on values that are already lowered.
  if (options.prefix) add_prefixes(sheet, options.targets);
  Printer p{options, {}, sheet.text};
  // Readable output is about as long as its input: one allocation instead of a chain of copies.
  p.out.reserve(sheet.text.size() + sheet.text.size() / 4 + 64);
  p.lower_intervals = !targets_support(options.targets, LoweredFeature::kMediaRangeSyntax);
  p.lower_dir = !targets_support(options.targets, LoweredFeature::kDirSelector);
  p.lang_list = targets_support(options.targets, LoweredFeature::kLangSelectorList);
  p.lower_not_list = !targets_support(options.targets, LoweredFeature::kNotSelectorList);
  // These hold the comment text without its delimiters, and are printed ahead of the first rule.
  for (std::string_view c : sheet.leading_comments) {
    p.out += "/*";
    p.out += c;
    p.out += "*/\n";
  }
  p.rules(sheet.rules, 0);
  po.css = std::move(p.out);
  // Rules already end with a newline, so this matters for a sheet that printed nothing: its output
  // is a single newline.
  if (po.css.empty() || po.css.back() != '\n') po.css.push_back('\n');
  result.value = std::move(po);
  return result;
}

namespace {
void json_string(std::string_view s, std::string& out) {
  out.push_back('"');
  for (char ch : s) {
    // Where plain char is signed, bytes from 0x80 up are negative and would pass the test for
    // control bytes below.
    unsigned char c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(ch);
    } else if (c < 0x20) {
      static const char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    } else {
      out.push_back(ch);
    }
  }
  out.push_back('"');
}
}  // namespace

// Writes one compact object keyed by local name, in the iteration order of the map, for example
// {"a":{"name":"x_a","composes":[],"isReferenced":false}}. An empty map gives "{}".
std::string exports_to_json(const ExportMap& exports) {
  std::string out = "{";
  bool first = true;
  for (const auto& [local, e] : exports.entries) {
    if (!first) out += ",";
    first = false;
    json_string(local, out);
    out += ":{\"name\":";
    json_string(e.name, out);
    out += ",\"composes\":[";
    for (size_t i = 0; i < e.composes.size(); ++i) {
      if (i) out += ",";
      const ComposedName& c = e.composes[i];
      out += "{\"type\":";
      out += c.kind == ComposedName::Kind::kLocal ? "\"local\"" : c.kind == ComposedName::Kind::kGlobal ? "\"global\"" : "\"dependency\"";
      out += ",\"name\":";
      json_string(c.name, out);
      // Only names taken from another file carry a specifier, so readers of the JSON should check
      // the type before looking for it.
      if (c.kind == ComposedName::Kind::kDependency) {
        out += ",\"specifier\":";
        json_string(c.specifier, out);
      }
      out += "}";
    }
    out += "],\"isReferenced\":";
    out += e.referenced ? "true" : "false";
    out += "}";
  }
  out += "}";
  return out;
}

}  // namespace quarn::css
