/*
 * Copies CSS token by token into an output string, replacing theme tokens and breakpoint preludes
 * on the way. Rewriter::run() drives a small state machine: an opener starts a mode in which
 * tokens are held back until one arrives that cannot continue it, and the held text is then
 * replaced or written back. Paths and breakpoint names are cut from the source by offset, while
 * the serialized copy serves only for writing back. Nested blocks are followed with a stack of
 * closing characters kept in step with the tokenizer.
 */
#include "src/parse_css/theme_rewrite.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "lib/base/arena.h"
#include "lib/css/tokenizer.h"
#include "src/logger/logger.h"

namespace quarn::parse_css {
namespace {

using css::Token;
using css::TokenKind;

struct CodePointRange {
  char32_t first, last;
};
// The binary search in is_alphanumeric() needs these ranges sorted and free of overlap; both ends
// are inclusive.
constexpr CodePointRange kAlphanumeric[] = {
#include "src/parse_css/alnum_table.inc"
};

bool is_alphanumeric(char32_t c) {
  // Setting bit 0x20 folds upper case onto lower case; the neighbours "@" and "[" become 0x60 and
  // 0x7B, just outside a to z.
  if (c < 0x80) return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
  // Finds the first range starting after c, so the one before it is the only range that can
  // contain c.
  const auto* it = std::upper_bound(std::begin(kAlphanumeric), std::end(kAlphanumeric), c,
                                    [](char32_t v, const CodePointRange& r) { return v < r.first; });
  return it != std::begin(kAlphanumeric) && c <= (it - 1)->last;
}

// Unicode White_Space.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Lies above 0x10FFFF, so it can't be mistaken for a decoded code point.
constexpr char32_t kInvalid = 0xFFFFFFFF;

// Decodes one code point at s[i], advancing i; malformed bytes give kInvalid
// and advance by one.
char32_t decode_at(std::string_view s, size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) { ++i; return b0; }
  size_t len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 0;
  if (len == 0 || b0 > 0xF4 || i + len > s.size()) { ++i; return kInvalid; }
  // The mask keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. For C3
  // A9 that gives 3, then 3 << 6 | 0x29 = 0xE9.
  char32_t c = b0 & (0x3F >> (len - 1));
  for (size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) { ++i; return kInvalid; }
    c = c << 6 | (b & 0x3F);
  }
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  // kMin is indexed by length and rejects overlong forms: C0 AF would decode to 0x2F, below the
  // two-byte minimum of 0x80. Surrogates are refused as well.
  if (c < kMin[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) { ++i; return kInvalid; }
  i += len;
  return c;
}

// Length of the UTF-8 sequence that ends at s[end-1] when it is one valid code point.
size_t last_code_point_length(std::string_view s, size_t end, char32_t& c) {
  // Requires end > 0. Steps back over at most three continuation bytes to a possible lead byte.
  size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  size_t i = start;
  c = decode_at(s, i);
  // Decoding must stop exactly at end; otherwise stray continuation bytes follow a shorter
  // character, and the last byte alone counts as invalid.
  if (i == end && c != kInvalid) return end - start;
  c = kInvalid;
  return 1;
}

std::string_view trim_white_space(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    size_t i = begin;
    if (!is_white_space(decode_at(s, i))) break;
    begin = i;
  }
  size_t end = s.size();
  while (end > begin) {
    char32_t c;
    size_t n = last_code_point_length(s, end, c);
    if (!is_white_space(c)) break;
    end -= n;
  }
  return s.substr(begin, end - begin);
}

// Segments separated by ".", each non-empty and made of letters, digits, "-" and "_".
bool is_valid_path(std::string_view path) {
  // Starting as true rejects a leading dot, and the final check rejects a trailing dot or an empty
  // path. "a..b" fails at its second dot.
  bool segment_empty = true;
  for (size_t i = 0; i < path.size();) {
    if (path[i] == '.') {
      if (segment_empty) return false;
      segment_empty = true;
      ++i;
      continue;
    }
    const char32_t c = decode_at(path, i);
    if (c != '-' && c != '_' && !is_alphanumeric(c)) return false;
    segment_empty = false;
  }
  return !segment_empty;
}

// Numbers and dimensions belong here because CSS tokenization reads the ".4" in "$space.4" as one
// number, not as a dot followed by a name.
bool continues_theme_token(const Token& t) {
  return t.kind == TokenKind::kIdent || t.kind == TokenKind::kNumber || t.kind == TokenKind::kDimension ||
         t.is_delim('.');
}

bool continues_prelude(const Token& t) {
  return t.kind == TokenKind::kIdent || t.kind == TokenKind::kNumber || t.kind == TokenKind::kDimension ||
         t.kind == TokenKind::kWhitespace || t.kind == TokenKind::kDelim;
}

char closing_char(TokenKind opener) {
  switch (opener) {
    case TokenKind::kOpenSquare: return ']';
    case TokenKind::kOpenCurly: return '}';
    default: return ')';
  }
}

// kNormal writes tokens straight through; kThemeToken follows a "$" and kPrelude follows
// "@screen", both holding tokens back.
enum class Mode { kNormal, kThemeToken, kPrelude };

// Good for one run() only, since that moves the output away. It refers to the caller's CSS and
// theme without copying them, so both must outlive it.
class Rewriter {
 public:
  Rewriter(std::string_view css, const std::optional<Theme>& theme) : css_(css), theme_(theme) {
    // The hyphen is part of the stored prefix: "app" turns $colors.primary into
    // var(--app-colors-primary).
    if (theme_ && theme_->prefix) prefix_part_ = *theme_->prefix + "-";
    out_.reserve(css.size() + css.size() / 8);
  }

  std::string run() {
    base::Arena arena;
    css::Tokenizer tokenizer(css_, arena);
    tokenizer_ = &tokenizer;
    // Closing characters of the open blocks. The mode is always normal when a
    // block opens, so an enclosing level has nothing else to keep while its
    // block's contents are rewritten.
    std::vector<char> closers;
    Token t;
    for (;;) {
      if (!tokenizer.next(t)) {
        // Held text must be flushed before the closing character, or it would land outside its
        // block. The same branch handles the end of a block and the end of the input.
        end_mode();
        if (closers.empty()) break;
        tokenizer.leave_block();
        out_ += closers.back();
        closers.pop_back();
        continue;
      }
      // Skipped before the mode check, so a comment is neither held nor ends a held sequence.
      if (t.kind == TokenKind::kComment) continue;
      if (mode_ != Mode::kNormal) {
        const bool continues = mode_ == Mode::kThemeToken ? continues_theme_token(t) : continues_prelude(t);
        if (continues) {
          hold(t);
          continue;
        }
        // Only "{" can complete a breakpoint rule. The token that ends a mode isn't consumed here;
        // it falls through to normal handling, so "{" still opens its block and the second "$" in
        // "$a$b" starts a new token.
        if (mode_ == Mode::kPrelude && t.kind == TokenKind::kOpenCurly) {
          resolve_prelude();
        } else {
          end_mode();
        }
      }
      // Normal mode from here on.
      if (t.is_delim('$')) {
        open(t, Mode::kThemeToken);
      } else if (t.kind == TokenKind::kAtKeyword && t.value == "screen") {
        open(t, Mode::kPrelude);
      } else if (t.opens_block()) {
        css::serialize_token(t, out_);
        // Each enter_block() goes with one pushed closer, and the end-of-block branch undoes both
        // together.
        tokenizer.enter_block();
        closers.push_back(closing_char(t.kind));
      } else {
        css::serialize_token(t, out_);
      }
    }
    return std::move(out_);
  }

 private:
  void open(const Token& t, Mode mode) {
    mode_ = mode;
    // Taken after the opener, so the later source slice leaves out "$" or "@screen" itself.
    open_end_ = t.end;
    open_line_ = tokenizer_->position_of(t.end).line;
    held_.clear();
    held_count_ = 0;
    hold(t);
  }

  void hold(const Token& t) {
    css::serialize_token(t, held_);
    ++held_count_;
    last_end_ = t.end;
    last_line_ = tokenizer_->position_of(t.end).line;
  }

  void write_held_back() {
    out_ += held_;
    held_.clear();
    held_count_ = 0;
    mode_ = Mode::kNormal;
  }

  void drop_held() {
    held_.clear();
    held_count_ = 0;
    mode_ = Mode::kNormal;
  }

  // Held tokens beyond the opener, all ending on the opener's line.
  bool has_one_line_tail() const { return held_count_ > 1 && last_line_ == open_line_; }

  // Does nothing in normal mode. A prelude that ends here never met its "{", so it goes back
  // unchanged.
  void end_mode() {
    if (mode_ == Mode::kThemeToken) end_theme_token();
    else if (mode_ == Mode::kPrelude) write_held_back();
  }

  void end_theme_token() {
    // A lone "$" has nothing held after it and is written back without a warning.
    if (!has_one_line_tail()) return write_held_back();
    const std::string_view path = css_.substr(open_end_, last_end_ - open_end_);
    if (!is_valid_path(path)) {
      logger::append("Warning: Invalid theme token format '" + std::string(path) +
                         "'. Expected format: $identifier or $identifier.segment.value (camelCase recommended)",
                     LogLevel::Warn);
      return write_held_back();
    }
    out_ += "var(--";
    out_ += prefix_part_;
    // Replacing byte by byte is fine for UTF-8, where "." never occurs inside a multi-byte
    // character.
    for (char c : path) out_ += c == '.' ? '-' : c;
    out_ += ')';
    drop_held();
  }

  // For "@screen md {" the slice " md " trims to "md", and a width of 768px gives "@media
  // (min-width: 768px)"; run() then adds the "{". A prelude whose last held token ends on another
  // line, even just whitespace, is written back without a log entry.
  void resolve_prelude() {
    if (!has_one_line_tail()) return write_held_back();
    const std::string_view name = trim_white_space(css_.substr(open_end_, last_end_ - open_end_));
    const std::string* width = nullptr;
    if (theme_ && theme_->breakpoints) {
      auto it = theme_->breakpoints->find(std::string(name));
      if (it != theme_->breakpoints->end()) width = &it->second;
    }
    // Also reached when there is no theme or it has no breakpoints.
    if (!width) {
      logger::append("Error: No matching breakpoint found for '@screen " + std::string(name) + "'",
                     LogLevel::Error);
      return write_held_back();
    }
    out_ += "@media (min-width: ";
    out_ += *width;
    out_ += ')';
    drop_held();
  }

  std::string_view css_;
  const std::optional<Theme>& theme_;
  std::string prefix_part_;
  std::string out_;
  Mode mode_ = Mode::kNormal;
  std::string held_;  // serialization of the held tokens, in source order
  // Counts the opener too, so 1 means nothing followed it.
  uint32_t held_count_ = 0;
  // Points at a local of run() and must not be used after run() returns.
  const css::Tokenizer* tokenizer_ = nullptr;  // the one run() reads with
  // The end values are offsets into css_ that delimit the path or name; the lines serve the
  // one-line check.
  uint32_t open_end_ = 0, open_line_ = 0;
  uint32_t last_end_ = 0, last_line_ = 0;
};

}  // namespace

std::string theme_rewrite(std::string_view css, const std::optional<Theme>& theme) {
  return Rewriter(css, theme).run();
}

}  // namespace quarn::parse_css
