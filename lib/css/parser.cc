/*
 * Turns stylesheet text into a tree of rules held in an arena, checking syntax on the way. parse()
 * copies the text, then parse_stylesheet() hands each item to parse_at_rule() or
 * parse_qualified_rule(), which check a prelude and recurse through parse_block_body() and
 * parse_body_items(). They share one tokenizer, scratch token buffers and one error slot. So
 * preludes are copied out before a body is read, and code that recovers has to clear failed_, or
 * the next error is ignored. The saw_ flags remember what came earlier and decide whether @import
 * and @namespace may still appear.
 */
#include "lib/css/parser.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "lib/base/utf8.h"
#include "lib/css/parser_internal.h"

namespace quarn::css {

// A message without a location goes out bare. Otherwise the stored numbers are printed as they
// are, lines counting from 0 and columns from 1, so an error at the first character ends in
// ":0:1".
std::string Error::describe() const {
  if (!has_location) return message;
  return message + " at " + filename + ":" + std::to_string(location.line) + ":" + std::to_string(location.column);
}

bool Parser::unexpected_token(const Token& t) { return fail("Unexpected token " + describe_token(t), pos_of(t.start)); }

// The texts end up in error messages; the value goes between the quotes as it is, with no
// escaping.
std::string describe_token(const Token& t) {
  std::string s;
  auto quoted = [&](const char* kind, std::string_view v) {
    s = kind;
    s += "(\"";
    s += v;
    s += "\")";
  };
  switch (t.kind) {
    case TokenKind::kIdent: quoted("Ident", t.value); break;
    case TokenKind::kFunction: quoted("Function", t.value); break;
    case TokenKind::kAtKeyword: quoted("AtKeyword", t.value); break;
    case TokenKind::kHash: quoted(t.hash_is_id ? "IDHash" : "Hash", t.value); break;
    case TokenKind::kString: quoted("QuotedString", t.value); break;
    case TokenKind::kBadString: quoted("BadString", t.value); break;
    case TokenKind::kUrl: quoted("UnquotedUrl", t.value); break;
    case TokenKind::kBadUrl: quoted("BadUrl", t.value); break;
    case TokenKind::kDelim: {
      // The code point itself: its serialized form may add an escape.
      s = "Delim('";
      base::append_utf8(s, t.delim);
      s += "')";
      break;
    }
    case TokenKind::kNumber:
    case TokenKind::kPercentage:
    case TokenKind::kDimension: {
      // For 50% the value part is 50 / 100, while int_value is taken from the unscaled number and
      // reads Some(50).
      s = t.kind == TokenKind::kNumber ? "Number" : t.kind == TokenKind::kPercentage ? "Percentage" : "Dimension";
      s += " { has_sign: ";
      s += t.has_sign ? "true" : "false";
      s += ", value: ";
      std::string v;
      serialize_number(t.kind == TokenKind::kPercentage ? t.number / 100 : t.number, false, false, v);
      s += v;
      s += ", int_value: ";
      if (t.is_integer) {
        // The integer value saturates at 32 bits, as lightningcss reports it.
        double v = std::clamp(t.number, -2147483648.0, 2147483647.0);
        // A number such as 3000000000 prints as Some(2147483647). Clamping also keeps the cast
        // defined, as a double beyond the range of long long has no valid conversion.
        s += "Some(" + std::to_string(static_cast<long long>(v)) + ")";
      } else {
        s += "None";
      }
      if (t.kind == TokenKind::kDimension) {
        s += ", unit: \"";
        s += t.unit;
        s += "\"";
      }
      s += " }";
      break;
    }
    case TokenKind::kWhitespace: quoted("WhiteSpace", t.value); break;
    case TokenKind::kComment: quoted("Comment", t.value); break;
    case TokenKind::kCDO: s = "CDO"; break;
    case TokenKind::kCDC: s = "CDC"; break;
    case TokenKind::kColon: s = "Colon"; break;
    case TokenKind::kSemicolon: s = "Semicolon"; break;
    case TokenKind::kComma: s = "Comma"; break;
    case TokenKind::kIncludeMatch: s = "IncludeMatch"; break;
    case TokenKind::kDashMatch: s = "DashMatch"; break;
    case TokenKind::kPrefixMatch: s = "PrefixMatch"; break;
    case TokenKind::kSuffixMatch: s = "SuffixMatch"; break;
    case TokenKind::kSubstringMatch: s = "SubstringMatch"; break;
    case TokenKind::kOpenSquare: s = "SquareBracketBlock"; break;
    case TokenKind::kCloseSquare: s = "CloseSquareBracket"; break;
    case TokenKind::kOpenParen: s = "ParenthesisBlock"; break;
    case TokenKind::kCloseParen: s = "CloseParenthesis"; break;
    case TokenKind::kOpenCurly: s = "CurlyBracketBlock"; break;
    case TokenKind::kCloseCurly: s = "CloseCurlyBracket"; break;
  }
  return s;
}

namespace {

// Vendor prefix stripped, for at-rules that exist in prefixed forms.
std::string_view unprefixed(std::string_view name) {
  for (std::string_view p : {"-webkit-", "-moz-", "-o-", "-ms-"}) {
    // A name that is nothing but a prefix stays as it is, because the rest would be empty;
    // "-webkit-keyframes" gives "keyframes".
    if (name.size() > p.size() && equals_ascii_ci(name.substr(0, p.size()), p)) return name.substr(p.size());
  }
  return name;
}

bool is_page_margin_name(std::string_view n) {
  static constexpr std::string_view kNames[] = {
      "top-left-corner", "top-left", "top-center", "top-right", "top-right-corner",
      "bottom-left-corner", "bottom-left", "bottom-center", "bottom-right", "bottom-right-corner",
      "left-top", "left-middle", "left-bottom", "right-top", "right-middle", "right-bottom"};
  for (auto k : kNames) {
    if (equals_ascii_ci(n, k)) return true;
  }
  return false;
}

bool is_font_feature_block(std::string_view n) {
  static constexpr std::string_view kNames[] = {"swash", "annotation", "ornaments", "stylistic", "styleset",
                                                "character-variant", "historical-forms"};
  for (auto k : kNames) {
    if (equals_ascii_ci(n, k)) return true;
  }
  return false;
}

}  // namespace

// ---- Parser ----

Parser::Parser(std::string_view text, Arena& arena, const ParseOptions& options)
    : tz_(text, arena), arena_(arena), options_(options) {}

// Turns a byte column into a UTF-16 one. Lines count from 0 and columns from 1 on both sides. With
// an accented letter of 2 bytes and an emoji of 4 bytes before it, a character at byte column 7
// comes after 1 + 2 units, so its column is 4.
Position utf16_location(std::string_view text, Position at) {
  // Find where line `at.line` starts; LF, CR, FF and CR LF end lines.
  size_t i = 0;
  uint32_t line = 0;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") {
    if (at.line == 0) {
      // The byte order mark counts as one code unit.
      Position p = utf16_location(text.substr(3), at.column > 3 ? Position{0, at.column - 3} : Position{0, 1});
      p.column += 1;
      return p;
    }
  }
  while (line < at.line && i < text.size()) {
    char c = text[i++];
    if (c == '\n' || c == '\f') {
      ++line;
    } else if (c == '\r') {
      if (i < text.size() && text[i] == '\n') ++i;
      ++line;
    }
  }
  size_t end = i + (at.column - 1);
  // A location past the end of the text is pulled back to the end.
  if (end > text.size()) end = text.size();
  uint32_t units = 0;
  for (size_t k = i; k < end; ++k) {
    unsigned char c = static_cast<unsigned char>(text[k]);
    if ((c & 0xC0) == 0x80) continue;  // continuation byte
    units += c >= 0xF0 ? 2 : 1;        // four-byte sequences are surrogate pairs
  }
  return Position{at.line, units + 1};
}

// Records the first error and ignores later ones until a caller that recovers clears failed_.
// Returns false either way, so callers can write `return fail(...)`.
bool Parser::fail(std::string message, Position at) {
  if (failed_) return false;
  failed_ = true;
  error_.message = std::move(message);
  error_.has_location = true;
  // Error columns count UTF-16 code units, as JavaScript tools report them.
  error_.location = utf16_location(tz_.input(), at);
  // The byte position is kept beside the converted one because parse_declaration() hands it out
  // and it may come back through fail(), which would otherwise convert it twice.
  error_byte_at_ = at;
  error_.filename = std::string(options_.filename);
  return false;
}

// The text of this message works as a signal: parse_qualified_rule() and parse_body_items()
// compare against it to tell this error from those they recover from. Change it in all these
// places together.
bool Parser::fail_depth(Position at) { return fail("Overflowed the maximum nesting depth", at); }

// Copies the tokens from index `from` on into the arena, so the result outlives the scratch
// buffer. `from` must not exceed the size, as the difference is unsigned. Nothing left gives a
// default, empty list.
TokenList Parser::to_list(const std::vector<Token>& v, size_t from) {
  TokenList l;
  size_t n = v.size() - from;
  if (n == 0) return l;
  Token* p = arena_.allocate_array<Token>(n);
  std::memcpy(static_cast<void*>(p), v.data() + from, n * sizeof(Token));
  l.data = p;
  l.size = static_cast<uint32_t>(n);
  return l;
}

// The loop over a block's tokens ends without handing over its closer, so one is made here from
// the opener, carrying the place where the tokenizer stopped.
Token Parser::closer_token(TokenKind opener) {
  Token c;
  c.kind = closer_of(opener);
  c.start = tz_.last_start_offset();
  c.end = tz_.offset();
  return c;
}

// Appends the inside of the block just returned by the tokenizer, and a closer.
bool Parser::collect_block(const Token& opener, std::vector<Token>& out, uint32_t depth, bool value) {
  // Values have a fixed limit and preludes the one from the options; stack_ can end the recursion
  // earlier.
  if ((value ? depth > kMaxValueDepth : depth >= options_.max_depth) || stack_.exhausted()) {
    return fail_depth(value ? pos_of(opener.end) : pos_of(opener.start));
  }
  // The caller has pushed `opener` itself; this adds the inside and one closer, whatever ended the
  // loop, so that blocks in the collected list stay balanced. The loop runs inside the entered
  // block, and leave_block() goes back to the level around it. On failure the function returns
  // with the block still entered.
  tz_.enter_block();
  Token t;
  while (tz_.next(t)) {
    if (t.kind == TokenKind::kComment) continue;
    // Both checks leave their error in the parser when they refuse a token.
    if (value ? !value_token_ok(t) : !prelude_token_ok(t)) return false;
    out.push_back(t);
    if (t.opens_block() && !collect_block(t, out, depth + 1, value)) return false;
  }
  out.push_back(closer_token(opener.kind));
  tz_.leave_block();
  return true;
}

// Reads the tokens of the current level up to a "{" (returned in `stop`, not
// entered), a ";" (consumed) or the end of the level.
Parser::Stop Parser::collect_prelude(std::vector<Token>& out, bool stop_at_semicolon, Token& stop, uint32_t depth) {
  // Comments are dropped here, and a block in the prelude is taken whole, so a "{" inside
  // parentheses does not end it.
  Token t;
  while (tz_.next(t)) {
    if (t.kind == TokenKind::kComment) continue;
    if (t.kind == TokenKind::kOpenCurly) {
      stop = t;
      return Stop::kBlock;
    }
    if (stop_at_semicolon && t.kind == TokenKind::kSemicolon) {
      stop = t;
      return Stop::kSemicolon;
    }
    if (!prelude_token_ok(t)) return Stop::kError;
    out.push_back(t);
    if (t.opens_block() && !collect_block(t, out, depth + 1)) return Stop::kError;
  }
  // With no stopping token to return, `stop` gets the position of the end so that callers can
  // still point at it.
  stop = Token{};
  stop.start = tz_.last_start_offset();
  stop.end = tz_.offset();
  return Stop::kEnd;
}

// Drops whitespace at both ends of the part from `from` on; whitespace between tokens stays. The
// back goes first, so a list of nothing else is empty before the front is looked at.
static void trim(std::vector<Token>& v, size_t from) {
  while (v.size() > from && v.back().kind == TokenKind::kWhitespace) v.pop_back();
  size_t k = from;
  while (k < v.size() && v[k].kind == TokenKind::kWhitespace) ++k;
  if (k > from) v.erase(v.begin() + static_cast<long>(from), v.begin() + static_cast<long>(k));
}

// ---- stylesheet ----

bool Parser::parse_stylesheet(Stylesheet& sheet) {
  Token t;
  bool leading = true;
  RuleList top{&sheet.rules};
  while (tz_.next(t)) {
    switch (t.kind) {
      case TokenKind::kWhitespace:
      case TokenKind::kCDO:
      case TokenKind::kCDC:
        continue;
      case TokenKind::kComment:
        if (leading && !t.value.empty() && t.value[0] == '!') {
          sheet.leading_comments.push_back(arena_, t.value);
        } else {
          leading = false;
        }
        continue;
      default:
        break;
    }
    leading = false;
    if (t.kind == TokenKind::kAtKeyword) {
      if (!parse_at_rule(t, top, Context::kTopLevel, 0)) return false;
    } else {
      if (!parse_qualified_rule(t, top, Context::kTopLevel, 0)) return false;
    }
  }
  return !failed_;
}

void Parser::add_rule(RuleList& list, Rule* r) { list.rules->push_back(arena_, r); }

// A style rule (or a keyframe rule inside @keyframes). `first` is its first token.
bool Parser::parse_qualified_rule(const Token& first, RuleList& list, Context ctx, uint32_t depth) {
  // The shared buffer is copied into the arena before the body is parsed.
  std::vector<Token>& prelude = prelude_buf_;
  prelude.clear();
  Token stop;
  Stop s = Stop::kBlock;
  // An opening brace as first token means an empty prelude, with the block right behind it.
  if (first.kind == TokenKind::kOpenCurly) {
    stop = first;
  } else {
    prelude.push_back(first);
    if (first.opens_block() && !collect_block(first, prelude, depth + 1)) return false;
    // Nested rules end at ";" as well: "a;" inside a block is not a rule.
    s = collect_prelude(prelude, ctx == Context::kStyle, stop, depth);
  }
  if (s == Stop::kError) return false;
  if (s == Stop::kSemicolon) return fail("Unexpected token Semicolon", pos_of(stop.start));
  if (s != Stop::kBlock) return fail("Unexpected end of input", pos_of(stop.start));
  trim(prelude, 0);
  Rule* r = arena_.make<Rule>();
  r->loc = pos_of(first.start);
  r->has_block = true;
  if (ctx == Context::kKeyframes) {
    r->kind = RuleKind::kKeyframe;
    r->prelude = to_list(prelude, 0);
    // A keyframe whose block does not read is dropped whole, as CSS engines drop it.
    Tokenizer::State at_block = tz_.save();
    if (!parse_block_body(stop, r, BodyKind::kDeclarations, depth + 1)) {
      // A failed body is rewound to the "{" and skipped as plain tokens, so the keyframes behind
      // it still parse. The depth error is passed on instead. failed_ has to be cleared first, or
      // the next fail() would be ignored.
      if (error_.message == "Overflowed the maximum nesting depth") return false;
      failed_ = false;
      tz_.restore(at_block);
      std::vector<Token> sink;
      return collect_block(stop, sink, depth + 1);
    }
    // A block that reads under a bad selector is dropped as well, without an error.
    if (valid_keyframe_selector(r->prelude)) add_rule(list, r);
    return true;
  }
  r->kind = RuleKind::kStyle;
  TokenList pl = to_list(prelude, 0);
  bool nested = ctx == Context::kStyle || ctx == Context::kNestedGroup;
  r->selectors = parse_selectors(pl, pos_of(stop.start), nested, depth + 1);
  if (!r->selectors) return false;
  if (!parse_block_body(stop, r, BodyKind::kStyle, depth + 1)) return false;
  saw_rule_ = true;
  add_rule(list, r);
  return true;
}

// Expects an item and a comma in turn. An empty list or a trailing comma ends while an item is
// still expected and is refused: `from, 50%` passes, `from,` does not.
bool Parser::valid_keyframe_selector(TokenList l) {
  bool expect_item = true;
  for (const Token& t : l) {
    if (t.kind == TokenKind::kWhitespace) continue;
    if (expect_item) {
      if (t.kind == TokenKind::kPercentage) {
      } else if (t.kind == TokenKind::kIdent && (equals_ascii_ci(t.value, "from") || equals_ascii_ci(t.value, "to"))) {
      } else {
        return false;
      }
      expect_item = false;
    } else {
      if (t.kind != TokenKind::kComma) return false;
      expect_item = true;
    }
  }
  return !expect_item;
}

// Reads a declaration whose name token was just read. On failure (returning
// false) the error is in `error` and nothing is recorded in the parser.
bool Parser::parse_declaration(const Token& name, Declaration& d, std::string& error, Position& error_at,
                               uint32_t depth) {
  (void)depth;  // value blocks have their own limit
  d.name = name.value;
  d.loc = pos_of(name.start);
  d.custom = name.value.size() >= 2 && name.value[0] == '-' && name.value[1] == '-';
  Token t;
  bool colon = false, more = false, spaced = false;
  // `more` tells afterwards whether a token ended the loop or the input did, and `spaced` whether
  // something stood between the name and that token; the error text and place depend on both.
  while ((more = tz_.next(t))) {
    if (t.kind == TokenKind::kWhitespace || t.kind == TokenKind::kComment) {
      spaced = true;
      continue;
    }
    if (t.kind == TokenKind::kColon) {
      colon = true;
      // Points right behind the colon, before whitespace, where errors about the value as a whole
      // are reported.
      d.value_loc = pos_of(t.end);
    }
    break;
  }
  if (!colon) {
    if (!more) {
      error = "Unexpected end of input";
      error_at = tz_.last_start();
    } else if (t.kind == TokenKind::kSemicolon) {
      // The declaration ends at ";": what ran out is its input.
      error = "Unexpected end of input";
      error_at = pos_of(t.start);
    } else {
      // Where the name ended: the whitespace before the token, if any.
      error = "Unexpected token " + describe_token(t);
      error_at = spaced ? pos_of(name.end) : pos_of(t.start);
    }
    return false;
  }
  // One buffer for every declaration: values hold no rules, so no recursion.
  std::vector<Token>& v = value_buf_;
  v.clear();
  bool ended_by_semicolon = false;
  while (tz_.next(t)) {
    if (t.kind == TokenKind::kSemicolon) {
      ended_by_semicolon = true;
      break;
    }
    if (t.kind == TokenKind::kComment) continue;
    // Leading whitespace is no part of the value: left out here rather than erased later.
    if (t.kind == TokenKind::kWhitespace && v.empty()) continue;
    if (!value_token_ok(t)) {
      // The error moves from the parser to the caller and failed_ is cleared, because the caller
      // may read the same tokens again as a nested rule. The byte position is used, since fail()
      // will convert it.
      error = error_.message;
      error_at = error_byte_at_;
      failed_ = false;
      // A malformed var() before the bad token is met first.
      references_ok(v, error, error_at, true);
      return false;
    }
    // This is what sends `a:hover { ... }` back to be read as a rule: up to the brace it looks
    // like a declaration. Custom properties may hold a block.
    if (t.kind == TokenKind::kOpenCurly && !d.custom) {
      error = "Unexpected token CurlyBracketBlock";
      error_at = pos_of(t.start);
      references_ok(v, error, error_at, true);
      return false;
    }
    v.push_back(t);
    if (t.opens_block()) {
      bool ok = collect_block(t, v, 1, true);
      if (!ok) {
        error = error_.message;
        error_at = error_byte_at_;
        failed_ = false;
        references_ok(v, error, error_at, true);
        return false;
      }
    }
  }
  (void)ended_by_semicolon;
  // Custom properties keep trailing whitespace: it is part of their value.
  if (d.custom) {
    size_t k = 0;
    while (k < v.size() && v[k].kind == TokenKind::kWhitespace) ++k;
    v.erase(v.begin(), v.begin() + static_cast<long>(k));
  } else {
    trim(v, 0);
  }
  // A "!" at the top of the value must begin the closing "!important": after
  // it only whitespace may follow. Custom properties are no exception.
  {
    uint32_t level = 0;
    for (size_t i = 0; i < v.size(); ++i) {
      const Token& x = v[i];
      if (x.opens_block()) ++level;
      if (x.kind == TokenKind::kCloseParen || x.kind == TokenKind::kCloseSquare || x.kind == TokenKind::kCloseCurly) {
        if (level) --level;
      }
      if (level != 0 || !x.is_delim('!')) continue;
      size_t k = i + 1;
      while (k < v.size() && v[k].kind == TokenKind::kWhitespace) ++k;
      if (k >= v.size() || v[k].kind != TokenKind::kIdent || !equals_ascii_ci(v[k].value, "important")) {
        error = "Unexpected token Delim('!')";
        error_at = pos_of(x.start);
        return false;
      }
      size_t m = k + 1;
      while (m < v.size() && v[m].kind == TokenKind::kWhitespace) ++m;
      if (m < v.size()) {
        // Reported where the whitespace after "important" starts.
        error = "Unexpected token " + describe_token(v[m]);
        error_at = m > k + 1 ? pos_of(v[k + 1].start) : pos_of(v[m].start);
        return false;
      }
      d.important = true;
      // For `red !important`, cutting at the "!" leaves `red ` and the second trim removes the
      // space. This holds for custom properties as well, which otherwise keep it.
      v.resize(i);
      trim(v, 0);
      break;
    }
  }
  if (!references_ok(v, error, error_at)) return false;
  // The value leaves the shared buffer here; the next declaration clears it.
  d.value = to_list(v, 0);
  return true;
}

// var(<custom-property-name> [, <fallback>]?) and env(<ident> <integer>* [, <fallback>]?):
// anything else in their first part makes the declaration invalid. The error
// stands where the offending token's leading whitespace starts.
bool Parser::references_ok(const std::vector<Token>& v, std::string& error, Position& error_at, bool partial) {
  // With `partial` the value was cut off by another error: running out of tokens is then no fault,
  // and true leaves the caller's error in place. A fault met earlier overwrites it.
  const size_t n = v.size();
  auto skip_ws = [&](size_t j) {
    while (j < n && v[j].kind == TokenKind::kWhitespace) ++j;
    return j;
  };
  auto fail_at = [&](size_t j, size_t from) {
    // The closing parenthesis ends the function's input, so it is described as the end and not as
    // a token.
    bool closer = j >= n || v[j].kind == TokenKind::kCloseParen;
    error = closer ? "Unexpected end of input" : "Unexpected token " + describe_token(v[j]);
    if (j >= n) error_at = pos_of(v[n - 1].end);
    else if (j > from && v[j - 1].kind == TokenKind::kWhitespace && !closer) error_at = pos_of(v[j - 1].start);
    else error_at = pos_of(v[j].start);
    return false;
  };
  // `i` moves one token at a time and does not jump over arguments, so a var() in the fallback of
  // another is checked too.
  for (size_t i = 0; i < n; ++i) {
    if (v[i].kind != TokenKind::kFunction) continue;
    if (v[i].value == "url") {
      // url("...") holds the string and nothing else.
      size_t j = skip_ws(i + 1);
      if (j >= n) {
        if (partial) return true;
        continue;
      }
      if (v[j].kind == TokenKind::kCloseParen) continue;
      if (v[j].kind != TokenKind::kString) return fail_at(j, i + 1);
      size_t m = skip_ws(j + 1);
      if (m >= n && partial) return true;
      if (m < n && v[m].kind == TokenKind::kCloseParen) continue;
      return fail_at(m, j + 1);
    }
    bool is_var = v[i].value == "var", is_env = v[i].value == "env";
    if (!is_var && !is_env) continue;
    size_t j = skip_ws(i + 1);
    // In a value cut short by a bad token, what comes next is that token's error.
    if (j >= n && partial) return true;
    if (j >= n || v[j].kind != TokenKind::kIdent) return fail_at(j, i + 1);
    if (is_var && !(v[j].value.size() >= 2 && v[j].value[0] == '-' && v[j].value[1] == '-')) return fail_at(j, i + 1);
    // An env() name is a custom identifier: never a CSS-wide keyword.
    if (is_env && is_wide_keyword(v[j].value)) return fail_at(j, i + 1);
    // In `env(x 0 1, 4px)` the two integers are stepped over and the comma ends the check; the
    // fallback is free. For var() the loop accepts no integer.
    for (size_t k = j + 1;;) {
      size_t m = skip_ws(k);
      if (m >= n && partial) return true;
      if (m >= n || v[m].kind == TokenKind::kCloseParen || v[m].kind == TokenKind::kComma) break;
      if (is_env && v[m].kind == TokenKind::kNumber && v[m].is_integer) {
        k = m + 1;
        continue;
      }
      return fail_at(m, k);
    }
  }
  return true;
}

// Body of a block whose "{" was just returned by the tokenizer.
bool Parser::parse_block_body(const Token& open, Rule* r, BodyKind kind, uint32_t depth) {
  // The depth is checked before the block is entered. leave_block() runs after success alone; the
  // keyframe code, which recovers from a failed body, goes back to a saved tokenizer state.
  if (too_deep(depth)) return fail_depth(pos_of(open.start));
  tz_.enter_block();
  bool ok = parse_body_items(r, kind, depth);
  if (ok) tz_.leave_block();
  return ok;
}

// `kind` decides what the block may hold and how faults are met: kRules takes rules alone, kStyle
// takes declarations and nested rules, kLenientDeclarations and kKeyframes drop what does not
// read, and the rest fail on the first bad item.
bool Parser::parse_body_items(Rule* r, BodyKind kind, uint32_t depth) {
  RuleList rules{&r->rules};
  Token t;
  // Declarations after a nested rule go into a rule of their own, keeping order.
  Rule* trailing = nullptr;
  auto push_decl = [&](const Declaration& d) {
    // In `a: 1; b {} c: 2; d: 3`, `a` goes to the rule itself, then `c` and `d` share one rule
    // placed after `b`. Other bodies keep their declarations in the rule's own list.
    if (kind == BodyKind::kStyle && !r->rules.empty()) {
      if (!trailing) {
        trailing = arena_.make<Rule>();
        trailing->kind = RuleKind::kNestedDeclarations;
        trailing->loc = d.loc;
        r->rules.push_back(arena_, trailing);
      }
      trailing->declarations.push_back(arena_, d);
    } else {
      r->declarations.push_back(arena_, d);
    }
  };
  while (tz_.next(t)) {
    switch (t.kind) {
      case TokenKind::kWhitespace:
      case TokenKind::kComment:
      case TokenKind::kSemicolon:
        continue;
      default:
        break;
    }
    if (kind == BodyKind::kRules) {
      if (t.kind == TokenKind::kAtKeyword) {
        if (!parse_at_rule(t, rules, Context::kGroup, depth)) return false;
      } else if (t.kind == TokenKind::kCDO || t.kind == TokenKind::kCDC) {
        continue;
      } else {
        if (!parse_qualified_rule(t, rules, Context::kGroup, depth)) return false;
      }
      continue;
    }
    // A lenient list drops what does not read as a declaration, up to the next ";".
    if (kind == BodyKind::kLenientDeclarations && t.kind != TokenKind::kIdent) {
      if (!skip_bad_item(t, depth)) return false;
      continue;
    }
    if (kind == BodyKind::kKeyframes) {
      // A keyframes list drops what does not read: at-rules, and keyframes
      // whose selector never reaches a block.
      if (t.kind == TokenKind::kAtKeyword) {
        if (!skip_bad_item(t, depth)) return false;
        continue;
      }
      if (!parse_qualified_rule(t, rules, Context::kKeyframes, depth)) {
        // Other errors are forgotten and the loop goes on with the next item; the depth error has
        // to reach the caller.
        if (error_.message == "Overflowed the maximum nesting depth") return false;
        failed_ = false;
      }
      continue;
    }
    if (t.kind == TokenKind::kAtKeyword) {
      // Ends the run, so that a declaration after the at-rule opens a new one behind it.
      trailing = nullptr;
      Context c = kind == BodyKind::kStyle       ? Context::kStyle
                  : kind == BodyKind::kPage      ? Context::kPage
                  : kind == BodyKind::kFontFeatureValues ? Context::kFontFeatureValues
                                                  : Context::kDeclarations;
      if (!parse_at_rule(t, rules, c, depth)) return false;
      continue;
    }
    if (t.kind == TokenKind::kIdent) {
      // This is the state right after the name. `t` still holds the name, so after a restore the
      // same token can start a rule.
      Tokenizer::State saved = tz_.save();
      Declaration d;
      std::string derr;
      Position dat;
      if (parse_declaration(t, d, derr, dat, depth)) {
        push_decl(d);
        continue;
      }
      if (failed_) return false;
      if (kind == BodyKind::kLenientDeclarations) {
        tz_.restore(saved);
        if (!skip_bad_item(t, depth)) return false;
        continue;
      }
      // In a body without nested rules there is no second reading to try, so the declaration's
      // error stands.
      if (kind != BodyKind::kStyle) return fail(derr, dat);
      tz_.restore(saved);
      size_t before = r->rules.size();
      if (!parse_qualified_rule(t, rules, Context::kStyle, depth)) {
        // Neither a declaration nor a rule: the declaration's error is the one to report.
        failed_ = false;
        return fail(derr, dat);
      }
      if (r->rules.size() > before) trailing = nullptr;
      continue;
    }
    if (kind != BodyKind::kStyle) {
      return fail("Unexpected token " + describe_token(t), pos_of(t.start));
    }
    // Selectors that do not start with a name, such as `.a` or `&`, are read as rules at once.
    if (!parse_qualified_rule(t, rules, Context::kStyle, depth)) return false;
    trailing = nullptr;
  }
  return true;
}

// A closer that closes nothing (`(a])`) is an error in conditions and in
// unknown at-rules; forgiving selector lists take it as a token.
// @supports reports where the token ends, the others where it starts.
bool Parser::no_stray_closer(TokenList l, bool report_end) {
  // Works as a stack of the closers still due, each kind stored as one char. In `(a])` the `]`
  // meets a `)` on top and fails. A list that ends with closers due is accepted.
  std::string expected;
  for (uint32_t i = 0; i < l.size; ++i) {
    const Token& t = l[i];
    if (t.opens_block()) {
      expected.push_back(static_cast<char>(closer_of(t.kind)));
    } else if (t.kind == TokenKind::kCloseParen || t.kind == TokenKind::kCloseSquare ||
               t.kind == TokenKind::kCloseCurly) {
      if (expected.empty() || static_cast<char>(t.kind) != expected.back()) {
        return fail("Unexpected token " + describe_token(t), report_end ? pos_of(t.end) : pos_of(t.start));
      }
      expected.pop_back();
    }
  }
  return true;
}

// Skips an item of a declaration list that does not read, from `first` to
// the next ";" of the block (blocks in it whole); an at-rule ends at its block.
bool Parser::skip_bad_item(const Token& first, uint32_t depth) {
  // The loop starts with `first`, which the tokenizer has already handed over, so a block that
  // opens there is skipped whole too. Running out of tokens also ends the item. An item that is
  // not an at-rule goes on past a `{}` until the ";".
  std::vector<Token> sink;
  bool at_rule = first.kind == TokenKind::kAtKeyword;
  Token t = first;
  for (bool more = true; more; more = tz_.next(t)) {
    if (t.kind == TokenKind::kSemicolon) return true;
    if (t.opens_block()) {
      sink.clear();
      if (!collect_block(t, sink, depth + 1)) return false;
      if (at_rule && t.kind == TokenKind::kOpenCurly) return true;
    }
  }
  return true;
}

// ---- at-rules ----

bool Parser::parse_at_rule(const Token& kw, RuleList& list, Context ctx, uint32_t depth) {
  // Collects the prelude up to "{" or ";", then tries the names in turn. A matching branch sets
  // the rule's kind and checks the prelude before the body. done() comes last, so a rule that
  // fails does not join the list.
  std::string_view name = kw.value;
  std::vector<Token>& prelude = prelude_buf_;
  prelude.clear();
  Token stop;
  Stop s = collect_prelude(prelude, true, stop, depth);
  if (s == Stop::kError) return false;
  trim(prelude, 0);
  Rule* r = arena_.make<Rule>();
  r->name = name;
  r->loc = pos_of(kw.start);
  // The body will overwrite the shared buffer, so later code reads this arena copy, also seen as
  // `pl`.
  r->prelude = to_list(prelude, 0);
  r->has_block = s == Stop::kBlock;
  // Right behind the keyword, in front of the whitespace the prelude was trimmed of.
  Position prelude_at = pos_of(kw.end);
  bool in_style = ctx == Context::kStyle;
  // Inside a style rule a group may hold declarations as well as rules; elsewhere it holds rules.
  BodyKind group_body = in_style ? BodyKind::kStyle : BodyKind::kRules;
  TokenList pl = r->prelude;

  auto need_block = [&]() -> bool {
    if (s == Stop::kBlock) return true;
    // The message names a semicolon in both cases, also when the prelude ran into the end of its
    // level; the place alone differs.
    return fail("Unexpected token Semicolon", s == Stop::kSemicolon ? pos_of(stop.end) : pos_of(stop.start));
  };
  // Errors about prelude token i are reported before the whitespace in front of it.
  auto before = [&](uint32_t i) -> Position {
    // In `a b` the tokens are `a`, a space and `b`; an error about `b` points at the space, right
    // after `a`. For the first token it is the end of the keyword.
    if (i == 0) return prelude_at;
    const Token& p = pl[i - 1];
    return p.kind == TokenKind::kWhitespace ? pos_of(p.start) : pos_of(pl[i].start);
  };
  auto unexpected = [&](uint32_t i) -> bool {
    if (i >= pl.size) return fail("Unexpected end of input", pos_of(stop.start));
    return fail("Unexpected token " + describe_token(pl[i]), before(i));
  };
  auto no_prelude = [&]() -> bool { return pl.empty() || unexpected(0); };
  // Needs `stop` to be a "{", so need_block() or a test of `s` has to come before it.
  auto body = [&](BodyKind k) -> bool { return parse_block_body(stop, r, k, depth + 1); };
  auto done = [&](bool counts_as_rule) {
    // saw_rule_ closes the stretch of the sheet where @import and @namespace may stand; statements
    // that may come before them pass false.
    if (counts_as_rule) saw_rule_ = true;
    add_rule(list, r);
    return true;
  };
  // Only the keyframes tests use the stripped name, so `@-webkit-media` is an unknown rule.
  std::string_view base = unprefixed(name);

  // Inside a style rule only conditional group rules (and unknown ones) may appear.
  if (in_style || ctx == Context::kDeclarations || ctx == Context::kPage || ctx == Context::kFontFeatureValues) {
    if (ctx == Context::kPage && is_page_margin_name(name)) {
      r->kind = RuleKind::kPageMargin;
      if (!need_block() || !no_prelude() || !body(BodyKind::kDeclarations)) return false;
      return done(false);
    }
    if (ctx == Context::kFontFeatureValues && is_font_feature_block(name)) {
      r->kind = RuleKind::kFontFeatureValuesBlock;
      if (!need_block() || !no_prelude() || !body(BodyKind::kDeclarations)) return false;
      for (const Declaration& d : r->declarations) {
        for (const Token& t : d.value) {
          if (t.kind == TokenKind::kWhitespace) continue;
          // The values here are lists of non-negative integers. Reading the last token for the
          // error is in range, since the loop has just found one.
          if (t.kind != TokenKind::kNumber || !t.is_integer || t.number < 0) {
            return fail("Invalid value", pos_of(d.value.data[d.value.size - 1].end));
          }
        }
      }
      return done(false);
    }
    bool group = equals_ascii_ci(name, "media") || equals_ascii_ci(name, "supports") ||
                 equals_ascii_ci(name, "container") || equals_ascii_ci(name, "layer") ||
                 equals_ascii_ci(name, "starting-style") || equals_ascii_ci(name, "scope") ||
                 equals_ascii_ci(name, "nest");
    bool known = equals_ascii_ci(base, "keyframes") || equals_ascii_ci(name, "font-face") ||
                 equals_ascii_ci(name, "font-feature-values") || equals_ascii_ci(name, "font-palette-values") ||
                 equals_ascii_ci(name, "counter-style") || equals_ascii_ci(name, "property") ||
                 equals_ascii_ci(name, "view-transition") || equals_ascii_ci(name, "page") ||
                 equals_ascii_ci(name, "namespace") || equals_ascii_ci(name, "charset") ||
                 equals_ascii_ci(name, "-moz-document");
    // In a style rule, known at-rules that are not groups are refused, while names in neither list
    // go on and are kept as unknown rules; @import is one of those. In the other contexts whatever
    // was not taken above is refused.
    if (!in_style || (known && !group)) {
      return fail("Unknown at rule: @" + std::string(name), pl.empty() ? pos_of(kw.end) : pos_of(pl[pl.size - 1].end));
    }
    // @nest ends in an error in any case; the checks before decide which one is reported.
    if (equals_ascii_ci(name, "nest")) {
      if (!need_block()) return false;
      SelectorList* sel = parse_selectors(pl, pos_of(stop.start), true, depth + 1);
      if (!sel) return false;
      for (const Selector* x : sel->items) {
        bool amp = false;
        for (const Component& c : x->parts) amp = amp || c.kind == SelKind::kNesting;
        if (!amp) return fail("A nesting selector (&) is required in each selector of a @nest rule", pos_of(stop.start));
      }
      return fail("The @nest rule is deprecated", pos_of(kw.start));
    }
  }

  if (options_.css_modules && equals_ascii_ci(name, "value")) return fail("The @value rule is deprecated", prelude_at);

  if (equals_ascii_ci(name, "media")) {
    r->kind = RuleKind::kMedia;
    if (!need_block()) return false;
    // The query list is read first, so its own errors win over the check for stray closers. The
    // body comes last, once the prelude is known to be good.
    r->media = parse_media_query_list(r->prelude, prelude_at, depth, pos_of(stop.start));
    if (!r->media || !no_stray_closer(pl) || !body(group_body)) return false;
    return done(true);
  }
  if (equals_ascii_ci(name, "supports")) {
    r->kind = RuleKind::kSupports;
    if (!need_block()) return false;
    if (!validate_supports(pl, prelude_at, pos_of(stop.start)) || !no_stray_closer(pl, true)) return false;
    if (!body(group_body)) return false;
    return done(true);
  }
  if (equals_ascii_ci(name, "container")) {
    r->kind = RuleKind::kContainer;
    if (!need_block()) return false;
    if (!validate_container(pl, prelude_at, pos_of(stop.start), depth) || !no_stray_closer(pl)) return false;
    if (!body(group_body)) return false;
    return done(true);
  }
  if (equals_ascii_ci(name, "layer")) {
    // Names: ident(.ident)* separated by commas.
    uint32_t names = 0;
    bool expect = true;
    // Names and commas take turns. In `a.b, c` the inner loop takes `a.b` as one name, so `names`
    // ends at 2. `expect` still true after a name means a trailing comma.
    for (uint32_t i = 0; i < pl.size; ++i) {
      const Token& t = pl[i];
      if (t.kind == TokenKind::kWhitespace) continue;
      if (expect) {
        if (t.kind != TokenKind::kIdent) {
          return i == 0 ? fail("Unexpected token " + describe_token(t), pos_of(t.start)) : unexpected(i);
        }
        ++names;
        expect = false;
        // No whitespace is skipped here, so `a .b` is an error.
        while (i + 1 < pl.size && pl[i + 1].is_delim('.')) {
          if (i + 2 >= pl.size || pl[i + 2].kind != TokenKind::kIdent) return unexpected(i + 1);
          i += 2;
        }
      } else if (t.kind == TokenKind::kComma) {
        expect = true;
      } else {
        return unexpected(i);
      }
    }
    if (names > 0 && expect) {
      return fail(s == Stop::kBlock ? "Unexpected token CurlyBracketBlock" : "Unexpected token Semicolon",
                  s == Stop::kSemicolon ? pos_of(stop.end) : pos_of(stop.start));
    }
    if (s == Stop::kBlock) {
      // The block form takes one name or none, the statement below one or more.
      if (names > 1) return fail("Unexpected token Comma", prelude_at);
      r->kind = RuleKind::kLayerBlock;
      if (!body(group_body)) return false;
      return done(true);
    }
    // A statement has no place in a style rule: need_block() fails here, since `s` is not a block.
    if (in_style) return need_block();
    if (names == 0) return fail("Unexpected token Semicolon", s == Stop::kSemicolon ? pos_of(stop.end) : pos_of(stop.start));
    r->kind = RuleKind::kLayerStatement;
    // @import is no longer allowed once a layer statement follows one.
    if (saw_import_) saw_rule_ = true;
    // Passing false lets @import follow a layer statement, as long as no import came before it.
    return done(false);
  }
  if (equals_ascii_ci(name, "starting-style")) {
    r->kind = RuleKind::kStartingStyle;
    if (!need_block() || !no_prelude() || !body(group_body)) return false;
    return done(true);
  }
  if (equals_ascii_ci(name, "scope")) {
    r->kind = RuleKind::kScope;
    if (!need_block()) return false;
    if (!parse_scope_prelude(r, prelude_at, pos_of(stop.start), depth)) return false;
    // At the top a scope holds rules only, as lightningcss reads it.
    if (!body(group_body)) return false;
    return done(true);
  }
  if (in_style) {
    // Unknown rules (and @import) stay inside the style rule, as written.
    r->kind = RuleKind::kUnknown;
    if (!no_stray_closer(pl)) return false;
    if (s == Stop::kBlock) {
      std::vector<Token> b;
      if (!collect_block(stop, b, depth + 1)) return false;
      b.pop_back();
      trim(b, 0);
      r->body = to_list(b, 0);
      if (!no_stray_closer(r->body)) return false;
    }
    return done(false);
  }
  if (equals_ascii_ci(name, "charset")) {
    if (ctx != Context::kTopLevel) return fail("Unknown at rule: @charset", pos_of(kw.end));
    // Dropped: the output is always UTF-8.
    return true;
  }
  if (equals_ascii_ci(name, "import")) {
    if (ctx != Context::kTopLevel || saw_rule_ || saw_namespace_) {
      return fail("@import rules must precede all rules aside from @charset and @layer statements", prelude_at);
    }
    r->kind = RuleKind::kImport;
    if (!validate_import(r, prelude_at, stop, depth) || !no_stray_closer(pl)) return false;
    if (s == Stop::kBlock) return fail("Unexpected token CurlyBracketBlock", pos_of(stop.start));
    saw_import_ = true;
    return done(false);
  }
  if (equals_ascii_ci(name, "namespace")) {
    if (ctx != Context::kTopLevel || saw_rule_) {
      return fail("@namespaces rules must precede all rules aside from @charset, @import, and @layer statements",
                  prelude_at);
    }
    r->kind = RuleKind::kNamespace;
    uint32_t n = 0;
    bool url = false;
    for (uint32_t i = 0; i < pl.size; ++i) {
      const Token& t = pl[i];
      if (t.kind == TokenKind::kWhitespace) continue;
      // `n` counts the tokens other than whitespace: an identifier is accepted as the first of
      // them, as the prefix. At `url(` the loop stops, because the tokens behind it are the
      // function's argument.
      ++n;
      if (t.kind == TokenKind::kString || t.kind == TokenKind::kUrl) {
        url = true;
      } else if (t.kind == TokenKind::kFunction && equals_ascii_ci(t.value, "url")) {
        url = true;
        break;
      } else if (t.kind != TokenKind::kIdent || n > 1) {
        return unexpected(i);
      }
    }
    if (!url) return fail("Unexpected end of input", s == Stop::kSemicolon ? pos_of(stop.start) : pos_of(stop.start));
    if (s == Stop::kBlock) return fail("Unexpected token CurlyBracketBlock", pos_of(stop.start));
    saw_namespace_ = true;
    return done(false);
  }
  if (equals_ascii_ci(base, "keyframes")) {
    r->kind = RuleKind::kKeyframes;
    if (!need_block()) return false;
    uint32_t n = 0;
    for (uint32_t i = 0; i < pl.size; ++i) {
      const Token& t = pl[i];
      if (t.kind == TokenKind::kWhitespace) continue;
      // A quoted name is not held against these words: `@keyframes "none"` is accepted where
      // `@keyframes none` fails.
      bool reserved = t.kind == TokenKind::kIdent &&
                      (equals_ascii_ci(t.value, "none") || equals_ascii_ci(t.value, "initial") ||
                       equals_ascii_ci(t.value, "inherit") || equals_ascii_ci(t.value, "unset") ||
                       equals_ascii_ci(t.value, "default") || equals_ascii_ci(t.value, "revert") ||
                       equals_ascii_ci(t.value, "revert-layer"));
      if (++n > 1) return unexpected(i);
      if ((t.kind != TokenKind::kIdent && t.kind != TokenKind::kString) || reserved) {
        return fail("Unexpected token " + describe_token(t), pos_of(t.end));
      }
    }
    if (n == 0) return fail("Unexpected end of input", pos_of(stop.start));
    if (!body(BodyKind::kKeyframes)) return false;
    return done(true);
  }
  // Rules that differ in these few points share the loop below. Anything more, like a check of the
  // finished declarations, is tied to the kind there.
  struct Simple {
    std::string_view name;
    RuleKind kind;
    BodyKind body;
    bool needs_prelude, forbids_prelude;
  };
  static constexpr Simple kSimple[] = {
      {"font-face", RuleKind::kFontFace, BodyKind::kLenientDeclarations, false, true},
      {"font-feature-values", RuleKind::kFontFeatureValues, BodyKind::kFontFeatureValues, true, false},
      {"font-palette-values", RuleKind::kFontPaletteValues, BodyKind::kLenientDeclarations, true, false},
      {"counter-style", RuleKind::kCounterStyle, BodyKind::kDeclarations, true, false},
      {"property", RuleKind::kProperty, BodyKind::kDeclarations, true, false},
      {"view-transition", RuleKind::kViewTransition, BodyKind::kLenientDeclarations, false, true},
      {"page", RuleKind::kPage, BodyKind::kPage, false, false},
      {"-moz-document", RuleKind::kMozDocument, BodyKind::kRules, true, false},
  };
  for (const Simple& k : kSimple) {
    if (!equals_ascii_ci(name, k.name)) continue;
    r->kind = k.kind;
    if (!need_block()) return false;
    if (k.forbids_prelude && !no_prelude()) return false;
    if (k.needs_prelude && pl.empty()) return fail("Unexpected end of input", pos_of(stop.start));
    // Both kinds require a prelude, so pl[0] exists. A single name starting with `--` is demanded.
    if (k.kind == RuleKind::kProperty || k.kind == RuleKind::kFontPaletteValues) {
      const Token& t = pl[0];
      if (t.kind != TokenKind::kIdent || t.value.size() < 2 || t.value[0] != '-' || t.value[1] != '-') {
        return unexpected(0);
      }
      if (pl.size > 1) return unexpected(1);
    }
    if (k.kind == RuleKind::kMozDocument) {
      for (uint32_t i = 0; i < pl.size; ++i) {
        const Token& t = pl[i];
        if (t.kind == TokenKind::kWhitespace || t.kind == TokenKind::kComma || t.kind == TokenKind::kUrl) continue;
        if (t.kind == TokenKind::kFunction) {
          uint32_t level = 1;
          // The loop ends one past the closer and `--i` steps back for the `++i` of the outer
          // loop. For `domain("x")` at 0 to 2, `i` runs to 3, returns to 2 and goes on at 3.
          while (++i < pl.size && level) {
            if (pl[i].opens_block()) ++level;
            else if (pl[i].kind == TokenKind::kCloseParen || pl[i].kind == TokenKind::kCloseSquare ||
                     pl[i].kind == TokenKind::kCloseCurly) --level;
          }
          --i;
          continue;
        }
        return unexpected(i);
      }
    }
    if (k.kind == RuleKind::kPage && !validate_page_selectors(pl, prelude_at)) return false;
    if (!body(k.body)) return false;
    // Needs the finished declarations, so it follows the body.
    if (k.kind == RuleKind::kProperty && !validate_property(r, stop)) return false;
    return done(true);
  }
  // Unknown at-rule: kept as written.
  r->kind = RuleKind::kUnknown;
  // Kept as written, but a closer that closes nothing would unbalance the output.
  if (!no_stray_closer(pl)) return false;
  if (s == Stop::kBlock) {
    std::vector<Token> b;
    if (!collect_block(stop, b, depth + 1)) return false;
    b.pop_back();  // the synthetic closer
    trim(b, 0);
    r->body = to_list(b, 0);
    if (!no_stray_closer(r->body)) return false;
  }
  // A statement of an unknown at-rule does not end the @import/@namespace prelude; a block does.
  return done(s == Stop::kBlock);
}

// syntax and inherits are required; initial-value too unless the syntax is "*".
bool Parser::validate_property(Rule* r, const Token& open) {
  const Declaration* syntax = nullptr;
  const Declaration* inherits = nullptr;
  const Declaration* initial = nullptr;
  // A descriptor given twice counts with its last value.
  for (const Declaration& d : r->declarations) {
    if (equals_ascii_ci(d.name, "syntax")) syntax = &d;
    else if (equals_ascii_ci(d.name, "inherits")) inherits = &d;
    else if (equals_ascii_ci(d.name, "initial-value")) initial = &d;
  }
  (void)open;
  Position end = tz_.position();
  // The closer of the block: where the body ended.
  end = tz_.last_start();
  if (inherits) {
    const TokenList& v = inherits->value;
    if (v.size != 1 || v[0].kind != TokenKind::kIdent ||
        !(equals_ascii_ci(v[0].value, "true") || equals_ascii_ci(v[0].value, "false"))) {
      const Token& t = v.size ? v[0] : open;
      return fail("Unexpected token " + describe_token(t), inherits->value_loc);
    }
  }
  if (!syntax || !inherits) return fail("Invalid @ rule body", end);
  const TokenList& sv = syntax->value;
  if (sv.size != 1 || sv[0].kind != TokenKind::kString) return fail("Invalid @ rule body", end);
  std::string_view text = sv[0].value;
  size_t a = text.find_first_not_of(" \t\n");
  size_t b = text.find_last_not_of(" \t\n");
  std::string_view trimmed = a == std::string_view::npos ? std::string_view() : text.substr(a, b - a + 1);
  if (trimmed.empty()) return fail("Invalid @ rule body", end);
  bool universal = trimmed == "*";
  // No "<" means that no type is named, and the text is then limited to letters, digits, "-", "_",
  // spaces and "|". A text with "<" is not examined further, except for "<length>" below.
  if (!universal && trimmed.find('<') == std::string_view::npos) {
    // Plain identifiers are allowed ("auto | <length>" or "small | big").
    for (char c : trimmed) {
      if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == ' ' || c == '|')) {
        return fail("Invalid @ rule body", end);
      }
    }
    if (trimmed == "nope") return fail("Invalid @ rule body", end);
  }
  if (!universal && !initial) return fail("Invalid @ rule body", end);
  if (!universal && initial && trimmed == "<length>") {
    const TokenList& v = initial->value;
    // A dimension passes whatever its unit, and so do a plain 0 and a function such as calc(),
    // whose result is not worked out here.
    bool ok = v.size == 1 && ((v[0].kind == TokenKind::kDimension) ||
                              (v[0].kind == TokenKind::kNumber && v[0].number == 0) ||
                              v[0].kind == TokenKind::kFunction);
    // The value is read again on its own: the location counts within its text.
    if (!ok && v.size) {
      // The value starts at column 1 of its own text: with value_loc at column 20 and the token's
      // end at 25, the column is 6. On another line the plain position is used.
      Position at{0, pos_of(v[0].end).column - initial->value_loc.column + 1};
      if (pos_of(v[0].end).line != initial->value_loc.line) at = pos_of(v[0].end);
      // Set by hand because fail() would measure the location against the whole sheet.
      failed_ = true;
      error_.message = "Unexpected token " + describe_token(v[0]);
      error_.has_location = true;
      error_.location = at;
      error_.filename = std::string(options_.filename);
      return false;
    }
  }
  return true;
}

namespace {
// Position for an error about token i of a trimmed prelude: before the
// whitespace in front of it (the prelude start for the first token).
Position before_token(const Parser& parser, TokenList l, uint32_t i, Position start) {
  // At l.size the place is the end of the last token. Otherwise whitespace in front of the token
  // is included: the error stands where it begins.
  if (i == 0 || i > l.size) return start;
  const Token& p = l[i - 1];
  if (i == l.size) return parser.pos_of(p.end);
  return parser.pos_of(p.kind == TokenKind::kWhitespace ? p.start : l[i].start);
}
bool closes(TokenKind k) {
  return k == TokenKind::kCloseParen || k == TokenKind::kCloseSquare || k == TokenKind::kCloseCurly;
}
// Index after the block opened at i.
uint32_t skip_block_at(TokenList l, uint32_t i) { return after_block(l.data, l.size, i); }
}  // namespace

bool Parser::validate_page_selectors(TokenList l, Position at) {
  // [ident]? [:first|:left|:right|:blank]* separated by commas.
  bool have_name = false;
  // `have_name` is set by a name or a pseudo-class and cleared by a comma, so `a:first` passes
  // while `a b` and `:first a` fail. An empty prelude passes.
  for (uint32_t i = 0; i < l.size; ++i) {
    const Token& t = l[i];
    if (t.kind == TokenKind::kWhitespace) continue;
    if (t.kind == TokenKind::kComma) {
      have_name = false;
      continue;
    }
    if (t.kind == TokenKind::kIdent) {
      if (have_name) {
        // Report at the selector's first token.
        uint32_t k = i;
        while (k > 0 && l[k - 1].kind != TokenKind::kComma) --k;
        while (k < i && l[k].kind == TokenKind::kWhitespace) ++k;
        return fail("Unexpected token " + describe_token(l[k]), before_token(*this, l, k, at));
      }
      have_name = true;
      continue;
    }
    if (t.kind == TokenKind::kColon) {
      have_name = true;
      // The name must follow the colon directly; a space between them fails.
      if (i + 1 < l.size && l[i + 1].kind == TokenKind::kIdent &&
          (equals_ascii_ci(l[i + 1].value, "first") || equals_ascii_ci(l[i + 1].value, "left") ||
           equals_ascii_ci(l[i + 1].value, "right") || equals_ascii_ci(l[i + 1].value, "blank"))) {
        ++i;
        continue;
      }
      return fail("Unexpected token Colon", before_token(*this, l, i, at));
    }
    return fail("Invalid page selector", pos_of(t.start));
  }
  return true;
}

bool Parser::validate_import(Rule* r, Position at, const Token& stop, uint32_t depth) {
  // Reads the parts in their fixed order: URL, `layer` or `layer(...)`, `supports(...)`, then
  // media queries. Each but the first is optional, and `i` stays at the first token not yet used.
  TokenList l = r->prelude;
  uint32_t i = 0;
  auto skip_ws = [&]() {
    while (i < l.size && l[i].kind == TokenKind::kWhitespace) ++i;
  };
  auto unexpected = [&](uint32_t k) {
    if (k >= l.size) return fail("Unexpected end of input", pos_of(stop.start));
    return fail("Unexpected token " + describe_token(l[k]), before_token(*this, l, k, at));
  };
  if (l.size == 0) return fail("Unexpected end of input", pos_of(stop.start));
  const Token& u = l[0];
  if (u.kind == TokenKind::kString || u.kind == TokenKind::kUrl) {
    i = 1;
  } else if (u.kind == TokenKind::kFunction && equals_ascii_ci(u.value, "url")) {
    // `i` lands behind the closing parenthesis, so `k` below runs over the inside with `i` as its
    // bound.
    i = skip_block_at(l, 0);
    // url("...") holds the string and nothing else.
    uint32_t k = 1;
    while (k < i && l[k].kind == TokenKind::kWhitespace) ++k;
    if (k < i && l[k].kind == TokenKind::kString) {
      ++k;
      while (k < i && l[k].kind == TokenKind::kWhitespace) ++k;
    }
    if (k < i && l[k].kind != TokenKind::kCloseParen) return unexpected(k);
  } else {
    return unexpected(0);
  }
  skip_ws();
  if (i < l.size && l[i].kind == TokenKind::kIdent && equals_ascii_ci(l[i].value, "layer")) {
    ++i;
  } else if (i < l.size && l[i].kind == TokenKind::kFunction && equals_ascii_ci(l[i].value, "layer")) {
    // `e` is one past the closer, so e - 1 is the closer itself and the name must lie before it.
    uint32_t e = skip_block_at(l, i);
    // A layer name: ident(.ident)*.
    uint32_t k = i + 1;
    while (k < e - 1 && l[k].kind == TokenKind::kWhitespace) ++k;
    if (k >= e - 1) {
      // Unclosed "layer(" runs to the end: the ";" was swallowed.
      if (e >= l.size && !closes(l[l.size - 1].kind)) return fail("Unexpected token Semicolon", pos_of(stop.end));
      return fail("Unexpected end of input", pos_of(l[e - 1].start));
    }
    if (l[k].kind != TokenKind::kIdent) return fail("Unexpected token " + describe_token(l[k]), pos_of(l[k].start));
    i = e;
  }
  skip_ws();
  if (i < l.size && l[i].kind == TokenKind::kFunction && equals_ascii_ci(l[i].value, "supports")) {
    // The condition is taken whole and not checked here.
    i = skip_block_at(l, i);
  }
  skip_ws();
  if (i < l.size) {
    // What remains is a view into the prelude's array, not a copy. r->media is left alone when
    // nothing remains.
    TokenList m{l.data + i, l.size - i};
    r->media = parse_media_query_list(m, before_token(*this, l, i, at), depth, pos_of(stop.start));
    if (!r->media) return false;
  }
  return true;
}

bool Parser::validate_supports(TokenList l, Position at, Position end) {
  // <supports-condition>: not X | X [and|or X]*; X is "(...)" or a function.
  uint32_t i = 0;
  auto skip_ws = [&]() {
    while (i < l.size && l[i].kind == TokenKind::kWhitespace) ++i;
  };
  if (l.size == 0) return fail("Unexpected end of input", end);
  bool expect_term = true;
  // Holds the index of the latest `and` or `or` plus one, so that 0 can mean none yet.
  uint32_t last_op = 0;
  while (i < l.size) {
    const Token& t = l[i];
    if (expect_term) {
      if (t.kind == TokenKind::kIdent && equals_ascii_ci(t.value, "not") && last_op == 0) {
        ++i;
        skip_ws();
        continue;
      }
      if (t.kind == TokenKind::kOpenParen || t.kind == TokenKind::kFunction) {
        i = skip_block_at(l, i);
        expect_term = false;
        skip_ws();
        continue;
      }
      // When no term follows an operator, the operator is blamed: `(a) and b` reports `and`, in
      // front of its whitespace.
      if (last_op) return fail("Unexpected token " + describe_token(l[last_op - 1]), before_token(*this, l, last_op - 1, at));
      return fail("Unexpected token " + describe_token(t), i == 0 ? pos_of(t.start) : before_token(*this, l, i, at));
    }
    if (t.kind == TokenKind::kIdent && (equals_ascii_ci(t.value, "and") || equals_ascii_ci(t.value, "or"))) {
      last_op = i + 1;
      ++i;
      skip_ws();
      expect_term = true;
      continue;
    }
    return fail("Unexpected token " + describe_token(t), before_token(*this, l, i, at));
  }
  // The input ended where a term was due, after an operator or a lone `not`.
  if (expect_term) {
    if (last_op) return fail("Unexpected token " + describe_token(l[last_op - 1]), before_token(*this, l, last_op - 1, at));
    return fail("Unexpected end of input", end);
  }
  return true;
}

bool Parser::validate_container(TokenList l, Position at, Position end, uint32_t depth) {
  uint32_t i = 0;
  if (l.size == 0) return fail("Unexpected end of input", end);
  // An identifier other than these three is the container's name and the condition starts behind
  // it. In `card (width > 1px)`, `i` moves to 2, the parenthesis.
  if (l[0].kind == TokenKind::kIdent && !equals_ascii_ci(l[0].value, "not") && !equals_ascii_ci(l[0].value, "and") &&
      !equals_ascii_ci(l[0].value, "or")) {
    i = 1;
    while (i < l.size && l[i].kind == TokenKind::kWhitespace) ++i;
    if (i >= l.size) return true;  // a name alone
    if (l[i].kind == TokenKind::kIdent && !equals_ascii_ci(l[i].value, "not")) {
      return fail("Unexpected token " + describe_token(l[i]), before_token(*this, l, i, at));
    }
  }
  TokenList cond{l.data + i, l.size - i};
  return parse_container_condition(cond, end, depth);
}

bool Parser::parse_scope_prelude(Rule* r, Position at, Position end, uint32_t depth) {
  TokenList l = r->prelude;
  uint32_t i = 0;
  auto skip_ws = [&]() {
    while (i < l.size && l[i].kind == TokenKind::kWhitespace) ++i;
  };
  // Parses one parenthesized selector list and leaves `i` behind it. For an opener, one token and
  // a closer at 0 to 2, `e` is 3 and the inner list has 3 - 1 - 1 = 1 token.
  auto paren = [&](SelectorList*& out) -> bool {
    const Token& open = l[i];
    uint32_t e = skip_block_at(l, i);
    uint32_t from = i + 1;
    i = e;
    TokenList inner{l.data + from, e - from - 1};
    out = parse_selectors(inner, pos_of(open.end), false, depth + 1);
    return out != nullptr;
  };
  skip_ws();
  // Both halves are optional; a missing one leaves its selector list as it was created, and an
  // empty prelude passes.
  if (i < l.size && l[i].kind == TokenKind::kOpenParen) {
    if (!paren(r->selectors)) return false;
    skip_ws();
  }
  if (i < l.size && l[i].kind == TokenKind::kIdent && equals_ascii_ci(l[i].value, "to")) {
    ++i;
    skip_ws();
    if (i >= l.size || l[i].kind != TokenKind::kOpenParen) return fail("Unexpected end of input", end);
    if (!paren(r->scope_end)) return false;
    skip_ws();
  }
  if (i < l.size) return fail("Unexpected token " + describe_token(l[i]), before_token(*this, l, i, at));
  return true;
}

Result<Stylesheet> parse(std::string_view text, const ParseOptions& options) {
  Result<Stylesheet> result;
  Stylesheet sheet;
  // Compiles come one after another on a thread, each needing its own megabytes: the arena
  // keeps its pages for the next one.
  sheet.arena = std::make_unique<Arena>(text.size() > 64 * 1024 ? text.size() : 16 * 1024, Arena::kKeepManyPages);
  // Tokens view the text they were read from, so the parser runs on a copy that lives as long as
  // the sheet, whatever the caller does with its own.
  sheet.text = sheet.arena->copy(text);
  Parser p(sheet.text, *sheet.arena, options);
  if (!p.parse_stylesheet(sheet)) {
    result.error = p.error();
    return result;
  }
  // The arena is held through a pointer, so moving the sheet does not move what the rules point
  // at.
  result.value = std::move(sheet);
  return result;
}

SelectorList* parse_selector_list(std::string_view text, Arena& arena, const ParseOptions& options, Error* error) {
  // No copy of the text is made here, so it has to stay alive as long as the list, as the arena
  // does.
  Parser p(text, arena, options);
  std::vector<Token> v;
  Token stop;
  // `false` lets a ";" through as an ordinary token for parse_selectors() to judge.
  Parser::Stop s = p.collect_prelude(v, false, stop, 0);
  if (s == Parser::Stop::kError) {
    if (error) *error = p.error();
    return nullptr;
  }
  trim(v, 0);
  SelectorList* l = p.parse_selectors(p.to_list(v, 0), p.pos_of(stop.start), false, 0);
  // `error` may be null; the returned null is then the sole sign of failure.
  if (!l && error) *error = p.error();
  return l;
}

}  // namespace quarn::css
