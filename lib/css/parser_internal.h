#pragma once
// The parser's state, shared by the files that parse rules, selectors and
// media queries.
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/stack_limit.h"
#include "lib/css/parser.h"

namespace quarn::css {

// Inline: every pass compares names with it, most often against constants of another length.
inline bool equals_ascii_ci(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x == y) continue;
    // Equal apart from case only as the two cases of one ASCII letter.
    unsigned char lower = x | 0x20;
    if (lower != (y | 0x20) || lower < 'a' || lower > 'z') return false;
  }
  return true;
}
// A byte-based position as line and UTF-16 column.
Position utf16_location(std::string_view text, Position at);
std::string describe_token(const Token& t);

// A pseudo-element with rules about what may follow it (::before, ::marker...);
// after one no engine knows, anything may.
bool is_known_pseudo_element(std::string_view name);
// ::-webkit-scrollbar and its parts, which take their own pseudo-classes.
bool is_scrollbar_element(std::string_view name);
// The pseudo-classes a known pseudo-element may take (:hover...), and the
// scrollbar states (:horizontal...).
bool is_user_action(std::string_view name);
bool is_scrollbar_class(std::string_view name);
// A CSS-wide keyword (initial, inherit, unset, revert, revert-layer, default),
// which no custom identifier may be.
bool is_wide_keyword(std::string_view name);
// `name` is one of `names`, ASCII case-insensitively.
inline bool in_list(std::string_view name, std::initializer_list<std::string_view> names) {
  for (auto n : names) {
    if (equals_ascii_ci(name, n)) return true;
  }
  return false;
}

class Parser {
 public:
  Parser(std::string_view text, Arena& arena, const ParseOptions& options);

  enum class Stop { kBlock, kSemicolon, kEnd, kError };
  enum class Context { kTopLevel, kGroup, kStyle, kNestedGroup, kKeyframes, kDeclarations, kPage, kFontFeatureValues };
  // kLenientDeclarations drops what does not read (@font-face, @font-palette-values, @view-transition).
  enum class BodyKind { kRules, kStyle, kDeclarations, kLenientDeclarations, kKeyframes, kPage, kFontFeatureValues };
  struct RuleList {
    ArenaVector<Rule*>* rules;
  };

  bool parse_stylesheet(Stylesheet& sheet);
  const Error& error() const { return error_; }

  Stop collect_prelude(std::vector<Token>& out, bool stop_at_semicolon, Token& stop, uint32_t depth);
  TokenList to_list(const std::vector<Token>& v, size_t from);
  // Selector list from a flat token list; `end` locates the end of the list.
  SelectorList* parse_selectors(TokenList tokens, Position end, bool nested, uint32_t depth);
  MediaQueryList* parse_media_query_list(TokenList tokens, Position at, uint32_t depth, Position end);

 private:
  bool fail(std::string message, Position at);
  bool fail_depth(Position at);
  Token closer_token(TokenKind opener);
  static constexpr uint32_t kMaxValueDepth = 500;
  bool collect_block(const Token& opener, std::vector<Token>& out, uint32_t depth, bool value = false);
  // Tokens that never belong in a declaration value: closers of no block, and what
  // cannot be printed back as the same tokens (a string cut by a newline, a broken url()).
  static constexpr uint32_t kBadInValue = 1u << static_cast<int>(TokenKind::kCloseParen) |
                                          1u << static_cast<int>(TokenKind::kCloseSquare) |
                                          1u << static_cast<int>(TokenKind::kCloseCurly) |
                                          1u << static_cast<int>(TokenKind::kBadString) |
                                          1u << static_cast<int>(TokenKind::kBadUrl);
  static constexpr uint32_t kBadInPrelude =
      1u << static_cast<int>(TokenKind::kBadString) | 1u << static_cast<int>(TokenKind::kBadUrl);
  bool unexpected_token(const Token& t);
  bool value_token_ok(const Token& t) {
    return !((1u << static_cast<int>(t.kind)) & kBadInValue) || unexpected_token(t);
  }
  bool skip_bad_item(const Token& first, uint32_t depth);
  bool no_stray_closer(TokenList l, bool report_end = false);
  bool references_ok(const std::vector<Token>& v, std::string& error, Position& error_at, bool partial = false);
  bool prelude_token_ok(const Token& t) {
    return !((1u << static_cast<int>(t.kind)) & kBadInPrelude) || unexpected_token(t);
  }
  void add_rule(RuleList& list, Rule* r);

  bool parse_qualified_rule(const Token& first, RuleList& list, Context ctx, uint32_t depth);
  bool parse_at_rule(const Token& kw, RuleList& list, Context ctx, uint32_t depth);
  bool parse_block_body(const Token& open, Rule* r, BodyKind kind, uint32_t depth);
  bool parse_body_items(Rule* r, BodyKind kind, uint32_t depth);
  bool parse_declaration(const Token& name, Declaration& d, std::string& error, Position& error_at, uint32_t depth);
  bool valid_keyframe_selector(TokenList l);
  bool validate_page_selectors(TokenList l, Position at);
  bool validate_import(Rule* r, Position at, const Token& stop, uint32_t depth);
  bool validate_supports(TokenList l, Position at, Position end);
  bool validate_container(TokenList l, Position at, Position end, uint32_t depth);
  bool parse_container_condition(TokenList l, Position end, uint32_t depth);
  bool validate_property(Rule* r, const Token& open);
  bool parse_scope_prelude(Rule* r, Position at, Position end, uint32_t depth);

  // selectors (selector.cc)
  friend struct SelectorParser;
  friend struct MediaParser;

  Tokenizer tz_;
  Arena& arena_;
  ParseOptions options_;
  Error error_;
  bool failed_ = false;
  Position error_byte_at_;  // the last failure's position in bytes, before conversion
  bool saw_rule_ = false;       // a rule other than @charset/@import/@layer statement/@namespace
  bool saw_namespace_ = false;
  bool saw_import_ = false;
  std::vector<Token> prelude_buf_;  // reused by every rule prelude
  std::vector<Token> value_buf_;    // reused by every declaration value
  std::vector<Component> part_stack_;  // parts of the selectors being read (selector.cc)
  base::StackLimit stack_ = base::StackLimit::current();

 public:
  // For the selector and media parsers.
  Arena& arena() { return arena_; }
  // Position of a byte offset already read.
  Position pos_of(uint32_t offset) const { return tz_.position_of(offset); }
  const ParseOptions& options() const { return options_; }
  bool fail_at(std::string message, Position at) { return fail(std::move(message), at); }
  bool failed() const { return failed_; }
  // Past the nesting limit, or near the end of the thread's stack, parsing stops.
  bool too_deep(uint32_t depth) const { return depth >= options_.max_depth || stack_.exhausted(); }
  void relocate_error(Position at) { error_.location = utf16_location(tz_.input(), at); }
};

}  // namespace quarn::css
