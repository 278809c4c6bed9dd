/*
 * Drives the Regex class through tables of patterns, texts and expected byte spans, then through
 * limits, random input, threads and timing. A match table goes to check_matches, which compiles a
 * row's pattern, runs find and search on the text and compares both with that row. Error and
 * capture tables have their own loops, over the compile error and over find_groups. The remaining
 * tests obtain compiled patterns mostly through must_compile and compare spans as strings made by
 * describe. Nothing mutable is shared between tests, so they can run in any order.
 */
#include "lib/base/regex.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace quarn::base {
namespace {

// Offsets are signed in the tables so that this negative value can't collide with a real position,
// 0 included.
constexpr int64_t kNo = -1;

// Spans are half-open byte offsets, not character counts. The views are built from literals, whose
// length stops at the first NUL, so a row holding a NUL has to pass its length explicitly.
struct MatchCase {
  std::string_view pattern, text;
  int64_t begin, end;  // kNo: no match
};

// Spans are compared as text, so a failing check prints both sides readably. The format has to
// stay identical to the one in expected_span, or rows that agree would be reported as different.
std::string describe(const std::optional<std::pair<size_t, size_t>>& span) {
  if (!span) return "no match";
  return "[" + std::to_string(span->first) + ", " + std::to_string(span->second) + ")";
}

// Only begin decides whether a row expects no match; end is then ignored.
std::string expected_span(const MatchCase& c) {
  if (c.begin == kNo) return "no match";
  return "[" + std::to_string(c.begin) + ", " + std::to_string(c.end) + ")";
}

// The same row checks find, for the exact span, and search, for the bare yes or no, so the two
// entry points can't drift apart unnoticed.
void check_matches(const MatchCase* cases, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const MatchCase& c = cases[i];
    auto compiled = Regex::compile(c.pattern);
    // A pattern that fails to compile is recorded and skipped so that the later rows still run.
    // Without the continue, std::get<Regex> below would throw, because the variant holds the
    // error.
    if (auto* error = std::get_if<RegexError>(&compiled)) {
      ADD_FAILURE() << "/" << c.pattern << "/ does not compile: " << error->message << " at "
                    << error->offset;
      continue;
    }
    const Regex& re = std::get<Regex>(compiled);
    const auto span = re.find(c.text);
    EXPECT_EQ(describe(span), expected_span(c)) << "/" << c.pattern << "/ on \"" << c.text << "\"";
    EXPECT_EQ(re.search(c.text), c.begin != kNo) << "/" << c.pattern << "/ on \"" << c.text << "\"";
  }
}

// Deduces the row count from the array type, so a table can grow without a separate number to keep
// in step. The two-argument call inside resolves to the pointer overload above, not back to this
// one.
template <size_t N>
void check_matches(const MatchCase (&cases)[N]) {
  check_matches(cases, N);
}

// For patterns expected to be valid. A failure is recorded without ending the test, and the
// default Regex handed back matches nothing, so the caller carries on and its own checks usually
// fail too. A fatal gtest assertion can't be used here because the function returns a value.
Regex must_compile(std::string_view pattern) {
  auto compiled = Regex::compile(pattern);
  if (auto* error = std::get_if<RegexError>(&compiled)) {
    ADD_FAILURE() << "does not compile: " << error->message;
    return Regex();
  }
  return std::get<Regex>(std::move(compiled));
}

// An empty pattern matches at offset 0, even in an empty text. Offsets count bytes: in "l'été" the
// two leading characters take 2 bytes and "été" takes 2 + 1 + 2, giving [2, 7).
constexpr MatchCase kLiterals[] = {
    {"abc", "xxabcxx", 2, 5},
    {"abc", "ab", kNo, kNo},
    {"abc", "abxabc", 3, 6},
    {"", "abc", 0, 0},
    {"", "", 0, 0},
    {"Class", "buttonClassName", 6, 11},
    {"Class", "className", kNo, kNo},
    {"\xC3\xA9t\xC3\xA9", "l'\xC3\xA9t\xC3\xA9", 2, 7},
    {"}", "a}", 1, 2},
    {std::string_view("a\0b", 3), std::string_view("xa\0b", 4), 1, 4},  // NUL is a character
    {std::string_view("a\0?b", 4), "ab", 0, 2},
    {"]", "a]", 1, 2},
};
TEST(RegexMatch, Literals) { check_matches(kLiterals); }

// However an escape spells a character, the span covers its UTF-8 bytes: U+263A after "a" is three
// bytes long, so it matches [1, 4). In the "\Qab\E+" row a quantifier applied to the whole quoted
// text would stop at 2 in "abbb", since "ab" isn't repeated there.
constexpr MatchCase kEscapes[] = {
    {"a\\.b", "a.b", 0, 3},
    {"a\\.b", "axb", kNo, kNo},
    {"\\\\", "a\\b", 1, 2},
    {"\\n", "a\nb", 1, 2},
    {"\\t\\r\\f\\v", "x\t\r\f\v", 1, 5},
    {"\\a\\e", "\x07\x1B", 0, 2},
    {"\\0", std::string_view("a\0b", 3), 1, 2},
    {"\\x41", "zA", 1, 2},
    {"\\x{263A}", "a\xE2\x98\xBA", 1, 4},
    {"\\x{1F600}", "\xF0\x9F\x98\x80", 0, 4},
    {"\\u00e9", "\xC3\xA9", 0, 2},
    {"\\u{e9}", "\xC3\xA9", 0, 2},
    {"\\*\\+\\?\\(\\)\\[\\]\\{\\}\\|\\^\\$\\/\\-", "*+?()[]{}|^$/-", 0, 14},
    {"\\#\\ \\%", "# %", 0, 3},
    {"\\Qa.b*\\E", "a.b*", 0, 4},
    {"\\Qa.b*\\E", "axbb", kNo, kNo},
    {"\\Qab\\E+", "abbb", 0, 4},  // the quantifier takes the last quoted character
    {"\\Qa|b", "a|b", 0, 3},      // unterminated: quoted to the end
};
TEST(RegexMatch, Escapes) { check_matches(kEscapes); }

// Text is read as UTF-8; each byte outside a well-formed sequence is one U+FFFD.
constexpr MatchCase kDotAndUtf8[] = {
    {"a.c", "abc", 0, 3},
    {"a.c", "a\nc", kNo, kNo},
    {"(?s)a.c", "a\nc", 0, 3},
    {"a.c", "a\xC3\xA9" "c", 0, 4},
    {"^.$", "\xF0\x9F\x98\x80", 0, 4},
    {"^.$", "\xFF", 0, 1},
    {"^.$", "\xC3", 0, 1},                 // truncated sequence
    {"a.b", "a\xE2\x82" "b", kNo, kNo},    // two invalid bytes, two characters
    {"a..b", "a\xE2\x82" "b", 0, 4},
    {"^..$", "\xC0\xAF", 0, 2},            // overlong '/'
    {"^...$", "\xED\xA0\x80", 0, 3},       // encoded surrogate
    {"^....$", "\xF4\x90\x80\x80", 0, 4},  // above U+10FFFF
    {"\\x{FFFD}", "a\xFF" "b", 1, 2},
    {"[^a]", "\xFF", 0, 1},
    {"\xC3\xA9+", "\xC3\xA9\xC3\xA9\xC3", 0, 4},
    {"b", "\xFF\xFE" "b", 2, 3},
};
// Literals such as "a\xC3\xA9" "c" are split because a C++ hex escape swallows the hex digits that
// follow it, and b and c are hex digits. In the row for é+ the match ends at 4: the fifth byte is
// a lone lead byte, read as U+FFFD and therefore not another é.
TEST(RegexMatch, DotAndUtf8) { check_matches(kDotAndUtf8); }

// Plain strings are searched as bytes, and other patterns skip bytes that cannot begin a
// match; both must keep the character boundaries and context the VM would see.
constexpr MatchCase kSkippingAhead[] = {
    {"\xC3\xA9", "\xC3\xC3\xA9", 1, 3},
    {"\xC3\xA9", "\xE2\xC3\xA9", 1, 3},
    {"\\x{FFFD}", "ab\xE2\x82", 2, 3},
    {"\\x{FFFD}b", "a\xE2\x82" "b", 2, 4},
    {"[\\x{FFFD}x]", "ab\xFF", 2, 3},
    {"\\bfoo", "\xC3\xA9" "foo", 2, 5},
    {"\\Bfoo", "\xC3\xA9" "foo", kNo, kNo},
    {"\\Bfoo", "_foo", 1, 4},
    {"(?m)^b", "\xC3\xA9\nb", 3, 4},
    {"(?m)^b", "\xC3\xA9" "b", kNo, kNo},
    {"\\x{10000}", "\xF0\x90\x80\x80", 0, 4},
    {"[\\x{800}-\\x{FFFF}]", "a\xE0\xA0\x80", 1, 4},
    {"[^a]b", "aa\xC3\xA9" "b", 2, 5},
    {"[^a]b", "aa\xA9" "b", 2, 4},
    {"x", "\xF0\x9F\x98\x80x", 4, 5},
    {"(?i)x", "\xF0\x9F\x98\x80X", 4, 5},
    {"abc", "ababc", 2, 5},
    {"(?:ab|cd)", "xxxxcd", 4, 6},
};
// Two rows show what skipping must not break. For [^a]b on "aaéb" the match starts at 2, the first
// byte of é, and not at 3 in its middle, giving [2, 5). With the lone byte A9 in place of é that
// byte is a character by itself, giving [2, 4). Likewise \Bfoo fails after é, because é is not a
// word character and so a boundary lies before the f.
TEST(RegexMatch, SkippingAhead) { check_matches(kSkippingAhead); }

// A ']' directly after '[' or '[^' is a member and doesn't close the class: "[^]a]" on "]ab"
// passes over both excluded characters and matches "b" at 2. A '-' is a plain member at either end
// of the class or right after a finished range. Inside a class \b is the backspace character,
// while outside it is the word boundary.
constexpr MatchCase kClasses[] = {
    {"[abc]+", "xxbcay", 2, 5},
    {"[^a-c]+", "abcdef", 3, 6},
    {"[a-]", "-", 0, 1},
    {"[-a]", "x-", 1, 2},
    {"[]a]", "]", 0, 1},
    {"[^]a]", "]ab", 2, 3},
    {"[\\]]", "]", 0, 1},
    {"[\\d.]+", "x1.5y", 1, 4},
    {"[\\w-]+", "a-b c", 0, 3},
    {"[\\s]", "a b", 1, 2},
    {"[\\D]", "1a", 1, 2},
    {"[^\\W]+", "..ab_1.", 2, 6},
    {"[[:alpha:]]+", "12ab3", 2, 4},
    {"[[:^digit:]]+", "12ab3", 2, 4},
    {"[[:upper:][:digit:]]+", "aB3c", 1, 3},
    {"[[:punct:]]", "a!", 1, 2},
    {"[[:xdigit:]]+", "xDEADbeefz", 1, 9},
    {"[[:space:]]", "a\tb", 1, 2},
    {"[[:word:]]+", "-a_1-", 1, 4},
    {"[[:alnum:]]+", "-a1-", 1, 3},
    {"[[:blank:]]", "a\nb c", 3, 4},
    {"[[:cntrl:]]", "a\x01", 1, 2},
    {"[[:lower:]]+", "ABcdE", 2, 4},
    {"[[:print:]]+", "\x01" "ab", 1, 3},
    {"[[:graph:]]+", " ab ", 1, 3},
    {"[[:ascii:]]+", "\xC3\xA9" "ab", 2, 4},
    {"[[:x]", ":", 0, 1},  // not a POSIX class: '[' ':' 'x' as members
    {"[\\x{e9}-\\x{ea}]", "\xC3\xAA", 0, 2},
    {"[\xC3\xA9]", "e\xC3\xA9", 1, 3},
    {"[^a]", "\xC3\xA9", 0, 2},
    {"[\\^]", "^", 0, 1},
    {"[a^]", "^", 0, 1},
    {"[\\b]", "\b", 0, 1},
    {"[\\n-\\r]+", "a\n\r", 1, 3},
    {"[\\x00-\\x{10FFFF}]", "\xF4\x8F\xBF\xBF", 0, 4},
    {"[^\\x00-\\x{10FFFF}]", "abc", kNo, kNo},
    {"[a-c-e]+", "-e", 0, 2},  // 'a'-'c', '-', 'e'
};
TEST(RegexMatch, Classes) { check_matches(kClasses); }

// Perl classes have ASCII meanings.
constexpr MatchCase kPerlClasses[] = {
    {"\\d+", "ab123c", 2, 5},
    {"\\D+", "12ab3", 2, 4},
    {"\\w+", "  foo_1 ", 2, 7},
    {"\\W+", "ab, cd", 2, 4},
    {"\\s+", "a \t\n\v\f\rb", 1, 7},
    {"\\S+", "  ab ", 2, 4},
    {"\\d", "\xD9\xA3", kNo, kNo},            // ARABIC-INDIC DIGIT THREE
    {"\\w", "\xC3\xA9", kNo, kNo},
    {"\\s", "\xC2\xA0", kNo, kNo},            // NO-BREAK SPACE
    {"\\W", "\xC3\xA9", 0, 2},
};
// The negated classes cover everything outside the ASCII sets, so \W takes é as one character of
// two bytes, [0, 2), while \w finds nothing in it.
TEST(RegexMatch, PerlClasses) { check_matches(kPerlClasses); }

// The m flag changes ^ and $ but leaves \A and \z tied to the ends of the text. Positions outside
// the text count as non-word, so in an empty text \B holds and \b does not. An anchor in the
// middle of a pattern is still an anchor: a^b can't match the literal text "a^b".
constexpr MatchCase kAnchors[] = {
    {"^abc", "abcabc", 0, 3},
    {"^abc", "xabc", kNo, kNo},
    {"abc$", "abcabc", 3, 6},
    {"abc$", "abc\n", kNo, kNo},  // $ is the very end, not before a final newline
    {"(?m)^b", "a\nb", 2, 3},
    {"(?m)a$", "a\nb", 0, 1},
    {"(?m)^$", "a\n\nb", 2, 2},
    {"(?m)^", "", 0, 0},
    {"^", "", 0, 0},
    {"$", "abc", 3, 3},
    {"^$", "", 0, 0},
    {"^$", "a", kNo, kNo},
    {"\\Aab", "ab", 0, 2},
    {"ab\\z", "abab", 2, 4},
    {"(?m)\\Ab", "a\nb", kNo, kNo},
    {"(?m)a\\z", "a\nb", kNo, kNo},
    {"a^b", "a^b", kNo, kNo},
    {"(?:^|,)x", "a,x", 1, 3},
    {"x(?:$|,)", "ax", 1, 2},
    {"\\bfoo\\b", "a foo b", 2, 5},
    {"\\bfoo\\b", "afoo", kNo, kNo},
    {"\\Bo\\B", "foo", 1, 2},
    {"\\b", "", kNo, kNo},
    {"\\B", "", 0, 0},
    {"\\b", "  ", kNo, kNo},
    {"\\b", "  a", 2, 2},
    {"a\\b", "ab a", 3, 4},
    {"\\b\xC3\xA9", "\xC3\xA9", kNo, kNo},  // é is not a word character
};
TEST(RegexMatch, Anchors) { check_matches(kAnchors); }

// The start position outranks the order of the alternatives, which only decides between matches
// that begin at the same place. For b|aa|a on "aab", the first branch could match at 2, but aa
// matches at 0 and wins with [0, 2).
constexpr MatchCase kGroupsAndAlternation[] = {
    {"(ab)+", "xababab", 1, 7},
    {"(?:ab)+c", "ababc", 0, 5},
    {"(?P<x>a)(?<y>b)", "ab", 0, 2},
    {"a(b|c)d", "acd", 0, 3},
    {"()", "a", 0, 0},
    {"(?:)", "", 0, 0},
    {"a|b", "xb", 1, 2},
    {"ab|a", "ab", 0, 2},
    {"a|ab", "ab", 0, 1},  // leftmost-first, not leftmost-longest
    {"|a", "a", 0, 0},
    {"a|", "a", 0, 1},
    {"(a|b|c)+", "cab", 0, 3},
    {"x(a|bc|d)*y", "xabcdy", 0, 6},
    {"(?:a|b)(?:c|d)", "xbd", 1, 3},
    {"((((a))))", "a", 0, 1},
    {"(?#comment)a", "a", 0, 1},
    {"a(?#)b", "ab", 0, 2},
    {"b|aa|a", "aab", 0, 2},
};
TEST(RegexMatch, GroupsAndAlternation) { check_matches(kGroupsAndAlternation); }

// Leftmost beats longest: a* on "baaa" is satisfied by the empty match at 0 and doesn't go on to
// the run of a's. A brace that doesn't form a valid count is literal text, so a{,2} matches its
// own five characters, and in x{2}{ only the second brace is literal.
constexpr MatchCase kQuantifiers[] = {
    {"a*", "aaa", 0, 3},
    {"a*", "baaa", 0, 0},
    {"a+", "baaa", 1, 4},
    {"a?b", "ab", 0, 2},
    {"a?b", "b", 0, 1},
    {"a{2}", "aaaa", 0, 2},
    {"a{2}", "a", kNo, kNo},
    {"a{2,}", "aaaa", 0, 4},
    {"a{1,3}", "aaaa", 0, 3},
    {"a{0}b", "ab", 1, 2},
    {"a{0,0}", "a", 0, 0},
    {"(?:ab){2,3}", "abababab", 0, 6},
    {"a{,2}", "a{,2}", 0, 5},  // not a count: literal
    {"a{", "a{", 0, 2},
    {"{", "{", 0, 1},
    {"a{x}", "a{x}", 0, 4},
    {"x{2}{", "xx{", 0, 3},
    {"a{1000}", "", kNo, kNo},
    {"(a*)*", "b", 0, 0},
    {"(a*)+", "aab", 0, 2},
    {"(a|b)*?c", "abc", 0, 3},
    {"(?:a*)*b", "aab", 0, 3},
    {"\xC3\xA9{2}", "\xC3\xA9\xC3\xA9", 0, 4},  // counts code points, not bytes
};
TEST(RegexMatch, Quantifiers) { check_matches(kQuantifiers); }

// A loop iteration that matches empty ends the loop there, as in Perl and Python (JavaScript
// instead rejects the iteration and backtracks into it).
constexpr MatchCase kEmptyIterations[] = {
    {"(?:[^a]*?)*", "-_ba", 0, 0},
    {"(a*?)*", "aa", 0, 0},
    {"(|a)*", "aa", 0, 0},
    {"(|a)+", "aa", 0, 0},
    {"(a|)*", "aa", 0, 2},
    {"(a*?)+", "aa", 0, 0},
    {"(?:a?" "?){2}", "aa", 0, 0},
    {"(?:a|){1,3}", "aa", 0, 2},
    {"(.{0,2}?\\n{0,2}){0,2}", "ba", 0, 0},
    {"(?:a*?)*b", "aab", 0, 3},
    {"(?:x*)*y", "xxy", 0, 3},
    {"(?:b|a*?)+", "ba_", 0, 1},
    {"(?:b|a*?)*", "ba_", 0, 1},
    {"(?:b|a*?){1,}", "ba_", 0, 1},
    {"(?:[^\\s]?|.)+", "a-- ", 0, 3},  // the empty path shares the alternation's tail
    {"(?:[^\\s]?|.)*", "a-- ", 0, 3},
    {"(?:a?|b)*", "aab", 0, 2},
    {"(?:x?|y)+", "xy", 0, 1},
    {"(?:)+a", "a", 0, 1},
    {"(?:(?:)*)+", "a", 0, 0},
};
TEST(RegexMatch, EmptyIterations) { check_matches(kEmptyIterations); }

// A lazy quantifier shortens the end of a match but doesn't move its start: a*?b on "aab" still
// begins at 0 and gives [0, 3), not [2, 3). For the same start, x.*?y stops at the first y of
// "xayby", at 3, and x.*y at the last, at 5.
constexpr MatchCase kLazy[] = {
    {"a*?", "aaa", 0, 0},
    {"a+?", "aaa", 0, 1},
    {"a??b", "ab", 0, 2},
    {"a??", "a", 0, 0},
    {"a{2,}?", "aaaa", 0, 2},
    {"a{1,3}?", "aaa", 0, 1},
    {"<.+?>", "<a><b>", 0, 3},
    {"<.+>", "<a><b>", 0, 6},
    {"a*?b", "aab", 0, 3},
    {"(a+?)(a*)", "aaa", 0, 3},
    {"x.*?y", "xayby", 0, 3},
    {"x.*y", "xayby", 0, 5},
};
TEST(RegexMatch, Lazy) { check_matches(kLazy); }

// An inline flag lasts until its enclosing group closes: (?:(?i)a)a accepts "Aa" but not "AA".
// Folding is applied before a written set is negated, so (?i)[^a] rejects "A". Folded characters
// may differ in byte length, as with k, which matches the three-byte KELVIN SIGN as [0, 3). Under
// x, spaces inside a class still count, and '#' drops the rest of the line, leaving just "a" of
// a#b.
constexpr MatchCase kFlags[] = {
    {"(?i)abc", "xABC", 1, 4},
    {"(?i:a)b", "Ab", 0, 2},
    {"(?i:a)b", "AB", kNo, kNo},
    {"a(?i)b", "aB", 0, 2},
    {"a(?i)b", "AB", kNo, kNo},
    {"(?i)a(?-i)b", "Ab", 0, 2},
    {"(?i)a(?-i)b", "AB", kNo, kNo},
    {"(?i)a(?-i:b)c", "AbC", 0, 3},
    {"(?i)[a-c]+", "xBCA", 1, 4},
    {"(?i)[^a]", "A", kNo, kNo},
    {"(?i)[^a]", "b", 0, 1},
    {"(?i)\xC3\xA9", "\xC3\x89", 0, 2},                 // é É
    {"(?i)\xCF\x83", "\xCF\x82", 0, 2},                 // σ ς
    {"(?i)\xD0\xB4", "\xD0\x94", 0, 2},                 // д Д
    {"(?i)k", "\xE2\x84\xAA", 0, 3},                    // KELVIN SIGN
    {"(?i)[k-l]", "\xE2\x84\xAA", 0, 3},
    {"(?i)\xC5\x81", "\xC5\x82", 0, 2},                 // Ł ł
    {"(?i)stra\xC3\x9F" "e", "STRASSE", kNo, kNo},      // no multi-character folding
    {"(?i)[[:lower:]]+", "AbC", 0, 3},
    {"(?i)\\W", "sk-", 2, 3},  // not folded: \W must not take in s and k
    {"(?i)[\\W]", "sk-", 2, 3},
    {"(?i)[^\\w]", "sk-", 2, 3},
    {"(?i)[[:^alpha:]]", "sk-", 2, 3},
    {"(?i)\\w", "\xC5\xBF", kNo, kNo},  // U+017F is no word character either
    {"(?x) a b c # comment\n", "abc", 0, 3},
    {"(?x)a\\ b", "a b", 0, 3},
    {"(?x)[ ]", "a b", 1, 2},
    {"(?x)a +", "aaa", 0, 3},
    {"(?x)a#b", "a#b", 0, 1},
    {"(?ms)^a.b$", "x\na\nb", 2, 5},
    {"(?m-s)^a.b", "a\nb\naxb", 4, 7},
    {"(?:a(?i)b|c)", "C", 0, 1},  // an inline flag holds for later alternatives too
    {"(?:(?i)a)a", "AA", kNo, kNo},
    {"(?:(?i)a)a", "Aa", 0, 2},
    {"(?i)(?:A|b)(?-i)c", "aC", kNo, kNo},
    {"(?i)\\x41", "a", 0, 1},
    {"(?i:[\\x{e0}-\\x{e5}])", "\xC3\x84", 0, 2},       // Ä in [à-å]
};
TEST(RegexMatch, Flags) { check_matches(kFlags); }

struct ErrorCase {
  std::string_view pattern, message;
  size_t offset;
};
constexpr ErrorCase kErrors[] = {
    {"(abc", "missing closing ')' for the group opened here", 0},
    {"a(b(c)", "missing closing ')' for the group opened here", 1},
    {"abc)", "unmatched ')'", 3},
    {"[abc", "missing closing ']'", 0},
    {"a[]", "missing closing ']'", 1},
    {"[^]", "missing closing ']'", 0},
    {"*a", "nothing to repeat", 0},
    {"a|*", "nothing to repeat", 2},
    {"(*)", "nothing to repeat", 1},
    {"^*", "nothing to repeat", 1},
    {"\\b+", "nothing to repeat", 2},
    {"(?i)*", "nothing to repeat", 4},
    {"{2}", "nothing to repeat", 0},
    {"a**", "quantifier follows another quantifier", 2},
    {"a{2}{3}", "quantifier follows another quantifier", 4},
    {"a*??", "quantifier follows another quantifier", 3},
    {"a*+", "possessive quantifiers are not supported", 2},
    {"[z-a]", "character range is out of order", 1},
    {"a{5,2}", "repetition range has its maximum below its minimum", 1},
    {"a{1001}", "repetition count above 1000", 2},
    {"a{2,1001}", "repetition count above 1000", 4},
    {"a{99999999999999999999999}", "repetition count above 1000", 2},
    {"\\q", "unknown escape \\q", 0},
    {"a\\", "trailing backslash", 1},
    {"\\1", "backreferences are not supported", 0},
    {"(a)\\1", "backreferences are not supported", 3},
    {"\\k<a>", "backreferences are not supported", 0},
    {"(?P=n)", "backreferences and recursion are not supported", 0},
    {"(?=a)", "look-around assertions are not supported", 0},
    {"(?!a)", "look-around assertions are not supported", 0},
    {"(?<=a)", "look-around assertions are not supported", 0},
    {"(?<!a)", "look-around assertions are not supported", 0},
    {"\\pL", "Unicode property classes are not supported", 0},
    {"\\p{Lu}", "Unicode property classes are not supported", 0},
    {"\\x4", "invalid hexadecimal escape", 0},
    {"\\xg0", "invalid hexadecimal escape", 0},
    {"\\x{}", "invalid hexadecimal escape", 0},
    {"\\x{41", "invalid hexadecimal escape", 0},
    {"\\u12", "invalid hexadecimal escape", 0},
    {"\\x{110000}", "code point above U+10FFFF", 0},
    {"\\x{000000041}", "code point above U+10FFFF", 0},
    {"[[:foo:]]", "unknown POSIX class [:foo:]", 1},
    {"(?q)", "unknown flag 'q'", 2},
    {"(?i-q:a)", "unknown flag 'q'", 4},
    {"(?)", "empty flag group", 0},
    {"(?-)", "'-' without a flag after it", 0},
    {"(?i-m-s)", "'-' twice in a flag group", 5},
    {"(?i", "missing closing ')' for the group opened here", 0},
    {"(?#abc", "missing closing ')' for the comment opened here", 0},
    {"(?P<1a>x)", "invalid group name: a letter or '_' then letters, digits or '_', then '>'", 4},
    {"(?<>x)", "invalid group name: a letter or '_' then letters, digits or '_', then '>'", 3},
    {"(?P<a>x)(?P<a>y)", "duplicate group name 'a'", 12},
    {"[\\d-z]", "a class like \\d cannot start a range", 1},
    {"[a-\\d]", "a class like \\d cannot end a range", 3},
    {"[a-[:digit:]]", "a POSIX class cannot end a range", 3},
    {"[\\A]", "escape \\A is not allowed in a class", 1},
    {"\\012", "octal escapes are not supported", 0},
    {"a\xFF", "invalid UTF-8 in pattern", 1},
    {"[\xC3]", "invalid UTF-8 in pattern", 1},
    {"\\E", "unknown escape \\E", 0},
    {"\\Z", "unknown escape \\Z", 0},
    {"(?>a)", "unsupported group syntax '(?>'", 0},
    {"(?'n'a)", "unsupported group syntax '(?''", 0},
    {"(?i>a)", "unknown flag '>'", 3},
};
// Messages are compared word for word, so rewording one in the engine means changing its rows
// here. A pattern that compiles by mistake holds no error to read, hence the continue.
TEST(RegexCompile, Errors) {
  for (const auto& c : kErrors) {
    auto compiled = Regex::compile(c.pattern);
    const auto* error = std::get_if<RegexError>(&compiled);
    if (error == nullptr) {
      ADD_FAILURE() << "/" << c.pattern << "/ compiled";
      continue;
    }
    EXPECT_EQ(error->message, c.message) << "/" << c.pattern << "/";
    EXPECT_EQ(error->offset, c.offset) << "/" << c.pattern << "/";
  }
}

// The entry at index 0 is the whole match. A group that took no part prints as "-", which keeps it
// apart from one that matched empty, such as "[4,4)". There is no space after the comma here,
// unlike in describe, so the two formats can't be compared with each other.
std::string describe_groups(const std::optional<Regex::Captures>& groups) {
  if (!groups) return "no match";
  std::string out;
  for (const auto& g : *groups) {
    if (!out.empty()) out += " ";
    out += g ? "[" + std::to_string(g->first) + "," + std::to_string(g->second) + ")" : "-";
  }
  return out;
}

struct GroupCase {
  std::string_view pattern, text, expected;  // whole match, then group 1, 2, ...
};
// In the row for (a|ab)(c|bcd)(d*) on "abcd", group 1 prefers a, c then fails at 1, bcd takes
// [1,4), and d* is left empty at 4. In ((a)|(b))+ on "ab" group 2 keeps [0,1) from the first
// iteration although the second went through group 3.
constexpr GroupCase kGroups[] = {
    {"(a)(b)?", "a", "[0,1) [0,1) -"},
    {"(?:(a)|b)+", "ab", "[0,2) [0,1)"},  // a group keeps its last iteration's span
    {"(a|ab)(c|bcd)(d*)", "abcd", "[0,4) [0,1) [1,4) [4,4)"},
    {"(?P<x>\\d+)-(?P<y>\\d+)", "tel 12-345", "[4,10) [4,6) [7,10)"},
    {"(a*)+", "b", "[0,0) [0,0)"},
    {"(a*)*", "b", "[0,0) [0,0)"},
    {"(a)|b", "b", "[0,1) -"},
    {"((a)|(b))+", "ab", "[0,2) [1,2) [0,1) [1,2)"},
    {"(abc)", "xabc", "[1,4) [1,4)"},
    {"abc", "xabc", "[1,4)"},
    {"(x)", "abc", "no match"},
    {"(\xC3\xA9+)", "a\xC3\xA9\xC3\xA9", "[1,5) [1,5)"},
    {"^(?:(a)|(b))*$", "aab", "[0,3) [1,2) [2,3)"},
    {"(a+?)(a*)", "aaa", "[0,3) [0,1) [1,3)"},
    {"(?i)(CLASS)name", "classNAME", "[0,9) [0,5)"},
};
TEST(RegexMatch, Groups) {
  for (const auto& c : kGroups) {
    const Regex re = must_compile(c.pattern);
    EXPECT_EQ(describe_groups(re.find_groups(c.text)), c.expected) << c.pattern;
    const auto whole = re.find(c.text);
    const auto groups = re.find_groups(c.text);
    // Fatal, because the comparison of the whole match below dereferences groups whenever find
    // reported a span.
    ASSERT_EQ(whole.has_value(), groups.has_value()) << c.pattern;
    if (whole) {
      EXPECT_EQ((*groups)[0], whole) << c.pattern;
    }
  }
}

// The count leaves out both the whole match and (?:...) groups. Names are stored in group order
// with an empty string for an unnamed group, so the entry at index i belongs to group i + 1.
TEST(RegexCompile, GroupsAreCountedAndNamed) {
  const Regex re = must_compile("(a)(?:b)(?P<first>c)(?<second>d)((?i)e)");
  EXPECT_EQ(re.group_count(), 4u);
  EXPECT_EQ(re.group_names(), (std::vector<std::string>{"", "first", "second", ""}));
}

// Uses the steady clock, so adjusting the system time during a run can't distort the result.
double elapsed_ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since)
      .count();
}

// Patterns that send a backtracking engine into exponential time run here in time
// proportional to text length times program size.
TEST(RegexLimits, PathologicalPatternsFinishFast) {
  // Owns its strings, since several patterns and texts are built at run time, and views of
  // temporaries would dangle by the time the loop reads them.
  struct Case {
    std::string pattern;
    std::string text;
    int64_t begin, end;
  };
  const std::string a10k(10000, 'a');
  // Alternations nested 150 deep, ending together: every level's join is a jump that may
  // be passed twice per position, and that must stay cheap.
  std::string nested_alternation;
  // A single z can be matched by the [a-z] of any of the 150 levels or by the innermost z, 151
  // ways in all. The outer star multiplies these for each character of the text, and the missing y
  // forces every path to fail.
  for (int i = 0; i < 150; ++i) nested_alternation += "(?:[a-z]|";
  nested_alternation += "z";
  for (int i = 0; i < 150; ++i) nested_alternation += ")";
  nested_alternation = "(?:" + nested_alternation + ")*y";
  // The expected spans come from what a match must do, not from speed. In (a|a)*$ the b stops the
  // run of a's, so the only match is the empty one at the end, 10001. In (?:a?){500}a{500} the
  // optional part has to give everything back, because the text has just the 500 a's that the
  // second part needs.
  const Case cases[] = {
      {"(a*)*b", a10k, kNo, kNo},
      {"(a|aa)*c", a10k, kNo, kNo},
      {"(x+x+)+y", std::string(5000, 'x'), kNo, kNo},
      {"(?:a?){500}a{500}", std::string(500, 'a'), 0, 500},
      {"(a|a)*$", a10k + "b", 10001, 10001},
      {"(.*)*=(.*)*!", std::string(10000, '='), kNo, kNo},
      {"^(\\w+\\s?)*$", std::string(5000, 'w') + "!", kNo, kNo},
      {"a{1000}", std::string(1500, 'a'), 0, 1000},
      {nested_alternation, std::string(2000, 'z'), kNo, kNo},
  };
  for (const auto& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    const Regex re = must_compile(c.pattern);
    const auto span = re.find(c.text);
    const double ms = elapsed_ms(start);
    EXPECT_EQ(describe(span), expected_span({c.pattern, c.text, c.begin, c.end})) << c.pattern;
    // Group tracking is timed apart from compiling and plain matching, and its whole match must
    // equal the span that find returned.
    const auto groups_start = std::chrono::steady_clock::now();
    const auto groups = re.find_groups(c.text);
    const double groups_ms = elapsed_ms(groups_start);
    EXPECT_EQ(describe(groups ? (*groups)[0] : std::nullopt), describe(span)) << c.pattern;
    const std::string shown = c.pattern.size() > 40 ? c.pattern.substr(0, 37) + "..." : c.pattern;
    std::printf("  /%s/ on %zu bytes: %zu instructions, %.2f ms (%.2f ms with groups)\n",
                shown.c_str(), c.text.size(), re.program_size(), ms, groups_ms);
  }
}

std::string repeated(std::string_view piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// The offset names the quantifier or character that crosses the limit. In ((a{100}){100}){100} the
// first two counts expand to 10,000 a's, which fits; the third, at 15, would make 1,000,000. In
// the row with {49} that count alone asks for 49,000 and would fit, but the 2,000 from the two
// \w{1000} before it bring the total to 51,000. The row of 400 groups has a small program and is
// refused for its captures instead.
TEST(RegexLimits, OversizedProgramsAreRejected) {
  struct Case {
    std::string pattern, message;
    size_t offset;
  };
  const std::string too_large =
      "pattern too large: the compiled program exceeds 50000 instructions";
  const Case cases[] = {
      {"((a{100}){100}){100}", too_large, 15},
      {"(a{1000}){1000}", too_large, 9},
      {"x(?:[a-z]{1000}|b){51}", too_large, 18},
      {"\\w{1000}\\w{1000}(?:\\d{1000}){49}", too_large, 28},
      {std::string(60000, 'a'), "pattern too large: more than 50000 instructions", 50000},
      {repeated("(a)", 400),
       "pattern too large: too many capturing groups for its size; (?:...) groups do not capture",
       0},
  };
  for (const auto& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    auto compiled = Regex::compile(c.pattern);
    [[maybe_unused]] const double ms = elapsed_ms(start);
    const auto* error = std::get_if<RegexError>(&compiled);
    ASSERT_NE(error, nullptr) << c.pattern.substr(0, 40);
    EXPECT_EQ(error->message, c.message);
    EXPECT_EQ(error->offset, c.offset) << c.pattern.substr(0, 40);
  }
  // Many groups in a small pattern are fine.
  const Regex groups = must_compile(repeated("(a)", 250));
  ASSERT_EQ(groups.group_count(), 250u);
  const auto spans = groups.find_groups("x" + std::string(250, 'a'));
  ASSERT_TRUE(spans.has_value());
  // The leading x shifts the match to 1, so group k covers [k, k + 1) and the last one is [250,
  // 251).
  EXPECT_EQ((*spans)[250], std::make_optional(std::make_pair(size_t{250}, size_t{251})));
  // Just under the limit still compiles and runs.
  const Regex re = must_compile("^(?:a{1000}){49}");
  // The body expands to 49 × 1000 = 49,000 character steps, which leaves room for the few other
  // instructions. The anchor makes the next two checks exact: 49,000 a's match and one fewer does
  // not.
  EXPECT_LE(re.program_size(), Regex::kMaxProgramSize);
  EXPECT_EQ(describe(re.find(std::string(49000, 'a'))), "[0, 49000)");
  EXPECT_FALSE(re.search(std::string(48999, 'a')));
}

// The limit is inclusive: 200 open groups compile and the 201st is an error, whichever kind of
// group it is.
TEST(RegexLimits, DeepNestingIsAnErrorNotACrash) {
  const auto nested = [](std::string_view open, size_t depth) {
    std::string p;
    for (size_t i = 0; i < depth; ++i) p += open;
    p += "a";
    for (size_t i = 0; i < depth; ++i) p += ")";
    return p;
  };
  EXPECT_TRUE(must_compile(nested("(", 200)).search("a"));
  EXPECT_TRUE(must_compile(nested("(?:", 150) + "+").search("a"));
  // Two of these patterns are never closed and still have to report the depth, not the missing
  // ')'. That holds only if parsing stops at the group that is too deep, before recursion can
  // exhaust the stack.
  for (const std::string& pattern :
       {nested("(", 201), nested("(?:", 100000), nested("(?i:", 5000), std::string(100000, '('),
        std::string(30000, '(') + "a"}) {
    auto compiled = Regex::compile(pattern);
    const auto* error = std::get_if<RegexError>(&compiled);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->message, "nesting deeper than 200 levels");
  }
  // Long flat inputs are fine: nothing recurses along a sequence or an alternation.
  std::string alternation;
  for (int i = 0; i < 10000; ++i) alternation += i == 0 ? "ab" : "|ab";
  EXPECT_TRUE(must_compile(alternation).search("xab"));
  // One class, not nesting: the first '[' opens it and the others are repeated members.
  EXPECT_TRUE(must_compile(std::string(20000, '[') + "]").search("["));
}

// Arbitrary bytes as patterns and texts: every pattern either compiles or gives an error
// inside the pattern, and matching never misbehaves (the sanitizer build checks memory).
TEST(RegexLimits, RandomPatternsNeverCrash) {
  // A fixed seed and plain remainders give the same patterns on every platform, so a failure can
  // be reproduced; the standard distributions may differ between libraries.
  std::mt19937 rng(12345);
  // Characters are drawn one byte at a time, so the two bytes of é often come apart and invalid
  // UTF-8 reaches both patterns and texts.
  const std::string alphabet =
      "ab.()[]{}|*+?^$\\-:,0123456789xuPdwsbBAzQE?<>=!#imsx \n\x01\xC3\xA9\xFF";
  int compiled = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string pattern;
    const int length = static_cast<int>(rng() % 16);
    for (int k = 0; k < length; ++k) pattern += alphabet[rng() % alphabet.size()];
    auto result = Regex::compile(pattern);
    if (const auto* error = std::get_if<RegexError>(&result)) {
      // The offset may equal the pattern's length, for an error noticed at its end.
      EXPECT_LE(error->offset, pattern.size()) << pattern;
      EXPECT_FALSE(error->message.empty());
      // Messages end up in log entries: printable ASCII only, whatever the pattern held.
      for (char ch : error->message) EXPECT_TRUE(ch >= ' ' && ch < 0x7F) << error->message;
      continue;
    }
    ++compiled;
    const Regex& re = std::get<Regex>(result);
    for (int t = 0; t < 3; ++t) {
      std::string text;
      const int text_length = static_cast<int>(rng() % 12);
      for (int k = 0; k < text_length; ++k) text += alphabet[rng() % alphabet.size()];
      const auto span = re.find(text);
      EXPECT_EQ(span.has_value(), re.search(text)) << pattern << " on " << text;
      const auto groups = re.find_groups(text);
      EXPECT_EQ(describe(groups ? (*groups)[0] : std::nullopt), describe(span)) << pattern;
      if (span) {
        EXPECT_LE(span->first, span->second);
        EXPECT_LE(span->second, text.size());
      }
    }
  }
  std::printf("  random patterns: %d of 20000 compiled\n", compiled);
  // Keeps the test meaningful: if nearly everything were rejected, the matching checks above would
  // hardly run.
  EXPECT_GT(compiled, 1000);
}

// Assigning a new pattern to the copy must replace the old program entirely. A default Regex has
// no match even in an empty text, unlike the compiled empty pattern, which matches there at 0.
TEST(RegexApi, CopiesMovesAndDefault) {
  Regex original = must_compile("b+");
  Regex copy = original;
  Regex moved = std::move(original);
  EXPECT_EQ(describe(copy.find("abbc")), "[1, 3)");
  EXPECT_EQ(describe(moved.find("abbc")), "[1, 3)");
  copy = must_compile("c");
  EXPECT_EQ(describe(copy.find("abbc")), "[3, 4)");
  const Regex empty;
  EXPECT_FALSE(empty.search(""));
  EXPECT_FALSE(empty.find("abc").has_value());
}

// Large programs use heap scratch; small ones the stack. Both give the same answers.
TEST(RegexApi, LargeProgramsMatchLikeSmallOnes) {
  const Regex small = must_compile("(?:ab|cd)+e");
  // The added branch can't match any of the texts below, so the answers have to be the same; its
  // 600 characters only push the program past the inline scratch size. The two size checks fail if
  // a change to that constant puts both patterns on the same side.
  const Regex large = must_compile("(?:ab|cd)+e|(?:xyz){200}");
  EXPECT_LE(small.program_size(), Regex::kInlineScratch);
  EXPECT_GT(large.program_size(), Regex::kInlineScratch);
  for (std::string_view text : {"abcde", "xxabcdabe", "abcd", ""}) {
    EXPECT_EQ(describe(small.find(text)), describe(large.find(text))) << text;
  }
}

TEST(RegexApi, ConstUseFromSeveralThreads) {
  const Regex re = must_compile("(?i)^[a-z]*class(?:name)?$");
  const std::vector<std::string> names = {"className", "class", "buttonClass", "klass",
                                          "CLASSNAMES"};
  const std::vector<bool> expected = {true, true, true, false, false};
  std::vector<std::thread> threads;
  // One slot per thread, sized before the threads start, so no two threads write the same element
  // and no lock is needed. The gtest checks run on the main thread after the joins.
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    // The index t is captured by value, because the loop variable changes and then goes away while
    // the threads are still running.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 2000; ++round) {
        for (size_t i = 0; i < names.size(); ++i) {
          if (re.search(names[i]) != expected[i]) ++failures[t];
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int f : failures) EXPECT_EQ(f, 0);
}

// Attribute names are short; this is the cost the product pays per name and pattern.
TEST(RegexApi, ShortNameThroughput) {
  const Regex patterns[] = {must_compile("Class"), must_compile("^(?:class|className)$"),
                            must_compile("(?i)class(?:name)?$"), must_compile("[A-Z]\\w*Class")};
  const std::vector<std::string> names = {"className", "class", "buttonClassName", "onClick",
                                          "data-test-id", "wrapperClass", "style", "aria-label"};
  const int rounds = 20000;
  const auto start = std::chrono::steady_clock::now();
  size_t hits = 0;
  for (int round = 0; round < rounds; ++round) {
    for (const Regex& re : patterns) {
      for (const auto& name : names) hits += re.search(name);
    }
  }
  const double ms = elapsed_ms(start);
  const double searches = static_cast<double>(rounds) * 4 * static_cast<double>(names.size());
  // Per round the four patterns hit 2, 2, 4 and 0 of the eight names, 8 in total. The last finds
  // none because no name has a capital letter somewhere before a separate "Class". Checking the
  // sum also keeps the searches from being optimised away.
  EXPECT_EQ(hits, static_cast<size_t>(rounds) * 8);
  std::printf("  %.0f searches of short names: %.1f ns each\n", searches, ms * 1e6 / searches);
}

// Throughput on a longer text, for the record: a scan that the first-byte skip serves and
// one where every position keeps threads alive.
TEST(RegexApi, LongTextThroughput) {
  std::string text;
  while (text.size() < 256 * 1024) text += "the quick brown fox jumps over the lazy dog 0123 ";
  // This tail holds the only E in the text, so the one pattern that succeeds does so in the last
  // four bytes.
  text += "END!";
  struct Case {
    std::string_view pattern;
    bool found;
  };
  // The failing patterns come close without matching, so the whole text is scanned: its digit runs
  // have four digits where five are asked for, and "dog 0123 the" recurs often but never at the
  // very end, where $ needs it.
  const Case cases[] = {{"(?i)\\bzz\\w*", false}, {"[0-9]{5}", false}, {"(?:\\w+\\s)*xyz", false},
                        {"dog \\d+ the$", false}, {"E[A-Z]+!", true}};
  for (const auto& c : cases) {
    const Regex re = must_compile(c.pattern);
    const auto start = std::chrono::steady_clock::now();
    const bool found = re.search(text);
    const double ms = elapsed_ms(start);
    EXPECT_EQ(found, c.found) << c.pattern;
    // The pattern is a view, which printf can't take as a terminated string, hence the explicit
    // length.
    std::printf("  /%.*s/ over %zu KiB: %.2f ms (%.0f MiB/s)\n", static_cast<int>(c.pattern.size()),
                c.pattern.data(), text.size() / 1024, ms, text.size() / 1048576.0 / (ms / 1000));
  }
}

}  // namespace
}  // namespace quarn::base
