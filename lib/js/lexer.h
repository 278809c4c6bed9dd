#pragma once
// Byte-level tokenizer for JavaScript, TypeScript and JSX. The parser drives it: `next()`
// scans an ordinary token, and the rescan functions reinterpret the current token where the
// grammar decides (regular expression, template continuation, '>' combinations, JSX).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/arena.h"
#include "lib/base/utf8.h"
#include "lib/js/ast.h"

namespace quarn::js {

enum class Tok : uint8_t {
  kEof,
  kIdentifier,
  kPrivateName,
  kString,
  kNumber,
  kBigInt,
  kRegExp,
  kNoSubstitutionTemplate,
  kTemplateHead,
  kTemplateMiddle,
  kTemplateTail,
  kJSXText,
  // Punctuators. '>' is always scanned alone; the parser combines it (rescan_greater).
  kLBrace, kRBrace, kLParen, kRParen, kLBracket, kRBracket, kDot, kEllipsis, kSemicolon, kComma,
  kLess, kGreater, kLessEq, kGreaterEq, kEqEq, kNotEq, kEqEqEq, kNotEqEq,
  kPlus, kMinus, kStar, kSlash, kPercent, kStarStar, kPlusPlus, kMinusMinus,
  kShl, kShr, kUShr, kAmp, kBar, kCaret, kBang, kTilde, kAmpAmp, kBarBar,
  kQuestion, kQuestionQuestion, kQuestionDot, kColon,
  kEq, kPlusEq, kMinusEq, kStarEq, kSlashEq, kPercentEq, kStarStarEq, kShlEq, kShrEq, kUShrEq,
  kAmpEq, kBarEq, kCaretEq, kAmpAmpEq, kBarBarEq, kQuestionQuestionEq,
  kArrow, kAt, kHash,
  // Reserved words.
  kBreak, kCase, kCatch, kClass, kConst, kContinue, kDebugger, kDefault, kDelete, kDo, kElse,
  kEnum, kExport, kExtends, kFalse, kFinally, kFor, kFunction, kIf, kImport, kIn, kInstanceof,
  kNew, kNull, kReturn, kSuper, kSwitch, kThis, kThrow, kTrue, kTry, kTypeof, kVar, kVoid,
  kWhile, kWith,
  // Contextual keywords: identifiers that mean something in some places.
  kAbstract, kAccessor, kAny, kAs, kAssert, kAsserts, kAsync, kAwait, kBigint, kBoolean,
  kConstructor, kDeclare, kDefer, kFrom, kGet, kGlobal, kImplements, kInfer, kInterface,
  kIntrinsic, kIs, kKeyof, kLet, kMeta, kModule, kNamespace, kNever, kNumberKw, kObject, kOf,
  kOut, kOverride, kPackage, kPrivate, kProtected, kPublic, kReadonly, kRequire, kSatisfies,
  kSet, kSource, kStatic, kStringKw, kSymbol, kTarget, kType, kUndefined, kUnique, kUnknown,
  kUsing, kYield,
};

inline bool is_keyword(Tok t) { return t >= Tok::kBreak; }
inline bool is_reserved_word(Tok t) { return t >= Tok::kBreak && t <= Tok::kWith; }
inline bool is_contextual(Tok t) { return t >= Tok::kAbstract; }
// Usable as an identifier (binding or reference), leaving strict-mode rules aside.
inline bool is_identifier_tok(Tok t) { return t == Tok::kIdentifier || t >= Tok::kAbstract; }
// Usable as a property name after '.', in object keys, import/export names.
inline bool is_identifier_name_tok(Tok t) { return t == Tok::kIdentifier || t >= Tok::kBreak; }
std::string_view tok_text(Tok t);

struct Token {
  Tok kind = Tok::kEof;
  bool newline_before = false;
  bool escaped = false;          // identifier written with \u escapes (never a keyword)
  bool lone_surrogates = false;  // string value holds an unpaired surrogate
  bool invalid_escape = false;   // template: cooked value undefined
  bool legacy_octal = false;     // 010, "\01"
  uint32_t start = 0;
  uint32_t end = 0;
  // Identifier / private name: the name (escapes resolved). String: value. Template: cooked.
  // JSX text and JSX strings: value with entities decoded. Number/BigInt/RegExp: unused.
  std::string_view value;
  double number = 0;
};

class Lexer {
 public:
  struct State {
    uint32_t pos;
    uint32_t comments_size;
    Token tok;
  };

  Lexer(std::string_view source, base::Arena& arena, std::vector<Comment>* comments, bool module_goal);

  void next();                          // the next ordinary token
  // Keeps the token that next() scanned from `from` (ending at `pos`), for the next() that
  // starts there again: an ordinary token depends on its position alone.
  void keep_peeked(uint32_t from, uint32_t pos, const Token& t) {
    peeked_from_ = from;
    peeked_pos_ = pos;
    peeked_tok_ = t;
    const uint32_t end = text_fast_end();
    fast_end_ = from < end ? from : end;
  }
  void forget_peeked() {
    peeked_from_ = kNoPeek;
    fast_end_ = text_fast_end();
  }
  void rescan_regex();                  // current token is '/' or '/=': a regular expression
  void rescan_template_continuation();  // current token is '}': a template middle or tail
  void rescan_greater();
  void split_less();                    // current token '<<' (or '<<='): keep only its first '<'                // current token is '>': '>=', '>>', '>>=', '>>>', '>>>='
  void next_jsx_child();                // JSX text, '{', '<' or end, starting after the current token
  void next_jsx_tag();                  // token inside a JSX tag (names may contain '-')
  // The current token '<' or '/': re-split '</' handled by the parser. Current identifier
  // extended with '-' parts (JSX names scanned by next() before the parser knew).
  void extend_jsx_identifier();

  State save() const { return {pos_, comments_ ? static_cast<uint32_t>(comments_->size()) : 0u, tok}; }
  void restore(const State& s) {
    pos_ = s.pos;
    tok = s.tok;
    // comments scanned past the saved point are dropped; erasing inlines, a resize does not
    if (comments_) {
      const size_t n = comments_->size();
      if (n > s.comments_size) comments_->erase(comments_->begin() + s.comments_size, comments_->end());
      else if (n < s.comments_size) comments_->resize(s.comments_size);
    }
  }

  bool has_error() const { return error_pos_ != kNoError; }
  uint32_t error_pos() const { return error_pos_; }
  const std::string& error_message() const { return error_message_; }
  void clear_error() {
    error_pos_ = kNoError;
    error_message_.clear();
  }
  // Stops scanning: every later token is end of input.
  void stop() {
    pos_ = static_cast<uint32_t>(src_.size());
    tok.kind = Tok::kEof;
    tok.start = tok.end = pos_;
  }
  std::string_view source() const { return src_; }
  void set_pos(uint32_t p) { pos_ = p; }
  uint32_t pos() const { return pos_; }

  Token tok;

 private:
  static constexpr uint32_t kNoError = 0xFFFFFFFFu;
  static constexpr uint32_t kNoPeek = 0xFFFFFFFFu;
  void error(uint32_t pos, std::string_view message);
  void skip_trivia();
  [[gnu::noinline]] void next_after_trivia();
  // The byte k past pos_, or NUL past the end.
  char peek_byte(uint32_t k) const { return pos_ + k < src_.size() ? src_[pos_ + k] : '\0'; }
  // Ends the current token as `t`, `len` bytes long from pos_.
  void finish_token(Tok t, uint32_t len) {
    tok.kind = t;
    pos_ += len;
    tok.end = pos_;
  }
  [[gnu::noinline]] void scan_token(uint32_t start, unsigned char c);
  [[gnu::noinline]] void scan_rare_token(uint32_t start, unsigned char c);
  void scan_identifier_or_keyword(uint32_t start);
  [[gnu::noinline]] void scan_identifier_past_block(uint32_t start);
  // Out of line, so that the ASCII path saves no registers.
  [[gnu::noinline]] void scan_identifier_with_escapes_or_unicode(uint32_t start);
  void scan_identifier_slow(uint32_t start, std::string& out);
  void scan_number(uint32_t start);
  void scan_string(uint32_t start, char quote);
  [[gnu::noinline]] void scan_string_with_escapes(uint32_t start, uint32_t p, char quote);
  void scan_template(uint32_t start, bool head);
  void skip_line_comment(uint32_t start, uint32_t body);
  void skip_block_comment(uint32_t start);
  bool read_escape(uint32_t& p, char*& out, bool in_template, bool& lone, bool& invalid, bool& octal);
  // Cooked values larger than this skip the scratch buffer.
  static constexpr uint32_t kScratchCookBytes = 64 * 1024;
  char* cook_buffer(uint32_t raw);
  std::string_view cooked_value(char* begin, char* end);
  bool read_unicode_escape(uint32_t& p, uint32_t& cp);  // after "\u"
  std::string_view decode_jsx_entities(std::string_view raw);

  std::string_view src_;
  base::Arena& arena_;
  std::vector<Comment>* comments_;
  bool module_goal_;
  const uint8_t* lead_;  // what a token's first byte means in this goal
  uint32_t pos_ = 0;
  // Where next()'s fast path stops: before the text's last byte (so that the byte after any
  // position below it may be read), or at a kept peek's position, so that only the out-of-line
  // path looks for the peeked token.
  uint32_t text_fast_end() const { return src_.empty() ? 0 : static_cast<uint32_t>(src_.size() - 1); }
  uint32_t fast_end_;
  uint32_t peeked_from_ = kNoPeek;
  uint32_t peeked_pos_ = 0;
  Token peeked_tok_;
  uint32_t error_pos_ = kNoError;
  std::string error_message_;
  std::string scratch_;
};

// Decodes one UTF-8 sequence at p (valid input assumed); returns the code point, advances p.
uint32_t decode_utf8(std::string_view s, uint32_t& p);
using base::append_utf8;
// Whether the whole text is valid UTF-8; on failure sets bad_offset.
bool validate_utf8(std::string_view s, uint32_t& bad_offset);

}  // namespace quarn::js
