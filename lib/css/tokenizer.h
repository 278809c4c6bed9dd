#pragma once
// CSS Syntax Level 3 tokenizer.
//
// Tokens are read one level at a time: the whole input, or the inside of one
// block (after a function token, "(", "[" or "{"). A level ends at the end of
// input or at the closer that matches its opener. When the caller reads past a
// block opener without entering it, the whole block is skipped, so a level
// never sees the inside of a block it did not enter.
//
// Positions: line counted from 0; column is the byte offset within the line
// plus 1. LF, CR, FF and CR LF each end one line. Tokens carry byte offsets
// only; the tokenizer turns an offset it has read into a position.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/arena.h"

namespace quarn::css {

enum class TokenKind : uint8_t {
  kIdent,            // foo
  kFunction,         // foo(      value = name
  kAtKeyword,        // @foo      value = name
  kHash,             // #foo      value = name, hash_is_id when it would be a valid identifier
  kString,           // "foo"     value = unescaped contents
  kBadString,        // "foo<newline>   value = contents read so far
  kUrl,              // url(foo)  value = unescaped URL (unquoted form only)
  kBadUrl,           // url(a b)  value = raw text after "url("
  kDelim,            // any other single code point; delim = code point
  kNumber,           // 12 / -1.5e3
  kPercentage,       // 12%       number = 12
  kDimension,        // 12px      unit = px (unescaped)
  kWhitespace,       // value = the whitespace exactly as written
  kCDO,              // <!--
  kCDC,              // -->
  kColon,
  kSemicolon,
  kComma,
  kIncludeMatch,     // ~=
  kDashMatch,        // |=
  kPrefixMatch,      // ^=
  kSuffixMatch,      // $=
  kSubstringMatch,   // *=
  kOpenSquare,
  kCloseSquare,
  kOpenParen,
  kCloseParen,
  kOpenCurly,
  kCloseCurly,
  kComment,          // value = text between /* and */ (unterminated: up to end of input)
};

struct Position {
  uint32_t line = 0;    // from 0
  uint32_t column = 1;  // byte offset in the line + 1
  friend bool operator==(const Position&, const Position&) = default;
};

struct Token {
  TokenKind kind = TokenKind::kWhitespace;
  bool hash_is_id = false;    // kHash: the name is a valid identifier (type "id")
  bool is_integer = false;    // numeric tokens: written without "." or exponent
  bool has_sign = false;      // numeric tokens: written with a leading + or -
  bool computed = false;      // numeric tokens made by a transformation: shortest form, no ".0"
  bool as_written = false;    // kFunction: a colour that lowering leaves as written
  uint32_t delim = 0;         // kDelim: the code point
  uint32_t start = 0;         // byte offsets in the input
  uint32_t end = 0;
  double number = 0;          // numeric tokens (percentage: 50% gives 50)
  std::string_view value;     // see TokenKind; escapes resolved, invalid UTF-8 and NUL read as U+FFFD
  std::string_view unit;      // kDimension

  std::string_view text(std::string_view input) const { return input.substr(start, end - start); }
  bool is(TokenKind k) const { return kind == k; }
  bool is_delim(char c) const { return kind == TokenKind::kDelim && delim == static_cast<unsigned char>(c); }
  // Function, "(", "[" or "{".
  bool opens_block() const {
    return kind == TokenKind::kFunction || kind == TokenKind::kOpenParen || kind == TokenKind::kOpenSquare ||
           kind == TokenKind::kOpenCurly;
  }
};

class Tokenizer {
 public:
  // Decoded names and strings that differ from the source bytes are stored in
  // `arena`; the rest point into `input`. Both must outlive the tokens.
  Tokenizer(std::string_view input, base::Arena& arena);

  // Next token of the current level, whitespace and comments included.
  // Returns false at the end of the level: end of input, or (inside a block)
  // the matching closer, which is consumed and not returned; `out` then holds
  // nothing of use.
  bool next(Token& out);

  // After next() returned a block opener: read its inside as a level of its
  // own. The level ends as described at next(); then call leave_block().
  void enter_block();
  // Leaves the innermost entered block, skipping whatever of it is unread
  // (including its closer). Returns false when the block had no closer (the
  // input ended first).
  bool leave_block();

  // Number of entered blocks not yet left.
  uint32_t depth() const { return static_cast<uint32_t>(closers_.size()); }
  // End position and offset of the last token read (line 0, column 1 before any).
  Position position() const { return position_of(last_end_); }
  uint32_t offset() const { return last_end_; }
  // Start of the last token read, also when it was a level's closer.
  Position last_start() const { return position_of(last_start_); }
  uint32_t last_start_offset() const { return last_start_; }
  // Position of a byte offset that has been read (up to the furthest one).
  Position position_of(uint32_t offset) const {
    if (offset >= line_start_ && offset <= pos_) return Position{line_, offset - line_start_ + 1};
    return position_before(offset);
  }
  std::string_view input() const { return input_; }

  // State that can be restored, for look-ahead within one level. Blocks
  // entered after the save and not left (a parse that failed inside them) are
  // dropped on restore.
  struct State {
    uint32_t pos, line, line_start, last_end;
    uint8_t pending_closer;
    bool level_ended, closer_missing;
    uint32_t depth;
  };
  State save() const;
  void restore(const State& s);

 private:
  [[gnu::always_inline]] inline bool read_raw(Token& t);  // one token from pos_, no level logic; false at end of input
  void skip_block(uint8_t closer);
  void advance_lines(uint32_t from, uint32_t to);
  // A line starts at `at`: counted, and its start recorded the first time it is read.
  void new_line(uint32_t at) {
    ++line_;
    line_start_ = at;
    if (line_ == line_starts_.size()) line_starts_.push_back(at);
  }
  Position position_before(uint32_t offset) const;
  std::string_view decoded(uint32_t from, uint32_t to);
  std::string_view read_name(uint32_t& p);
  void read_numeric(Token& t);
  void read_ident_like(Token& t);
  void read_url(Token& t);
  void read_string(Token& t, char quote);

  std::string_view input_;
  base::Arena& arena_;
  uint32_t pos_ = 0;
  uint32_t line_ = 0, line_start_ = 0;
  uint32_t last_end_ = 0;
  uint32_t last_start_ = 0;
  std::vector<uint32_t> line_starts_{0};  // offset where each line read so far starts
  // Closer of the block opened by the last token returned, until the caller
  // enters it or reads on (which skips it). 0xFF when none.
  uint8_t pending_closer_ = 0xFF;
  std::vector<uint8_t> closers_;     // closers of entered blocks, innermost last
  std::vector<uint8_t> skip_stack_;  // scratch for skip_block
  std::string scratch_;              // scratch for decoded text
  bool multiline_ = false;           // the token being read may hold a newline
  bool closer_missing_ = false;      // current level ended by end of input
  bool level_ended_ = false;         // current level has returned false
};

// Closer kind matching an opener (function and "(" give ")").
TokenKind closer_of(TokenKind opener);
// Index after the closer matching the opener at t[i] (n when there is none). A
// closer of another kind inside is a stray token of that block, as the
// tokenizer read it.
uint32_t after_block(const Token* t, uint32_t n, uint32_t i);

// Appends the standard serialization of `t`: whitespace verbatim, a delimiter
// as its character, identifiers, strings, hashes, URLs and numbers in their
// normal written form (strings in double quotes, .5 as 0.5).
void serialize_token(const Token& t, std::string& out);

// Serialization helpers shared with the printer.
void serialize_identifier(std::string_view name, std::string& out);
void serialize_name(std::string_view name, std::string& out);  // hash names, units
void serialize_string(std::string_view value, std::string& out);  // with double quotes
// Integers exactly (saturating at 32 bits); other numbers with six
// significant digits, rounded half up, with ".0" when integral.
void serialize_number(double value, bool is_integer, bool has_sign, std::string& out);
// Six significant digits; ".0" after an integral value only with fraction_suffix.
void serialize_decimal(double value, bool fraction_suffix, std::string& out);

}  // namespace quarn::css
