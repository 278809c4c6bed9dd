/*
 * Splits CSS text into tokens one at a time and writes tokens back as CSS text. The raw reader
 * takes one token from pos_, dispatching on its first byte, and knows nothing of nesting. The
 * layer above it confines the caller to one block level: after a token that opens a block the
 * caller either enters that block or lets the next call skip it, and leaving drains what remains.
 * Token text is a view into the input where it can be used as written, otherwise a decoded copy in
 * the arena, so both must outlive the tokens. The serializers escape whatever would read back
 * differently.
 */
#include "lib/css/tokenizer.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "lib/base/utf8.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quarn::css {
namespace {

// Held by pending_closer_ when no unentered block is waiting. It shares a byte with TokenKind
// values, so no closing kind may have this value.
constexpr uint8_t kNoCloser = 0xFF;

inline bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
inline bool is_hex(unsigned char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
inline int hex_value(unsigned char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}
inline bool is_newline(unsigned char c) { return c == '\n' || c == '\r' || c == '\f'; }
inline bool is_ws(unsigned char c) { return c == ' ' || c == '\t' || is_newline(c); }
// NUL reads as U+FFFD and every non-ASCII byte belongs to a code point >= U+0080.
inline bool is_name_start(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80 || c == 0;
}
inline bool is_name_char(unsigned char c) { return is_name_start(c) || is_digit(c) || c == '-'; }

// ASCII bytes that continue a name as they are: a-z, A-Z, 0-9, "_" and "-". Whatever else a
// name may hold (escapes, NUL, non-ASCII) takes the slow path that decodes it.
struct AsciiNameTable {
  bool v[256] = {};
  constexpr AsciiNameTable() {
    for (int c = 0; c < 256; ++c) {
      v[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    }
  }
};
constexpr AsciiNameTable kAsciiName;

// Bytes a serialized name holds unescaped: the ASCII name bytes and all of UTF-8's others.
struct PlainNameTable {
  bool v[256] = {};
  constexpr PlainNameTable() {
    // NUL stays out although is_name_char accepts it: the serializer has to stop there and write
    // U+FFFD in its place.
    for (int c = 0; c < 256; ++c) v[c] = kAsciiName.v[c] || c >= 0x80;
  }
};
constexpr PlainNameTable kPlainName;

// End of the run of name bytes from d[p] (d[0, n) in bounds): ASCII name bytes, and with
// `non_ascii` every byte from 0x80 too. Sixteen bytes at a time where they are there, since
// names of custom properties and classes run long.
inline uint32_t name_run_end(const unsigned char* d, uint32_t p, uint32_t n, bool non_ascii) {
#if defined(__SSE2__)
  // Setting this bit folds A-Z onto a-z, so one range test covers both cases. It brings in no
  // other byte: "@" becomes "`" and "[" becomes "{", both just outside the range.
  const __m128i case_bit = _mm_set1_epi8(0x20);
  // The compare is signed, so the range is moved to the lowest signed values. With a shift of 31,
  // "a" (97) becomes 128, read as -128, and "z" (122) becomes 153, read as -103, just below the
  // limit of -102. The next byte, "{", lands on -102 and fails.
  const __m128i alpha_shift = _mm_set1_epi8(static_cast<char>(128 - 'a'));
  const __m128i alpha_limit = _mm_set1_epi8(static_cast<char>(-128 + 26));
  const __m128i digit_shift = _mm_set1_epi8(static_cast<char>(128 - '0'));
  const __m128i digit_limit = _mm_set1_epi8(static_cast<char>(-128 + 10));
  const __m128i underscore = _mm_set1_epi8('_');
  const __m128i dash = _mm_set1_epi8('-');
  // All ones or all zeros, so that the AND below keeps or drops the non-ASCII matches without a
  // branch in the loop.
  const __m128i high = non_ascii ? _mm_set1_epi8(static_cast<char>(0xFF)) : _mm_setzero_si128();
  while (p + 16 <= n) {
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + p));
    // Shifted so that the wanted range starts at -128: one signed compare tests both ends.
    __m128i alpha = _mm_cmplt_epi8(_mm_add_epi8(_mm_or_si128(c, case_bit), alpha_shift), alpha_limit);
    __m128i digit = _mm_cmplt_epi8(_mm_add_epi8(c, digit_shift), digit_limit);
    __m128i other = _mm_or_si128(_mm_cmpeq_epi8(c, underscore), _mm_cmpeq_epi8(c, dash));
    // Bytes from 0x80 up are negative as signed values, so a compare with zero finds them.
    __m128i top = _mm_and_si128(_mm_cmplt_epi8(c, _mm_setzero_si128()), high);
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(alpha, digit), _mm_or_si128(other, top))));
    // Bit i is set when byte i belongs to the name, so the lowest zero bit is the first byte that
    // does not. A mask of 0xFFF7 ends the run 3 bytes after p. Since the mask is not full, that
    // bit lies in the low 16.
    if (mask != 0xFFFF) return p + static_cast<uint32_t>(__builtin_ctz(~mask));
    p += 16;
  }
#endif
  // Finishes the last bytes, fewer than 16 with SSE2 and the whole run without it. The table has
  // to accept the same bytes as the vector test, or the result would depend on how far p is from
  // the end.
  const bool* table = non_ascii ? kPlainName.v : kAsciiName.v;
  while (p < n && table[d[p]]) ++p;
  return p;
}

using base::append_utf8;

// Length of the well-formed UTF-8 sequence at s[i], or 0 when it is not one.
uint32_t utf8_length(std::string_view s, uint32_t i) {
  // The caller makes sure that i is in bounds; the bytes after it are checked here, so a sequence
  // cut off by the end of s gives 0.
  unsigned char c = static_cast<unsigned char>(s[i]);
  uint32_t n = static_cast<uint32_t>(s.size());
  auto cont = [&](uint32_t k) { return k < n && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80; };
  if (c < 0x80) return 1;
  // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII characters.
  if (c >= 0xC2 && c <= 0xDF) return cont(i + 1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(i + 1) || !cont(i + 2)) return 0;
    unsigned char c1 = static_cast<unsigned char>(s[i + 1]);
    // A second byte below 0xA0 after 0xE0 would be an overlong form, and one from 0xA0 up after
    // 0xED would encode a surrogate.
    if (c == 0xE0 && c1 < 0xA0) return 0;
    if (c == 0xED && c1 >= 0xA0) return 0;
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(i + 1) || !cont(i + 2) || !cont(i + 3)) return 0;
    unsigned char c1 = static_cast<unsigned char>(s[i + 1]);
    // The same limits for four bytes: below 0x90 after 0xF0 is overlong, and from 0x90 up after
    // 0xF4 lies beyond U+10FFFF.
    if (c == 0xF0 && c1 < 0x90) return 0;
    if (c == 0xF4 && c1 >= 0x90) return 0;
    return 4;
  }
  return 0;
}

constexpr const char* kReplacement = "\xEF\xBF\xBD";

}  // namespace

// Returns the index just past the block that opens at i, or n when it is not closed. If t[i] opens
// nothing, the walk goes on to the first opener after it. A closer that does not match the
// innermost open block is passed over: in "( a [ b ) c ] )" the first ")" meets an expected "]"
// and is ignored, so the result from index 0, counting the tokens without whitespace, is 8.
uint32_t after_block(const Token* t, uint32_t n, uint32_t i) {
  // Expected closers of the open blocks; short in practice, so the string stays inline.
  std::string expected;
  for (; i < n; ++i) {
    if (t[i].opens_block()) {
      expected.push_back(static_cast<char>(closer_of(t[i].kind)));
    } else if (!expected.empty() && static_cast<char>(t[i].kind) == expected.back()) {
      expected.pop_back();
      if (expected.empty()) return i + 1;
    }
  }
  return n;
}

// The default takes in whatever is not "[" or "{", functions included, so callers test
// opens_block() first.
TokenKind closer_of(TokenKind opener) {
  switch (opener) {
    case TokenKind::kOpenSquare: return TokenKind::kCloseSquare;
    case TokenKind::kOpenCurly: return TokenKind::kCloseCurly;
    default: return TokenKind::kCloseParen;
  }
}

Tokenizer::Tokenizer(std::string_view input, base::Arena& arena) : input_(input), arena_(arena) {
  // Skip a byte order mark: it is not part of the stylesheet's text.
  if (input_.size() >= 3 && input_.substr(0, 3) == "\xEF\xBB\xBF") {
    // The mark is skipped, but offsets still count from the first byte of the input and the first
    // line still starts at 0.
    pos_ = 3;
    last_end_ = 3;
    last_start_ = 3;
    line_start_ = 0;
  }
}

Position Tokenizer::position_before(uint32_t offset) const {
  // The last line that starts at or before the offset.
  uint32_t lo = 0, hi = static_cast<uint32_t>(line_starts_.size());
  while (hi - lo > 1) {
    uint32_t mid = lo + (hi - lo) / 2;
    if (line_starts_[mid] <= offset) lo = mid;
    else hi = mid;
  }
  return Position{lo, offset - line_starts_[lo] + 1};
}

// Records the line starts inside a token that has been read already. "\r\n" counts as one break:
// with "\r" at 4 and "\n" at 5, the one new line starts at 6.
void Tokenizer::advance_lines(uint32_t from, uint32_t to) {
  const char* d = input_.data();
  for (uint32_t i = from; i < to; ++i) {
    char c = d[i];
    if (c == '\n' || c == '\f') {
      new_line(i + 1);
    } else if (c == '\r') {
      if (i + 1 < input_.size() && d[i + 1] == '\n') ++i;
      new_line(i + 1);
    }
  }
}

// Keeps only the depth of closers_, not its contents. A state can therefore be restored only while
// the levels that were open at the save are still open; levels entered since then are cut off by
// restore().
Tokenizer::State Tokenizer::save() const {
  return State{pos_,         line_,          line_start_, last_end_, pending_closer_,
               level_ended_, closer_missing_, static_cast<uint32_t>(closers_.size())};
}

void Tokenizer::restore(const State& s) {
  pos_ = s.pos;
  line_ = s.line;
  line_start_ = s.line_start;
  last_end_ = s.last_end;
  pending_closer_ = s.pending_closer;
  level_ended_ = s.level_ended;
  closer_missing_ = s.closer_missing;
  if (closers_.size() > s.depth) closers_.resize(s.depth);
}

// Gives the next token of the current level, and false at the level's closer or the end of input.
// It then keeps returning false until the level is left, a block is entered or a state is
// restored.
bool Tokenizer::next(Token& out) {
  if (level_ended_) return false;
  // The last token opened a block and the caller did not enter it, so its contents and closer are
  // passed over first. From the caller's side the opener stands for the whole block.
  if (pending_closer_ != kNoCloser) {
    uint8_t c = pending_closer_;
    pending_closer_ = kNoCloser;
    skip_block(c);
    if (level_ended_) return false;
  }
  if (!read_raw(out)) {
    level_ended_ = true;
    // Input that ends inside an entered block means its closer is missing; at the top level it is
    // the normal end.
    closer_missing_ = !closers_.empty();
    return false;
  }
  // The closer is consumed but not reported as a token, although out has been overwritten with it.
  // A closer of another kind does not end the level and is handed out like any token.
  if (!closers_.empty() && static_cast<uint8_t>(out.kind) == closers_.back()) {
    level_ended_ = true;
    return false;
  }
  // Only noted here; the next call decides, by way of enter_block() or the skip above, what
  // becomes of the block.
  if (out.opens_block()) pending_closer_ = static_cast<uint8_t>(closer_of(out.kind));
  return true;
}

// Has to follow directly on the next() that returned the opener. With no opener pending it does
// nothing, and a later leave_block() would then leave the enclosing level instead.
void Tokenizer::enter_block() {
  if (pending_closer_ == kNoCloser) return;
  closers_.push_back(pending_closer_);
  pending_closer_ = kNoCloser;
  level_ended_ = false;
  closer_missing_ = false;
}

// Reads the rest of the level, so the position ends up past the closer however much the caller had
// consumed. Nested blocks are skipped inside next(). Returns false when the input ended before the
// closer, and true at the top level, where there is nothing to leave.
bool Tokenizer::leave_block() {
  if (closers_.empty()) return true;
  Token t;
  while (next(t)) {
  }
  bool closed = !closer_missing_;
  closers_.pop_back();
  pending_closer_ = kNoCloser;
  // An enclosing level sees the end of input itself when the block ran to it.
  level_ended_ = false;
  closer_missing_ = false;
  return closed;
}

// Consumes tokens up to and including the given closer; the opener has been read already. Nesting
// is kept on an explicit stack, so deep input does not use up the call stack. Going token by token
// means that a bracket inside a string, comment or URL is not taken for a closer.
void Tokenizer::skip_block(uint8_t closer) {
  skip_stack_.clear();
  skip_stack_.push_back(closer);
  Token t;
  while (!skip_stack_.empty()) {
    if (!read_raw(t)) {
      // The end of input also ends the level the skipped block sat in.
      level_ended_ = true;
      closer_missing_ = !closers_.empty();
      return;
    }
    // Only the innermost expected closer counts. While skipping "(", the text "[ ) ]" pushes "]",
    // ignores ")" and pops at "]", with the outer ")" still awaited.
    if (static_cast<uint8_t>(t.kind) == skip_stack_.back()) {
      skip_stack_.pop_back();
    } else if (t.opens_block()) {
      skip_stack_.push_back(static_cast<uint8_t>(closer_of(t.kind)));
    }
  }
}

// Text of input_[from, to) with escapes resolved, NUL and invalid UTF-8 as
// U+FFFD. A view into the input when nothing needs changing.
std::string_view Tokenizer::decoded(uint32_t from, uint32_t to) {
  const char* d = input_.data();
  bool plain = true;
  for (uint32_t i = from; i < to; ++i) {
    unsigned char c = static_cast<unsigned char>(d[i]);
    // Carriage return and form feed need a rewrite too, since both come out as "\n".
    if (c == '\\' || c == 0 || c == '\r' || c == '\f') {
      plain = false;
      break;
    }
    if (c >= 0x80) {
      uint32_t n = utf8_length(input_, i);
      // A sequence that reaches past the range counts as invalid even when the input goes on to
      // complete it.
      if (n == 0 || i + n > to) {
        plain = false;
        break;
      }
      // The loop's own increment moves past the last byte of the sequence.
      i += n - 1;
    }
  }
  if (plain) return input_.substr(from, to - from);
  scratch_.clear();
  for (uint32_t i = from; i < to;) {
    unsigned char c = static_cast<unsigned char>(d[i]);
    if (c == '\\' && i + 1 < to) {
      unsigned char n = static_cast<unsigned char>(d[i + 1]);
      if (is_newline(n)) {  // line continuation inside a string
        i += 2;
        if (n == '\r' && i < to && d[i] == '\n') ++i;
        continue;
      }
      if (is_hex(n)) {
        uint32_t cp = 0;
        uint32_t k = i + 1;
        int count = 0;
        // At most six digits are taken, so cp stays within 0xFFFFFF and cannot overflow.
        // "\0000412" gives "A2": six digits make 0x41 and the "2" is text.
        while (k < to && count < 6 && is_hex(static_cast<unsigned char>(d[k]))) {
          cp = cp * 16 + static_cast<uint32_t>(hex_value(static_cast<unsigned char>(d[k])));
          ++k;
          ++count;
        }
        // One whitespace after the digits belongs to the escape and is dropped, with "\r\n" as
        // one. So "\41 b" decodes to "Ab".
        if (k < to && is_ws(static_cast<unsigned char>(d[k]))) {
          if (d[k] == '\r' && k + 1 < to && d[k + 1] == '\n') ++k;
          ++k;
        }
        // Zero, surrogates and values above U+10FFFF have no valid UTF-8 character to stand for,
        // so they become U+FFFD.
        if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
        append_utf8(scratch_, cp);
        i = k;
        continue;
      }
      // The escaped code point stands for itself.
      i += 1;
      if (n == 0) {
        scratch_ += kReplacement;
        ++i;
      } else if (n < 0x80) {
        scratch_.push_back(static_cast<char>(n));
        ++i;
      } else {
        uint32_t len = utf8_length(input_, i);
        if (len == 0 || i + len > to) {
          scratch_ += kReplacement;
          ++i;
        } else {
          scratch_.append(d + i, len);
          i += len;
        }
      }
      continue;
    }
    if (c == '\\') {  // escape at the end of input
      scratch_ += kReplacement;
      ++i;
      continue;
    }
    if (c == 0) {
      scratch_ += kReplacement;
      ++i;
      continue;
    }
    if (c == '\r') {
      scratch_.push_back('\n');
      i += (i + 1 < to && d[i + 1] == '\n') ? 2 : 1;
      continue;
    }
    if (c == '\f') {
      scratch_.push_back('\n');
      ++i;
      continue;
    }
    if (c >= 0x80) {
      uint32_t n = utf8_length(input_, i);
      if (n == 0 || i + n > to) {
        scratch_ += kReplacement;
        ++i;
        continue;
      }
      scratch_.append(d + i, n);
      i += n;
      continue;
    }
    scratch_.push_back(static_cast<char>(c));
    ++i;
  }
  // The scratch buffer is cleared by the next call that decodes, so the token needs a copy of its
  // own.
  return arena_.copy(scratch_);
}

namespace {

struct Cursor {
  std::string_view s;
  uint32_t size() const { return static_cast<uint32_t>(s.size()); }
  // Past the end this gives 0xFF, which equals no ASCII character, so lookahead for punctuation or
  // digits needs no bounds check. It does pass is_name_start, so tests for name characters have to
  // ask has() first.
  unsigned char at(uint32_t i) const { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0xFF; }
  bool has(uint32_t i) const { return i < s.size(); }
  // A backslash that starts an escape (not followed by a newline).
  bool valid_escape(uint32_t i) const { return has(i) && s[i] == '\\' && (!has(i + 1) || !is_newline(at(i + 1))); }
  // A single "-" is not enough: a name start, a second "-" or an escape has to follow. "-a" and
  // "--" start an identifier, "-1" does not.
  bool starts_ident(uint32_t i) const {
    if (!has(i)) return false;
    unsigned char c = at(i);
    if (c == '-') {
      if (!has(i + 1)) return false;
      unsigned char n = at(i + 1);
      return is_name_start(n) || n == '-' || (n == '\\' && valid_escape(i + 1));
    }
    if (is_name_start(c)) return true;
    return c == '\\' && valid_escape(i);
  }
  // Looks at up to three bytes: "+.5" starts a number, "+." and "-a" do not. A "." counts only
  // with a digit behind it.
  bool starts_number(uint32_t i) const {
    if (!has(i)) return false;
    unsigned char c = at(i);
    if (c == '+' || c == '-') {
      if (has(i + 1) && is_digit(at(i + 1))) return true;
      return has(i + 2) && at(i + 1) == '.' && is_digit(at(i + 2));
    }
    if (c == '.') return has(i + 1) && is_digit(at(i + 1));
    return is_digit(c);
  }
};

// Skips an escape starting at the backslash at p.
uint32_t skip_escape(const Cursor& c, uint32_t p) {
  ++p;  // backslash
  if (!c.has(p)) return p;
  if (is_hex(c.at(p))) {
    int n = 0;
    while (n < 6 && c.has(p) && is_hex(c.at(p))) {
      ++p;
      ++n;
    }
    if (c.has(p) && is_ws(c.at(p))) {
      if (c.at(p) == '\r' && c.at(p + 1) == '\n') ++p;
      ++p;
    }
    return p;
  }
  // One code point, whatever its length.
  unsigned char b = c.at(p);
  if (b < 0x80) return p + 1;
  uint32_t n = utf8_length(c.s, p);
  // An invalid byte is passed singly, just as decoded() turns it into one U+FFFD.
  return p + (n ? n : 1);
}

}  // namespace

// Reads a name from p and moves p past it; pos_ is left to the caller. An empty result is possible
// when no name starts there, so callers check first.
std::string_view Tokenizer::read_name(uint32_t& p) {
  const unsigned char* d = reinterpret_cast<const unsigned char*>(input_.data());
  const uint32_t n = static_cast<uint32_t>(input_.size());
  uint32_t from = p;
  p = name_run_end(d, p, n, false);
  // The run ended at the end of input or at an ASCII byte that cannot continue a name, so the text
  // is final as written. A backslash, NUL or non-ASCII byte goes on to the slow path.
  if (p >= n || (d[p] != '\\' && d[p] != 0 && d[p] < 0x80)) return input_.substr(from, p - from);
  // An escape may end in a newline.
  multiline_ = true;
  Cursor c{input_};
  while (c.has(p)) {
    unsigned char b = c.at(p);
    if (is_name_char(b)) {
      ++p;
    } else if (c.valid_escape(p)) {
      p = skip_escape(c, p);
    } else {
      break;
    }
  }
  return decoded(from, p);
}

// Requires starts_number() at pos_. Reads the number, then decides between percentage, dimension
// and plain number by what directly follows it.
void Tokenizer::read_numeric(Token& t) {
  Cursor c{input_};
  uint32_t p = pos_;
  uint32_t from = p;
  bool integer = true;
  // The digits as one integer and the count of them after the point, while they fit.
  uint64_t mantissa = 0;
  uint32_t digits = 0, fraction = 0;
  bool exponent = false;
  if (c.at(p) == '+' || c.at(p) == '-') {
    t.has_sign = true;
    ++p;
  }
  // Long input wraps the mantissa, which is well defined for an unsigned type and does no harm:
  // the value is used only up to 15 digits.
  for (; is_digit(c.at(p)); ++p, ++digits) mantissa = mantissa * 10 + (c.at(p) - '0');
  // The point is taken only with a digit after it, so "1." is the number 1 followed by a "."
  // delimiter.
  if (c.at(p) == '.' && is_digit(c.at(p + 1))) {
    integer = false;
    ++p;
    for (; is_digit(c.at(p)); ++p, ++digits, ++fraction) mantissa = mantissa * 10 + (c.at(p) - '0');
  }
  if (c.at(p) == 'e' || c.at(p) == 'E') {
    uint32_t q = p + 1;
    if (c.at(q) == '+' || c.at(q) == '-') ++q;
    // Without a digit the "e" belongs to the unit: "1em" stops after "1" and becomes a dimension,
    // while "1e3" is read whole.
    if (is_digit(c.at(q))) {
      integer = false;
      exponent = true;
      p = q;
      while (is_digit(c.at(p))) ++p;
    }
  }
  const char* b = input_.data() + from;
  const char* e = input_.data() + p;
  // std::from_chars accepts a leading "-" but not a "+".
  if (*b == '+') ++b;
  double v = 0;
  // Up to 15 digits the mantissa and the power of ten are exact doubles, so one division
  // rounds correctly: the value from_chars gives, without its cost.
  static constexpr double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  // Starts out as success, so the fast path below does not enter the range handling.
  std::from_chars_result r{e, std::errc()};
  if (!exponent && digits <= 15) {
    // For "-12.50" the mantissa is 1250 and fraction is 2, giving 12.5 before the sign. As
    // fraction is at most digits, the index stays inside the table.
    v = static_cast<double>(mantissa) / kPow10[fraction];
    // Negating the double, not the integer, keeps "-0" as negative zero, which the serializer
    // writes out again.
    if (*b == '-') v = -v;
  } else {
    r = std::from_chars(b, e, v);
  }
  if (r.ec == std::errc::result_out_of_range) {
    // Overflow clamps to the largest finite value; underflow to zero.
    bool neg = *b == '-';
    const char* m = b + (neg ? 1 : 0);
    bool tiny = false;
    for (const char* k = m; k < e; ++k) {
      if (*k == 'e' || *k == 'E') {
        tiny = k + 1 < e && k[1] == '-';
        break;
      }
    }
    v = tiny ? 0.0 : 3.4028234663852886e38;
    if (neg) v = -v;
  }
  if (!std::isfinite(v)) v = v < 0 ? -3.4028234663852886e38 : 3.4028234663852886e38;
  t.number = v;
  t.is_integer = integer;
  if (c.at(p) == '%') {
    t.kind = TokenKind::kPercentage;
    ++p;
  } else if (c.starts_ident(p)) {
    t.kind = TokenKind::kDimension;
    t.unit = read_name(p);
  } else {
    t.kind = TokenKind::kNumber;
  }
  pos_ = p;
}

// Starts with pos_ at the opening quote. The end of input closes a string normally; an unescaped
// newline makes it a bad string, which ends before the newline so that reading resumes there.
void Tokenizer::read_string(Token& t, char quote) {
  Cursor c{input_};
  uint32_t p = pos_ + 1;
  uint32_t from = p;
  // Without a backslash, NUL or non-ASCII byte the value is the text as written. A raw
  // newline ends the string, so only an escape can hold one.
  bool plain = true;
  auto value = [&](uint32_t to) { return plain ? input_.substr(from, to - from) : decoded(from, to); };
  while (true) {
    if (!c.has(p)) {  // end of input closes the string
      t.kind = TokenKind::kString;
      t.value = value(p);
      pos_ = p;
      return;
    }
    unsigned char b = c.at(p);
    if (b == static_cast<unsigned char>(quote)) {
      t.kind = TokenKind::kString;
      t.value = value(p);
      pos_ = p + 1;
      return;
    }
    if (is_newline(b)) {
      t.kind = TokenKind::kBadString;
      t.value = value(p);
      pos_ = p;  // the newline is not part of the token
      return;
    }
    if (b == 0 || b >= 0x80) plain = false;
    if (b == '\\') {
      plain = false;
      multiline_ = true;
      if (!c.has(p + 1)) {
        ++p;
        continue;
      }
      if (is_newline(c.at(p + 1))) {
        p += 2;
        // An escaped newline continues the string. For "\r\n" both bytes have to go, or the "\n"
        // left over would be taken for a raw newline and end the string as bad.
        if (c.at(p - 1) == '\r' && c.at(p) == '\n') ++p;
        continue;
      }
      p = skip_escape(c, p);
      continue;
    }
    ++p;
  }
}

void Tokenizer::read_url(Token& t) {
  // pos_ is right after "url(" and any whitespace.
  multiline_ = true;
  Cursor c{input_};
  uint32_t p = pos_;
  uint32_t from = p;
  while (true) {
    if (!c.has(p)) {
      t.kind = TokenKind::kUrl;
      t.value = decoded(from, p);
      pos_ = p;
      return;
    }
    unsigned char b = c.at(p);
    if (b == ')') {
      t.kind = TokenKind::kUrl;
      t.value = decoded(from, p);
      pos_ = p + 1;
      return;
    }
    if (is_ws(b)) {
      // Whitespace is allowed only before the ")" and is not part of the value: "url(a.png )"
      // gives "a.png". Anything else after it makes the URL bad, as in "url(a b)".
      uint32_t end = p;
      while (c.has(p) && is_ws(c.at(p))) ++p;
      if (!c.has(p) || c.at(p) == ')') {
        t.kind = TokenKind::kUrl;
        t.value = decoded(from, end);
        pos_ = c.has(p) ? p + 1 : p;
        return;
      }
      break;  // bad url
    }
    // Quotes, "(" and control characters are not allowed unescaped. NUL is let through because
    // decoded() turns it into U+FFFD.
    if (b == '"' || b == '\'' || b == '(' || b == 0x7F || (b <= 0x08 && b != 0) || b == 0x0B ||
        (b >= 0x0E && b <= 0x1F)) {
      break;
    }
    if (b == '\\') {
      if (c.valid_escape(p)) {
        p = skip_escape(c, p);
        continue;
      }
      break;
    }
    ++p;
  }
  // Bad URL: consume up to ")" or the end, skipping escapes.
  while (c.has(p)) {
    // The rest is swallowed as one token so that its contents are not read as CSS. An escaped ")"
    // does not end it.
    unsigned char b = c.at(p);
    if (b == ')') {
      ++p;
      break;
    }
    if (c.valid_escape(p)) {
      p = skip_escape(c, p);
      continue;
    }
    ++p;
  }
  t.kind = TokenKind::kBadUrl;
  uint32_t vend = (p > from && c.at(p - 1) == ')') ? p - 1 : p;
  t.value = decoded(from, vend);
  pos_ = p;
}

// The "(" has to follow the name directly: "rgb(" is a function, "rgb (" an identifier and a
// separate parenthesis.
void Tokenizer::read_ident_like(Token& t) {
  uint32_t p = pos_;
  std::string_view name = read_name(p);
  Cursor c{input_};
  if (c.at(p) == '(') {
    ++p;
    // The name is compared after decoding, so "u\72l(" is a URL as well. Setting bit 0x20 makes
    // the test ignore case.
    if (name.size() == 3 && (name[0] | 0x20) == 'u' && (name[1] | 0x20) == 'r' && (name[2] | 0x20) == 'l') {
      uint32_t q = p;
      while (c.has(q) && is_ws(c.at(q))) ++q;
      // With a quote next, this is an ordinary function whose argument is a string token. pos_
      // then goes right after the "(", so the whitespace looked past here is still read as a
      // token.
      if (c.at(q) != '"' && c.at(q) != '\'') {
        pos_ = q;
        read_url(t);
        return;
      }
    }
    t.kind = TokenKind::kFunction;
    t.value = name;
    pos_ = p;
    return;
  }
  t.kind = TokenKind::kIdent;
  t.value = name;
  pos_ = p;
}

// Reads one token of whatever kind, whitespace and comments included, and moves pos_ past it. Each
// case sets the kind and advances pos_ by at least one byte, so loops over it end. Returns false
// only at the end of input.
bool Tokenizer::read_raw(Token& t) {
  // The cases fill in only the fields they use, so the caller's reused token has to be cleared
  // first.
  t = Token{};
  if (pos_ >= input_.size()) {
    last_start_ = pos_;
    return false;
  }
  Cursor c{input_};
  uint32_t start = pos_;
  t.start = start;
  unsigned char b = c.at(pos_);
  switch (b) {
    case ' ': case '\t': case '\n': case '\r': case '\f': {
      // Lines are counted here, in the one pass over the whitespace.
      const char* d = input_.data();
      const uint32_t n = static_cast<uint32_t>(input_.size());
      uint32_t p = pos_;
      while (p < n) {
        char ch = d[p];
        if (ch == ' ' || ch == '\t') {
          ++p;
        } else if (ch == '\n' || ch == '\f') {
          ++p;
          // Gets the offset of the first byte after the break, which is where the new line starts.
          new_line(p);
        } else if (ch == '\r') {
          ++p;
          if (p < n && d[p] == '\n') ++p;
          new_line(p);
        } else {
          break;
        }
      }
      t.kind = TokenKind::kWhitespace;
      t.value = input_.substr(pos_, p - pos_);
      pos_ = p;
      break;
    }
    case '"': case '\'':
      read_string(t, static_cast<char>(b));
      break;
    case '#':
      if (c.has(pos_ + 1) && (is_name_char(c.at(pos_ + 1)) || c.valid_escape(pos_ + 1))) {
        t.kind = TokenKind::kHash;
        // "#1a" is a hash but not an id, since "1a" cannot start an identifier. The serializer
        // needs the difference to decide whether to escape the first digit.
        t.hash_is_id = c.starts_ident(pos_ + 1);
        uint32_t p = pos_ + 1;
        t.value = read_name(p);
        pos_ = p;
      } else {
        t.kind = TokenKind::kDelim;
        t.delim = b;
        ++pos_;
      }
      break;
    case '(': t.kind = TokenKind::kOpenParen; ++pos_; break;
    case ')': t.kind = TokenKind::kCloseParen; ++pos_; break;
    case '[': t.kind = TokenKind::kOpenSquare; ++pos_; break;
    case ']': t.kind = TokenKind::kCloseSquare; ++pos_; break;
    case '{': t.kind = TokenKind::kOpenCurly; ++pos_; break;
    case '}': t.kind = TokenKind::kCloseCurly; ++pos_; break;
    case ',': t.kind = TokenKind::kComma; ++pos_; break;
    case ':': t.kind = TokenKind::kColon; ++pos_; break;
    case ';': t.kind = TokenKind::kSemicolon; ++pos_; break;
    case '+': case '.':
      if (c.starts_number(pos_)) {
        read_numeric(t);
      } else {
        t.kind = TokenKind::kDelim;
        t.delim = b;
        ++pos_;
      }
      break;
    case '-':
      if (c.starts_number(pos_)) {
        read_numeric(t);
      } else if (c.at(pos_ + 1) == '-' && c.at(pos_ + 2) == '>') {
        t.kind = TokenKind::kCDC;
        pos_ += 3;
      } else if (c.starts_ident(pos_)) {
        read_ident_like(t);
      } else {
        t.kind = TokenKind::kDelim;
        t.delim = b;
        ++pos_;
      }
      break;
    case '/':
      if (c.at(pos_ + 1) == '*') {
        const char* d = input_.data();
        size_t n = input_.size();
        const void* hit = nullptr;
        size_t k = pos_ + 2;
        uint32_t end = static_cast<uint32_t>(n);
        uint32_t text_end = end;
        while (k < n) {
          hit = std::memchr(d + k, '*', n - k);
          if (!hit) break;
          size_t at = static_cast<const char*>(hit) - d;
          if (at + 1 < n && d[at + 1] == '/') {
            text_end = static_cast<uint32_t>(at);
            end = static_cast<uint32_t>(at + 2);
            break;
          }
          k = at + 1;
        }
        t.kind = TokenKind::kComment;
        multiline_ = true;
        t.value = input_.substr(pos_ + 2, text_end - (pos_ + 2));
        pos_ = end;
      } else {
        t.kind = TokenKind::kDelim;
        t.delim = b;
        ++pos_;
      }
      break;
    case '<':
      if (c.at(pos_ + 1) == '!' && c.at(pos_ + 2) == '-' && c.at(pos_ + 3) == '-') {
        t.kind = TokenKind::kCDO;
        pos_ += 4;
      } else {
        t.kind = TokenKind::kDelim;
        t.delim = b;
        ++pos_;
      }
      break;
    case '@':
      if (c.starts_ident(pos_ + 1)) {
        uint32_t p = pos_ + 1;
        t.kind = TokenKind::kAtKeyword;
        t.value = read_name(p);
        pos_ = p;
      } else {
        t.kind = TokenKind::kDelim;
        t.delim = b;
        ++pos_;
      }
      break;
    case '\\':
      // Fails only before a newline; a backslash as the last byte of the input still starts a
      // name.
      if (c.valid_escape(pos_)) {
        read_ident_like(t);
      } else {
        t.kind = TokenKind::kDelim;
        t.delim = b;
        ++pos_;
      }
      break;
    case '~': case '|': case '^': case '$': case '*':
      if (c.at(pos_ + 1) == '=') {
        t.kind = b == '~' ? TokenKind::kIncludeMatch
                 : b == '|' ? TokenKind::kDashMatch
                 : b == '^' ? TokenKind::kPrefixMatch
                 : b == '$' ? TokenKind::kSuffixMatch
                            : TokenKind::kSubstringMatch;
        pos_ += 2;
      } else {
        t.kind = TokenKind::kDelim;
        t.delim = b;
        ++pos_;
      }
      break;
    default:
      if (is_digit(b)) {
        read_numeric(t);
      } else if (is_name_start(b)) {
        read_ident_like(t);
      } else {
        t.kind = TokenKind::kDelim;
        t.delim = b;
        ++pos_;
      }
      break;
  }
  t.end = pos_;
  // Only whitespace (counted above), comments, strings, URLs and escapes can hold a newline.
  if (multiline_) {
    // The token is scanned a second time for line breaks, which is why the readers set the flag
    // only where one may occur. It has to be cleared, or a later whitespace token would have its
    // lines counted twice.
    advance_lines(start, pos_);
    multiline_ = false;
  }
  last_end_ = pos_;
  last_start_ = start;
  return true;
}

// ---- serialization ----

namespace {
// The space ends the escape; without it a hex digit that follows would be read as part of it. 0x0A
// becomes "\a " and "1" becomes "\31 ".
void hex_escape(unsigned char c, std::string& out) {
  static const char kHex[] = "0123456789abcdef";
  out.push_back('\\');
  if (c > 0x0F) out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 0x0F]);
  out.push_back(' ');
}
}  // namespace

// Suits text that does not stand at the start of an identifier, since a leading digit goes out
// unescaped. "a.b" becomes "a\.b".
void serialize_name(std::string_view name, std::string& out) {
  // Most names need no escape: append them whole.
  size_t plain = name_run_end(reinterpret_cast<const unsigned char*>(name.data()), 0,
                               static_cast<uint32_t>(name.size()), true);
  out.append(name.data(), plain);
  name.remove_prefix(plain);
  // Goes on from the first byte that needs escaping; when the whole name was plain, nothing is
  // left and the loop does not run.
  for (char ch : name) {
    unsigned char c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '_' || c == '-' || c >= 0x80) {
      out.push_back(ch);
    } else if (c == 0) {
      out += kReplacement;
    } else if (c < 0x20 || c == 0x7F) {
      hex_escape(c, out);
    } else {
      out.push_back('\\');
      out.push_back(ch);
    }
  }
}

// Adds to serialize_name() the rules for the first characters. A leading digit, also after one
// "-", would read back as a number, so "1a" becomes "\31 a" and "-1a" becomes "-\31 a". After "--"
// digits need no escape. An empty name writes nothing.
void serialize_identifier(std::string_view name, std::string& out) {
  if (name.empty()) return;
  if (name.size() >= 2 && name[0] == '-' && name[1] == '-') {
    out += "--";
    serialize_name(name.substr(2), out);
    return;
  }
  if (name == "-") {
    // A bare "-" would read back as a delimiter.
    out += "\\-";
    return;
  }
  if (name[0] == '-') {
    out.push_back('-');
    name.remove_prefix(1);
  }
  if (!name.empty() && is_digit(static_cast<unsigned char>(name[0]))) {
    hex_escape(static_cast<unsigned char>(name[0]), out);
    name.remove_prefix(1);
  } else if (name.substr(0, 3) == "\xEF\xBB\xBF") {
    // U+FEFF written raw at the start of the output would be read back as a byte order mark.
    out += "\\feff ";
    name.remove_prefix(3);
  }
  serialize_name(name, out);
}

void serialize_string(std::string_view value, std::string& out) {
  out.push_back('"');
  for (char ch : value) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c == '"') {
      out += "\\\"";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c == 0) {
      out += kReplacement;
    } else if (c < 0x20 || c == 0x7F) {
      hex_escape(c, out);
    } else {
      out.push_back(ch);
    }
  }
  out.push_back('"');
}

namespace {
void serialize_unquoted_url(std::string_view value, std::string& out) {
  for (char ch : value) {
    unsigned char c = static_cast<unsigned char>(ch);
    // Whitespace has to be escaped because it would end the value: a space becomes "\20 ".
    if (c <= ' ' || c == 0x7F) {
      hex_escape(c, out);
    } else if (c == '"' || c == '\'' || c == '(' || c == ')' || c == '\\') {
      out.push_back('\\');
      out.push_back(ch);
    } else {
      out.push_back(ch);
    }
  }
}
}  // namespace

void serialize_number(double value, bool is_integer, bool has_sign, std::string& out) {
  // Only the plus is written here, since a minus comes out with the digits.
  if (has_sign && !std::signbit(value)) out.push_back('+');
  // Handled first, because the conversion to an integer below would lose the sign of negative
  // zero.
  if (value == 0 && std::signbit(value)) {
    out += "-0";
    return;
  }
  if (is_integer) {
    // Integers are exact (saturating at 32 bits), not rounded to six digits.
    double v = value < -2147483648.0 ? -2147483648.0 : value > 2147483647.0 ? 2147483647.0 : value;
    out += std::to_string(static_cast<long long>(v));
    return;
  }
  // Asks for the suffix, so that 1.0 is written as "1.0" and reads back as a non-integer.
  serialize_decimal(value, true, out);
}

// With fraction_suffix a whole value gets ".0"; without it, it is written as an integer. The
// digits and the decimal exponent are taken apart first, rounded, then laid out again.
void serialize_decimal(double value, bool fraction_suffix, std::string& out) {
  bool is_integer = !fraction_suffix;
  // Single precision saturates, as CSS engines read numbers; NaN, which only a
  // computation can give, counts as 0.
  constexpr double kFloatMax = std::numeric_limits<float>::max();
  if (std::isnan(value)) value = 0;
  if (value > kFloatMax) value = kFloatMax;
  if (value < -kFloatMax) value = -kFloatMax;
  if (value == 0 && std::signbit(value)) {
    out += "-0";
    return;
  }
  // Six significant digits, the precision CSS engines keep for numbers;
  // plain decimal form unless the exponent is extreme.
  // Numbers are single precision in CSS engines: take the shortest digits of
  // the float, then round half up to six significant digits.
  char buf[64];
  float fv = static_cast<float>(std::fabs(value));
  auto r = std::to_chars(buf, buf + sizeof buf, fv, std::chars_format::scientific);
  std::string_view s(buf, static_cast<size_t>(r.ptr - buf));
  size_t e = s.find('e');
  std::string digits;
  for (char ch : s.substr(0, e)) {
    if (ch != '.') digits.push_back(ch);
  }
  int exp = 0;
  // Skips a "+" in the exponent, which from_chars would reject.
  std::from_chars(s.data() + e + 1 + (s[e + 1] == '+' ? 1 : 0), s.data() + s.size(), exp);
  // The seventh digit decides: 1234565 has digits "1234565" and becomes "123457" with exponent 6,
  // written as 1234570.
  if (digits.size() > 6) {
    bool up = digits[6] >= '5';
    digits.resize(6);
    if (up) {
      int k = 5;
      while (k >= 0 && digits[static_cast<size_t>(k)] == '9') digits[static_cast<size_t>(k--)] = '0';
      if (k < 0) {
        // All six digits were 9 and are now 0, so the value moves up a power of ten: 9999995
        // becomes "100000" with exponent 7. Dropping the last digit keeps the length at six.
        digits.insert(digits.begin(), '1');
        digits.pop_back();
        ++exp;
      } else {
        ++digits[static_cast<size_t>(k)];
      }
    }
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  if (value < 0) out.push_back('-');
  int n = static_cast<int>(digits.size());
  // From 1e21 up and below 1e-7 the exponent form is used; std::to_string supplies the minus of a
  // negative exponent.
  if (exp >= 21 || exp < -7) {
    out.push_back(digits[0]);
    if (n > 1) {
      out.push_back('.');
      out.append(digits, 1, std::string::npos);
    }
    out.push_back('e');
    out += std::to_string(exp);
    return;
  }
  if (exp < 0) {
    out += "0.";
    // Digits "15" with exponent -2 need one zero after the point, giving 0.015.
    out.append(static_cast<size_t>(-exp - 1), '0');
    out += digits;
    return;
  }
  // The digits end at or before the units place and are filled up with zeros: "15" with exponent 2
  // gives 150.
  if (exp + 1 >= n) {
    out += digits;
    out.append(static_cast<size_t>(exp + 1 - n), '0');
    if (!is_integer) out += ".0";
    return;
  }
  // The point falls among the digits: "125" with exponent 1 gives 12.5.
  out.append(digits, 0, static_cast<size_t>(exp + 1));
  out.push_back('.');
  out.append(digits, static_cast<size_t>(exp + 1), std::string::npos);
}

// Appends one token and puts no separator before or after it. Two tokens that would merge when
// read back, such as two identifiers, have to be kept apart by the caller.
void serialize_token(const Token& t, std::string& out) {
  switch (t.kind) {
    case TokenKind::kIdent: serialize_identifier(t.value, out); break;
    case TokenKind::kFunction: serialize_identifier(t.value, out); out.push_back('('); break;
    case TokenKind::kAtKeyword: out.push_back('@'); serialize_identifier(t.value, out); break;
    case TokenKind::kHash:
      out.push_back('#');
      // A hash that is not an id may start with a digit, which serialize_identifier() would
      // escape.
      if (t.hash_is_id) serialize_identifier(t.value, out); else serialize_name(t.value, out);
      break;
    case TokenKind::kString: serialize_string(t.value, out); break;
    case TokenKind::kBadString: {
      std::string tmp;
      serialize_string(t.value, tmp);
      // Drops the closing quote, since the token ended without one.
      tmp.pop_back();
      out += tmp;
      break;
    }
    case TokenKind::kUrl: out += "url("; serialize_unquoted_url(t.value, out); out.push_back(')'); break;
    case TokenKind::kBadUrl: out += "url("; out += t.value; out.push_back(')'); break;
    case TokenKind::kDelim:
      append_utf8(out, t.delim);
      // A backslash is a delimiter only before a newline; before anything else it would
      // start an escape ("(\\<newline>)" printed as "(\\)" swallowed the parenthesis).
      if (t.delim == '\\') out.push_back('\n');
      break;
    case TokenKind::kNumber:
      // Computed values are written without a plus sign and without ".0".
      if (t.computed) serialize_decimal(t.number, false, out);
      else serialize_number(t.number, t.is_integer, t.has_sign, out);
      break;
    case TokenKind::kPercentage: {
      // Kept as a fraction in single precision, as CSS engines do.
      float unit = static_cast<float>(t.number / 100.0);
      // The integer case prints t.number itself, because going through the fraction and back could
      // leave a value that is no longer whole.
      if (t.computed) serialize_decimal(static_cast<double>(unit * 100.0f), false, out);
      else if (t.is_integer) serialize_number(t.number, true, t.has_sign, out);
      else serialize_number(static_cast<double>(unit * 100.0f), false, t.has_sign, out);
      out.push_back('%');
      break;
    }
    case TokenKind::kDimension: {
      serialize_number(t.number, t.is_integer, t.has_sign, out);
      std::string_view u = t.unit;
      // A unit that would read back as an exponent is escaped.
      if (u == "e" || u == "E" || u.substr(0, 2) == "e-" || u.substr(0, 2) == "E-") {
        out += u[0] == 'e' ? "\\65 " : "\\45 ";
        // The rest no longer stands at the start of the unit, so it needs only the rules for
        // names.
        serialize_name(u.substr(1), out);
      } else {
        serialize_identifier(u, out);
      }
      break;
    }
    case TokenKind::kWhitespace: out += t.value; break;
    case TokenKind::kCDO: out += "<!--"; break;
    case TokenKind::kCDC: out += "-->"; break;
    case TokenKind::kColon: out.push_back(':'); break;
    case TokenKind::kSemicolon: out.push_back(';'); break;
    case TokenKind::kComma: out.push_back(','); break;
    case TokenKind::kIncludeMatch: out += "~="; break;
    case TokenKind::kDashMatch: out += "|="; break;
    case TokenKind::kPrefixMatch: out += "^="; break;
    case TokenKind::kSuffixMatch: out += "$="; break;
    case TokenKind::kSubstringMatch: out += "*="; break;
    case TokenKind::kOpenSquare: out.push_back('['); break;
    case TokenKind::kCloseSquare: out.push_back(']'); break;
    case TokenKind::kOpenParen: out.push_back('('); break;
    case TokenKind::kCloseParen: out.push_back(')'); break;
    case TokenKind::kOpenCurly: out.push_back('{'); break;
    case TokenKind::kCloseCurly: out.push_back('}'); break;
    // A comment cut off by the end of input is closed here, so text written after it is not
    // swallowed.
    case TokenKind::kComment: out += "/*"; out += t.value; out += "*/"; break;
  }
}

}  // namespace quarn::css
