// Media query parsing.
#include "lib/css/parser_internal.h"

namespace quarn::css {

// Walks a flat token list by index and builds a tree of media queries in the parser's arena.
// query_list splits at top-level commas, query reads a qualifier, a type and a condition, and
// condition joins in_parens terms; in_parens goes back to condition for nested parentheses or on
// to feature for a single test. Ranges are half open, so the token at stop is not part of the
// range. A null result means that an error is already recorded in p, except from feature, which
// can also return null without one. The never flag travels up from feature to query_list.
struct MediaParser {
  Parser& p;
  TokenList l;
  Position end_pos;    // where the list ends (the "{" or ";")
  uint32_t depth;
  Position start_pos;  // where the list starts (after the at-keyword)
  bool never = false;  // the query can never match: it prints as "not all"

  // An index past the list has no token to ask, so it maps to end_pos.
  Position pos_at(uint32_t i) const { return i < l.size ? p.pos_of(l[i].start) : end_pos; }
  // Before the whitespace in front of token i.
  Position before(uint32_t i) const {
    // The first token reports start_pos, so whitespace between the at-keyword and the query does
    // not shift the error.
    if (i == 0) return start_pos;
    if (i > l.size) return end_pos;
    return l[i - 1].kind == TokenKind::kWhitespace ? p.pos_of(l[i - 1].start) : pos_at(i);
  }
  bool unexpected(uint32_t i, uint32_t stop) {
    // At the end of a sub-range, i can still name a real token, such as the comma or the closing
    // parenthesis, and the error points at it. Only past the whole list does it fall back to
    // end_pos.
    if (i >= stop) return p.fail_at("Unexpected end of input", i < l.size ? p.pos_of(l[i].start) : end_pos);
    return p.fail_at("Unexpected token " + describe_token(l[i]), before(i));
  }
  void skip_ws(uint32_t& i, uint32_t stop) const {
    while (i < stop && l[i].kind == TokenKind::kWhitespace) ++i;
  }
  // Index just past the block that opens at i. Scans jump with it so that commas and operators
  // inside nested blocks are not taken for their own.
  uint32_t block_end(uint32_t i) const { return after_block(l.data, l.size, i); }
  bool is_ident(uint32_t i, uint32_t stop, std::string_view v) const {
    return i < stop && l[i].kind == TokenKind::kIdent && equals_ascii_ci(l[i].value, v);
  }

  MediaQueryList* query_list() {
    Arena& a = p.arena();
    MediaQueryList* out = a.make<MediaQueryList>();
    uint32_t i = 0;
    skip_ws(i, l.size);
    // Blank input gives an empty list, not null, because null is how callers recognise a failure.
    if (i >= l.size) return out;
    while (true) {
      uint32_t e = i;
      while (e < l.size && l[e].kind != TokenKind::kComma) {
        if (l[e].opens_block()) e = block_end(e);
        else ++e;
      }
      // Reset for each query, so that one which can never match does not turn the next one in the
      // list into "not all".
      never = false;
      MediaQuery* q = query(i, e);
      if (!q) return nullptr;
      // The flag replaces the whole query, type and condition included: "screen and (1px < width <
      // ), print" becomes "not all, print".
      if (never) {
        q->qualifier = MediaQuery::Qualifier::kNot;
        q->type = "all";
        q->condition = nullptr;
      }
      out->queries.push_back(a, q);
      if (e >= l.size) break;
      // After a trailing comma i equals l.size, so the next round calls query on an empty range
      // and "screen," fails with an unexpected end of input.
      i = e + 1;
    }
    return out;
  }

  MediaQuery* query(uint32_t i, uint32_t stop) {
    MediaQuery* q = p.arena().make<MediaQuery>();
    skip_ws(i, stop);
    if (i >= stop) {
      // An empty query before a comma, as in ", screen", blames the comma itself; at the end of
      // the list there is no token to blame.
      if (stop < l.size) {
        p.fail_at("Unexpected token " + describe_token(l[stop]), p.pos_of(l[stop].start));
      } else {
        unexpected(i, stop);
      }
      return nullptr;
    }
    if (l[i].kind == TokenKind::kIdent) {
      uint32_t j = i + 1;
      skip_ws(j, stop);
      // Tells "not screen", where "not" qualifies a type, from "not (color)", where it belongs to
      // the condition.
      bool type_follows = j < stop && l[j].kind == TokenKind::kIdent;
      // "not" or "and" alone: "not all" and a media type named "and".
      if (j >= stop && is_ident(i, stop, "not")) {
        q->qualifier = MediaQuery::Qualifier::kNot;
        q->type = "all";
        return q;
      }
      if (j >= stop && is_ident(i, stop, "only")) {
        unexpected(i, stop);
        return nullptr;
      }
      if (j >= stop && is_ident(i, stop, "and")) {
        q->type = l[i].value;
        return q;
      }
      if (is_ident(i, stop, "not") && !type_follows) {
        // i still points at "not", because condition consumes the keyword itself and builds the
        // kNot node.
        q->condition = condition(i, stop, true);
        if (!q->condition) return nullptr;
        return q;
      }
      if (is_ident(i, stop, "not") || is_ident(i, stop, "only")) {
        q->qualifier = is_ident(i, stop, "not") ? MediaQuery::Qualifier::kNot : MediaQuery::Qualifier::kOnly;
        i = j;
        // Catches "only (color)": "only" needs a type after it, while "not" without one has
        // already returned above.
        if (i >= stop || l[i].kind != TokenKind::kIdent) {
          unexpected(i, stop);
          return nullptr;
        }
      }
      // Keywords cannot serve as media types here, so "not only" and "only layer" fail. A lone
      // "and" was accepted earlier.
      if (is_ident(i, stop, "and") || is_ident(i, stop, "or") || is_ident(i, stop, "not") ||
          is_ident(i, stop, "only") || is_ident(i, stop, "layer")) {
        unexpected(i, stop);
        return nullptr;
      }
      q->type = l[i].value;
      ++i;
      skip_ws(i, stop);
      if (i >= stop) return q;
      if (!is_ident(i, stop, "and")) {
        unexpected(i, stop);
        return nullptr;
      }
      // Saved for the relocation below. That step compares the full error message, so it depends
      // on the exact text describe_token gives for an "or" identifier.
      Position after_and = p.pos_of(l[i].end);
      ++i;
      skip_ws(i, stop);
      // "or" is barred only at this level: "screen and (color) or (hover)" fails, but "screen and
      // ((color) or (hover))" parses, since in_parens allows it again.
      q->condition = condition(i, stop, false);
      if (!q->condition) {
        // An "or" after "and": reported where the condition after "and" began.
        if (p.error().message == "Unexpected token Ident(\"or\")") p.relocate_error(after_and);
        return nullptr;
      }
      return q;
    }
    q->condition = condition(i, stop, true);
    if (!q->condition) return nullptr;
    return q;
  }

  // <media-condition> over [i, stop); the whole range must be used.
  MediaCondition* condition(uint32_t i, uint32_t stop, bool allow_or) {
    // in_parens adds one to depth for each nested pair of parentheses, so this test bounds the
    // mutual recursion between the two methods.
    if (p.too_deep(depth)) {
      p.fail_at("Overflowed the maximum nesting depth", pos_at(i));
      return nullptr;
    }
    Arena& a = p.arena();
    skip_ws(i, stop);
    if (is_ident(i, stop, "not")) {
      ++i;
      skip_ws(i, stop);
      MediaCondition* inner = in_parens(i, stop);
      if (!inner) return nullptr;
      skip_ws(i, stop);
      // "not" takes exactly one term. "not (color) and (hover)" stops here at "and" and has to be
      // written with inner parentheses.
      if (i < stop) {
        unexpected(i, stop);
        return nullptr;
      }
      MediaCondition* n = a.make<MediaCondition>();
      n->kind = MediaCondition::Kind::kNot;
      n->children.push_back(a, inner);
      return n;
    }
    MediaCondition* first = in_parens(i, stop);
    if (!first) return nullptr;
    skip_ws(i, stop);
    // A single term is returned as it is, without a group of one child around it.
    if (i >= stop) return first;
    MediaCondition* group = a.make<MediaCondition>();
    group->children.push_back(a, first);
    // The first joining word fixes the kind of the whole group. "(a) and (b) or (c)" then fails in
    // the loop at "or", as the two cannot be mixed without parentheses.
    bool is_and = is_ident(i, stop, "and");
    if (!is_and && !(allow_or && is_ident(i, stop, "or"))) {
      unexpected(i, stop);
      return nullptr;
    }
    group->kind = is_and ? MediaCondition::Kind::kAnd : MediaCondition::Kind::kOr;
    while (i < stop) {
      if (!is_ident(i, stop, is_and ? "and" : "or")) {
        unexpected(i, stop);
        return nullptr;
      }
      ++i;
      skip_ws(i, stop);
      MediaCondition* next = in_parens(i, stop);
      if (!next) return nullptr;
      group->children.push_back(a, next);
      skip_ws(i, stop);
    }
    return group;
  }

  // Reads one term at i and leaves i just past it, so callers can go on with whatever follows.
  MediaCondition* in_parens(uint32_t& i, uint32_t stop) {
    Arena& a = p.arena();
    if (i >= stop) {
      unexpected(i, stop);
      return nullptr;
    }
    const Token& t = l[i];
    if (t.kind == TokenKind::kFunction) {
      MediaCondition* g = a.make<MediaCondition>();
      g->kind = MediaCondition::Kind::kGeneral;
      uint32_t e = block_end(i);
      // The raw list points into the same tokens as l, from the function token to the end of its
      // block, so those tokens must outlive the condition.
      g->raw = TokenList{l.data + i, e - i};
      i = e;
      return g;
    }
    if (t.kind != TokenKind::kOpenParen) {
      unexpected(i, stop);
      return nullptr;
    }
    uint32_t e = block_end(i);
    // The range handed on leaves out both parentheses: from is the token after the opening one, to
    // is the closing one.
    uint32_t from = i + 1, to = e - 1;
    i = e;
    uint32_t k = from;
    skip_ws(k, to);
    if (k < to && (l[k].kind == TokenKind::kOpenParen || is_ident(k, to, "not"))) {
      // The nested parser shares the token list and its indices, so error positions stay right. It
      // has its own never flag, which must be merged back below or query_list would miss it.
      MediaParser sub{p, l, end_pos, depth + 1, start_pos, false};
      MediaCondition* inner = sub.condition(k, to, true);
      never = never || sub.never;
      return inner;
    }
    MediaCondition* f = feature(from, to);
    // Null without an error means the text is not a feature, and it is kept raw below; a recorded
    // error must pass through as null.
    if (f || p.failed()) return f;
    MediaCondition* g = a.make<MediaCondition>();
    g->kind = MediaCondition::Kind::kGeneral;
    // Puts the parentheses back: with "(" at index 4 and e at 9, from is 5 and the list holds 5
    // tokens, 4 to 8.
    g->raw = TokenList{l.data + from - 1, e - from + 1};
    return g;
  }

  // Comparison operator at i: "<", "<=", ">", ">=", "=". Advances i.
  MediaOp op_at(uint32_t& i, uint32_t stop) const {
    if (i >= stop || l[i].kind != TokenKind::kDelim) return MediaOp::kNone;
    uint32_t d = l[i].delim;
    // The "=" has to be the very next token. In "< =" the whitespace between them makes this a
    // plain "<", and the "=" is left to the value.
    bool eq = i + 1 < stop && l[i + 1].is_delim('=');
    if (d == '<') {
      i += eq ? 2 : 1;
      return eq ? MediaOp::kLe : MediaOp::kLt;
    }
    if (d == '>') {
      i += eq ? 2 : 1;
      return eq ? MediaOp::kGe : MediaOp::kGt;
    }
    if (d == '=') {
      i += 1;
      return MediaOp::kEq;
    }
    return MediaOp::kNone;
  }

  // Swaps the sides of a comparison, so "2px < width" can be stored name first as "width > 2px".
  // Equality reads the same both ways and is returned unchanged.
  static MediaOp flip(MediaOp o) {
    switch (o) {
      case MediaOp::kLt: return MediaOp::kGt;
      case MediaOp::kLe: return MediaOp::kGe;
      case MediaOp::kGt: return MediaOp::kLt;
      case MediaOp::kGe: return MediaOp::kLe;
      default: return o;
    }
  }

  TokenList trimmed(uint32_t from, uint32_t to) const {
    while (from < to && l[from].kind == TokenKind::kWhitespace) ++from;
    while (to > from && l[to - 1].kind == TokenKind::kWhitespace) --to;
    return TokenList{l.data + from, to - from};
  }

  static bool is_length_unit(std::string_view u) {
    for (std::string_view k : {"px", "em", "rem", "ex", "rex", "ch", "rch", "ic", "ric", "cap", "rcap", "lh", "rlh",
                               "vw", "vh", "vi", "vb", "vmin", "vmax", "svw", "svh", "lvw", "lvh", "dvw", "dvh",
                               "svi", "svb", "lvi", "lvb", "dvi", "dvb", "svmin", "svmax", "lvmin", "lvmax", "dvmin",
                               "dvmax", "cm", "mm", "q", "in", "pt", "pc", "cqw", "cqh", "cqi", "cqb", "cqmin",
                               "cqmax"}) {
      if (equals_ascii_ci(u, k)) return true;
    }
    return false;
  }

  // Values of the length and integer features are typed; other features
  // take whatever is written.
  static bool valid_value(std::string_view name, TokenList v) {
    std::string_view n = name;
    // "min-width" is checked as "width". The length test keeps a bare "min-" from becoming an
    // empty name.
    if (n.size() > 4 && (equals_ascii_ci(n.substr(0, 4), "min-") || equals_ascii_ci(n.substr(0, 4), "max-"))) {
      n = n.substr(4);
    }
    bool length = equals_ascii_ci(n, "width") || equals_ascii_ci(n, "height") || equals_ascii_ci(n, "device-width") ||
                  equals_ascii_ci(n, "device-height");
    bool integer = equals_ascii_ci(n, "color") || equals_ascii_ci(n, "color-index") || equals_ascii_ci(n, "monochrome");
    if (!length && !integer) return true;
    // A value of several tokens passes only if it starts with a function, since the arguments of
    // calc(1px + 2px) lie in the same flat list. An empty value fails.
    if (v.size != 1) return v.size > 0 && v[0].kind == TokenKind::kFunction;
    const Token& t = v[0];
    if (t.kind == TokenKind::kFunction) return true;
    if (length) {
      if (t.kind == TokenKind::kDimension) return is_length_unit(t.unit);
      // Zero is the only number valid without a unit: "width: 0" passes and "width: 5" does not.
      // In a range form, range_value has added the unit before this test.
      return t.kind == TokenKind::kNumber && t.number == 0;
    }
    return t.kind == TokenKind::kNumber && t.is_integer;
  }

  // A value in a range form ("width > 2px", "1px < width < 3px"). A unitless number counts
  // as pixels for a length feature, as in lightningcss, and is given the unit here, so that
  // the lowered plain form ("min-width: 2px") is valid too.
  bool range_value(std::string_view name, TokenList& v, uint32_t to) {
    std::string_view n = name;
    if (n.size() > 4 && (equals_ascii_ci(n.substr(0, 4), "min-") || equals_ascii_ci(n.substr(0, 4), "max-"))) {
      n = n.substr(4);
    }
    bool length = equals_ascii_ci(n, "width") || equals_ascii_ci(n, "height") || equals_ascii_ci(n, "device-width") ||
                  equals_ascii_ci(n, "device-height");
    if (length && v.size == 1 && v[0].kind == TokenKind::kNumber && v[0].number != 0) {
      // Works on a copy in the arena and points v at it, so the source tokens keep the number as
      // written. "width > 2" comes out as "width > 2px"; zero is left alone because it is valid as
      // it stands.
      Token* px = p.arena().make<Token>(v[0]);
      px->kind = TokenKind::kDimension;
      px->unit = "px";
      v = TokenList{px, 1};
    }
    if (valid_value(name, v)) return true;
    p.fail_at("Invalid media query", pos_at(to));
    return false;
  }

  // Only selects the error wording for a missing value: "(width:)" is an invalid media query,
  // while "(foo:)" is an unexpected colon.
  static bool is_typed(std::string_view name) {
    std::string_view n = name;
    if (n.size() > 4 && (equals_ascii_ci(n.substr(0, 4), "min-") || equals_ascii_ci(n.substr(0, 4), "max-"))) {
      n = n.substr(4);
    }
    for (std::string_view k : {"width", "height", "device-width", "device-height", "color", "color-index",
                               "monochrome", "aspect-ratio", "device-aspect-ratio", "resolution", "orientation",
                               "hover", "pointer", "any-hover", "any-pointer", "prefers-color-scheme",
                               "prefers-reduced-motion", "display-mode", "scan", "grid", "update",
                               "overflow-block", "overflow-inline", "color-gamut", "dynamic-range",
                               "forced-colors", "inverted-colors", "prefers-contrast", "scripting"}) {
      if (equals_ascii_ci(n, k)) return true;
    }
    return false;
  }

  // One value: a token, a function, or a ratio a / b.
  bool single_value(uint32_t from, uint32_t to) {
    uint32_t i = from;
    skip_ws(i, to);
    // Whitespace alone counts as success, so callers that need a value must test for an empty one
    // themselves.
    if (i >= to) return true;
    i = l[i].opens_block() ? block_end(i) : i + 1;
    uint32_t k = i;
    skip_ws(k, to);
    if (k < to && l[k].is_delim('/')) {
      ++k;
      skip_ws(k, to);
      if (k < to) k = l[k].opens_block() ? block_end(k) : k + 1;
      i = k;
      skip_ws(k, to);
    }
    if (k < to) {
      // A second value is left over, as the "2px" in "1px 2px".
      unexpected(k, to);
      return false;
    }
    return true;
  }

  // A media feature inside parentheses [from, to); null (without an error)
  // when the text is not one, so it is kept as general enclosed text.
  MediaCondition* feature(uint32_t from, uint32_t to) {
    Arena& a = p.arena();
    MediaCondition* c = a.make<MediaCondition>();
    c->kind = MediaCondition::Kind::kFeature;
    MediaFeature& f = c->feature;
    uint32_t i = from;
    skip_ws(i, to);
    if (i >= to) {
      // Empty parentheses are an error and are not kept as general text.
      unexpected(i, to);
      return nullptr;
    }
    if (l[i].kind == TokenKind::kIdent) {
      uint32_t j = i + 1;
      skip_ws(j, to);
      if (j >= to) {
        f.form = MediaFeature::Form::kBoolean;
        f.name = l[i].value;
        return c;
      }
      if (l[j].kind == TokenKind::kColon) {
        f.form = MediaFeature::Form::kPlain;
        f.name = l[i].value;
        f.value = trimmed(j + 1, to);
        if (f.value.empty()) {
          if (is_typed(f.name)) {
            p.fail_at("Invalid media query", p.pos_of(l[j].start));
          } else {
            p.fail_at("Unexpected token Colon", p.pos_of(l[j].start));
          }
          return nullptr;
        }
        if (!single_value(j + 1, to)) return nullptr;
        if (!valid_value(f.name, f.value)) {
          p.fail_at("Invalid media query", p.pos_of(l[j].start));
          return nullptr;
        }
        return c;
      }
      // Tries the operator on a copy, so that text such as "(foo bar)" can still fall through to
      // the value-first scan with i unchanged.
      uint32_t k = j;
      MediaOp o = op_at(k, to);
      if (o != MediaOp::kNone) {
        f.form = MediaFeature::Form::kRange;
        f.name = l[i].value;
        f.op = o;
        f.value = trimmed(k, to);
        if (f.value.empty()) {
          unexpected(to, to);
          return nullptr;
        }
        if (!single_value(k, to) || !range_value(f.name, f.value, to)) return nullptr;
        return c;
      }
    }
    // value op name [op value]
    uint32_t k = i;
    while (k < to && op_at(k, to) == MediaOp::kNone) {
      if (l[k].opens_block()) k = block_end(k);
      else ++k;
    }
    // Reached when no operator is found, and also when it is the last token, since op_at has then
    // moved k up to the end. No error is set, so in_parens keeps the text raw.
    if (k >= to) return nullptr;
    uint32_t op_start = k;
    // op_at advanced k past the operator; recompute from its start.
    uint32_t s = i;
    while (s < to) {
      uint32_t t = s;
      if (op_at(t, to) != MediaOp::kNone) break;
      s = l[s].opens_block() ? block_end(s) : s + 1;
    }
    (void)op_start;
    TokenList v1 = trimmed(i, s);
    // One value on each side, as after "name op": "(1px 2px < width)" would otherwise be
    // printed as "(width > 1px 2px)", which does not parse again.
    if (!v1.empty() && !single_value(i, s)) return nullptr;
    uint32_t q = s;
    MediaOp o1 = op_at(q, to);
    skip_ws(q, to);
    // Once an operator is found the text is held to be a range, so "(1px < 2px)" and "(< width)"
    // are errors and not general text.
    if (q >= to || l[q].kind != TokenKind::kIdent || v1.empty()) {
      unexpected(q, to);
      return nullptr;
    }
    std::string_view name = l[q].value;
    ++q;
    skip_ws(q, to);
    if (q >= to) {
      f.form = MediaFeature::Form::kRange;
      f.name = name;
      // The value was written first, while kRange stores name, operator, value: "(2px < width)"
      // becomes name "width", kGt, "2px".
      f.op = flip(o1);
      f.value = v1;
      if (!range_value(name, f.value, to)) return nullptr;
      return c;
    }
    uint32_t o2_at = q;
    MediaOp o2 = op_at(q, to);
    if (o2 == MediaOp::kNone) {
      unexpected(q, to);
      return nullptr;
    }
    bool up1 = o1 == MediaOp::kLt || o1 == MediaOp::kLe, up2 = o2 == MediaOp::kLt || o2 == MediaOp::kLe;
    // Both operators must point the same way: "1px < width < 3px" passes, while "1px < width >
    // 3px" and anything with "=" fail. The error lies just after the second operator.
    if (o1 == MediaOp::kEq || o2 == MediaOp::kEq || up1 != up2) {
      p.fail_at("Invalid media query", p.pos_of(l[q - 1].end));
      return nullptr;
    }
    (void)o2_at;
    f.form = MediaFeature::Form::kInterval;
    f.name = name;
    // Unlike in kRange, the operators are not flipped here. They read in source order: value, op,
    // name, op2, value2.
    f.op = o1;
    f.op2 = o2;
    f.value = v1;
    f.value2 = trimmed(q, to);
    if (!single_value(q, to) || !range_value(name, f.value, to)) return nullptr;
    if (f.value2.empty()) {
      // "(1px < width < )" is accepted as a query that matches nothing.
      never = true;
      return c;
    }
    if (!range_value(name, f.value2, to)) return nullptr;
    return c;
  }
};

bool Parser::parse_container_condition(TokenList tokens, Position end, uint32_t depth) {
  // Passes end as the start position too, so an error that before() reports for the first token
  // appears at the end of the list.
  MediaParser mp{*this, tokens, end, depth, end, false};
  // Only tells whether the tokens parse as one condition; the tree is not handed back. "or" is
  // allowed at the top level, and an empty list fails.
  return mp.condition(0, tokens.size, true) != nullptr;
}

MediaQueryList* Parser::parse_media_query_list(TokenList tokens, Position at, uint32_t depth, Position end) {
  MediaParser mp{*this, tokens, end, depth, at, false};
  MediaQueryList* l = mp.query_list();
  // Sets a general error only if none was recorded, so a more exact message and position from the
  // parser are kept.
  if (!l && !failed_) fail("Invalid media query", at);
  return l;
}

}  // namespace quarn::css
