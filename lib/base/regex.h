#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quarn::base {

// A compile failure: what is wrong and the byte offset in the pattern where it was found.
struct RegexError {
  std::string message;
  size_t offset = 0;
};

// A regular expression in the usual Perl-style syntax, matched in time linear in the
// text (a Pike VM over a compiled program; no backtracking), so any user-written pattern
// is safe to run on any input: matching costs at most text length times program size, and
// compiling is linear in the pattern. A pattern that is a plain string is searched for as
// bytes; otherwise positions whose first byte cannot begin a match are skipped.
//
// Dialect (close to RE2 and Rust's regex crate):
// - literals; escapes \\ \. (any escaped ASCII punctuation is literal) \n \t \r \f \v \a \e
//   \0 (NUL) \xHH \x{H..} \uHHHH \u{H..}; \Q...\E quotes a literal run;
// - . (any code point except \n; any at all under (?s)); classes [abc] [^a-z], escapes and
//   \d \w \s inside them (\b there is a backspace), POSIX [[:alpha:]] and [[:^alpha:]];
// - \d \D \w \W \s \S \b \B use ASCII definitions: \d = [0-9], \w = [0-9A-Za-z_],
//   \s = [\t\n\v\f\r ];
// - ^ $ (beginning and end of text; of lines under (?m), lines ending at \n), \A \z;
//   $ without (?m) matches only at the very end, never before a final \n;
// - groups ( ) (?: ) (?P<name> ) (?<name> ), comments (?# ...), alternation |;
// - quantifiers * + ? {n} {n,} {n,m} and the lazy forms with a trailing ?; a '{' that does
//   not start a valid count is a literal; a quantifier directly after another is an error;
// - flags (?i) (?m) (?s) (?x), negation (?-i), several at once (?im-s), scoped (?i:...).
//   Case-insensitive matching uses simple (one-to-one) case folding for ASCII, Latin-1,
//   Latin Extended-A and Additional, Greek, Cyrillic, Armenian and fullwidth Latin letters
//   (with the Kelvin and Angstrom signs); no fold maps one character to several. \d \w \s,
//   their negations and negated POSIX classes are not folded.
// Not supported, each a compile error: backreferences, look-around, \p{..} properties,
// possessive quantifiers, octal escapes.
//
// Among matches that start at the same leftmost position, the one found is the one a
// backtracking engine would find first, with one exception: when a loop's body matches
// empty, Perl and Python stop iterating; this engine does too when that empty path reaches
// the end of the body untouched by the previous iteration (as in (a|)* or (?:b|a*?)+), but
// otherwise, as RE2 and Rust's regex, it may pick another of those matches.
//
// Text is matched by code point. Text is treated as UTF-8; each byte that does not start a
// valid UTF-8 sequence (overlong forms, surrogates and values above U+10FFFF included) is
// one character U+FFFD of length one byte. Match offsets are byte offsets and always fall
// on these character boundaries.
//
// Limits: groups and quantifiers nest at most kMaxNesting deep, a count is at most
// kMaxRepeat, and the compiled program holds at most kMaxProgramSize instructions
// (so ((a{100}){100}){100} is rejected rather than blown up).
//
// A Regex is immutable once compiled, copyable and movable; const members may run
// concurrently from several threads. Matching a program of up to kInlineScratch
// instructions allocates nothing. A default-constructed Regex matches nothing.
class Regex {
 public:
  static constexpr size_t kMaxNesting = 200;
  static constexpr uint32_t kMaxRepeat = 1000;
  static constexpr size_t kMaxProgramSize = 50000;
  static constexpr size_t kInlineScratch = 128;
  // find_groups keeps, per live thread, two slots per group: the threads that can be alive
  // at once times the slots per thread is bounded by this at compile time, and so is its
  // extra work per character.
  static constexpr size_t kMaxCaptureCells = size_t{1} << 18;

  // Either the compiled expression or the reason it does not compile. Never throws.
  static std::variant<Regex, RegexError> compile(std::string_view pattern);

  // Unanchored: is there a match anywhere in the text?
  bool search(std::string_view text) const;

  // The leftmost match, preferring among matches at that start what a backtracking
  // engine would find first (greedy/lazy priorities): [begin, end) in bytes.
  std::optional<std::pair<size_t, size_t>> find(std::string_view text) const;

  // The leftmost match as find() gives it (entry 0) and the span of each capturing group
  // in it (entry g for group g, counted by opening parenthesis), or nullopt for a group that
  // took no part. A group inside a loop reports the last iteration it took part in, as in
  // Perl and Python: (?:(a)|b)+ on "ab" gives group 1 [0, 1). Slower than find(), and it
  // allocates: for when the groups are wanted.
  using Captures = std::vector<std::optional<std::pair<size_t, size_t>>>;
  std::optional<Captures> find_groups(std::string_view text) const;

  // Number of capturing groups and their names (empty for unnamed ones), in order.
  size_t group_count() const { return group_names_.size(); }
  const std::vector<std::string>& group_names() const { return group_names_; }

  // Instructions in the compiled program (for tests and diagnostics).
  size_t program_size() const { return program_.size(); }

  // The compiled program. Public only so that the compiler and matcher's helpers can name
  // these types; nothing outside regex.cc builds or reads them.
  enum class Op : uint8_t {
    kChar, kClass, kAny, kAnyNotNewline, kSplit, kJump, kLoopBack, kLoopSplit, kSave, kAssert,
    kMatch
  };
  enum class Assertion : uint8_t {
    kBeginText, kEndText, kBeginLine, kEndLine, kWordBoundary, kNotWordBoundary
  };
  struct Inst {
    Op op;
    Assertion assertion;
    uint32_t out;  // next instruction; the preferred branch of a split
    uint32_t arg;  // code point (kChar), class index (kClass), other branch (kSplit),
                   // loop exit (kLoopBack, kLoopSplit; their out is the loop's head),
                   // capture slot (kSave: 2g for group g's start, 2g + 1 for its end)
    bool lazy = false;  // kLoopSplit: prefer the exit
  };
  struct Range {
    uint32_t lo, hi;
  };
  struct CharClass {
    uint64_t ascii[2];  // bit set of the ASCII members, for the common case
    uint32_t first, count;  // sorted, disjoint ranges in ranges_ for the rest
  };

 private:
  friend class RegexCompiler;
  template <bool kFirstOnly>
  std::optional<std::pair<size_t, size_t>> run(std::string_view text) const;
  bool class_has(const CharClass& c, uint32_t cp) const;
  // Whether a thread at `inst` moves on past the character `here` (negative: none).
  bool steps(const Inst& inst, int32_t here) const;
  bool first_byte(uint8_t b) const { return (first_bytes_[b / 64] >> (b % 64)) & 1; }

  std::vector<Inst> program_;
  std::vector<CharClass> classes_;
  std::vector<Range> ranges_;
  std::vector<std::string> group_names_;
  uint32_t start_ = 0;
  uint32_t threads_ = 0;  // instructions that a thread can wait at: consumers and the match
  bool anchored_ = false;  // starts with \A (or ^ outside (?m)): try position 0 only
  // A pattern that is a plain string is searched for as bytes, without the VM.
  bool is_literal_ = false;
  std::string literal_;
  // When no match can be empty, the bytes that can begin one: positions starting with any
  // other byte are skipped while no thread is alive.
  bool skip_ = false;
  uint64_t first_bytes_[4] = {0, 0, 0, 0};
};

}  // namespace quarn::base
