// Regular expression pattern syntax: the strict grammar under u/v, the browsers' lenient one
// without. Expected results were taken from V8 (node 20), but for group modifiers, which
// are newer than it.
#include "lib/js/regexp.h"

#include <gtest/gtest.h>

#include <string_view>

#include "lib/base/arena.h"
#include "lib/js/parser.h"

namespace quarn::js {
namespace {

// One pattern with its flags and the verdict expected from check_regexp; valid true means that no
// error comes back.
struct Case {
  std::string_view pattern, flags;
  bool valid;
};

constexpr Case kPatterns[] = {
    {"[😀-😁]", "", false},
    {"[😀-😁]", "u", true},
    {"\\u{110000}", "u", false},
    {"\\u{10FFFF}", "u", true},
    {"\\u{1}", "", true},
    {"a{2,1}", "", false},
    {"a{1,2}", "", true},
    {"{1}", "", false},
    {"{1", "", true},
    {"a{", "", true},
    {"}", "", true},
    {"]", "", true},
    {"}", "u", false},
    {"]", "u", false},
    {"{", "u", false},
    {"a**", "", false},
    {"a*?", "", true},
    {"(?=a)*", "", true},
    {"(?=a)*", "u", false},
    {"(?<=a)*", "", false},
    {"\\b*", "", false},
    {"\\1", "u", false},
    {"(a)\\1", "u", true},
    {"\\1(a)", "u", true},
    {"\\2(a)", "u", false},
    {"\\8", "", true},
    {"\\00", "u", false},
    {"\\0", "u", true},
    {"\\c", "", true},
    {"\\c", "u", false},
    {"\\cA", "u", true},
    {"[\\c_]", "", true},
    {"[\\c_]", "u", false},
    {"\\x1", "", true},
    {"\\x1", "u", false},
    {"\\-", "u", false},
    {"[\\-]", "u", true},
    {"\\a", "", true},
    {"\\a", "u", false},
    {"\\/", "u", true},
    {"\\k<a>", "", true},
    {"\\k<a>(?<a>x)", "", true},
    {"\\k<b>(?<a>x)", "", false},
    {"\\k", "u", false},
    {"(?<a>x)\\k", "", false},
    {"(?<1a>x)", "", false},
    {"(?<$a_1>x)", "", true},
    {"(?i:a)", "", true},
    {"(?-i:a)", "", true},
    {"(?im-s:a)", "", true},
    {"(?x:a)", "", false},
    {"(?", "", false},
    {"(a", "", false},
    {"a)", "", false},
    {"[\\d-a]", "", true},
    {"[\\d-a]", "u", false},
    {"[a-\\d]", "u", false},
    {"[b-a]", "", false},
    {"[a-b]", "", true},
    {"[\\uD83D\\uDE00-\\uD83D\\uDE01]", "u", true},
    {"[\\u{1F600}-\\u{1F601}]", "u", true},
    {"\\p{L}", "u", true},
    {"\\p{Script=Greek}", "u", true},
    {"\\p", "u", false},
    {"\\p{", "u", false},
    {"\\p{L}", "", true},
    {"[\\p{L}]", "u", true},
    {"[^]", "", true},
    {"[]", "", true},
    {"a|*", "", false},
    {"^*", "", false},
    {"$*", "", false},
    {"[[a]--[b]]", "v", true},
    {"[\\q{abc}]", "v", true},
    {"[a&&b]", "v", true},
    {"x{2}{3}", "", false},
    {"x{2}?", "", true},
    {"\\u{12}", "", true},
    {"[\\w-]", "u", true},
    {"[-a]", "u", true},
    {"[a-]", "u", true},
    {"[\\b]", "u", true},
    {"\\B+", "", false},
    {"[\\0]", "u", true},
    {"[\\01]", "u", false},
    {"[\\1]", "", true},
    {"[\\8]", "", true},
    {"(?:)*", "", true},
    {"()*", "", true},
    {"(?<a>.)(?<b>.)\\k<a>", "u", true},
};

TEST(RegExpSyntax, Patterns) {
  for (const Case& c : kPatterns) {
    // The result is empty for an accepted pattern and otherwise carries a message, hence the
    // negation in the comparison below.
    auto error = check_regexp(c.pattern, c.flags);
    EXPECT_EQ(!error, c.valid) << "/" << c.pattern << "/" << c.flags << (error ? ": " + error->message : "");
  }
}

TEST(RegExpSyntax, FlagsUAndVExcludeEachOther) {
  // A true result means an error here, so the pair uv is refused even with the plainest pattern,
  // and gimsuy passes because it holds u without v.
  EXPECT_TRUE(check_regexp("a", "uv"));
  EXPECT_FALSE(check_regexp("a", "gimsuy"));
}

// Deep nesting is not recursion; open groups past the tracked depth still balance.
TEST(RegExpSyntax, DeepNesting) {
  std::string deep(100000, '(');
  deep += std::string(100000, ')');
  // The star follows the outermost closing parenthesis, so it is accepted only if all 100000
  // groups were matched up. One parenthesis too many on either side must then fail, which shows
  // that the balance is still exact at this depth.
  EXPECT_FALSE(check_regexp(deep + "*", "u"));
  EXPECT_TRUE(check_regexp(deep + ")", "u"));
  EXPECT_TRUE(check_regexp("(" + deep, ""));
}

// The parser rejects a literal whose pattern is invalid and points into the pattern.
TEST(RegExpSyntax, ParserReportsThePattern) {
  base::Arena arena;
  ParseResult r = parse(arena, "x = /a{2,1}/;", SourceType{});
  ASSERT_FALSE(r.ok());
  // Offset 6 counts from the start of the source: x is 0, the opening slash 4, a is 5 and the
  // brace of the faulty quantifier 6.
  EXPECT_EQ(r.diagnostics[0].start, 6u);
  EXPECT_EQ(r.diagnostics[0].message, "Invalid regular expression: numbers out of order in {} quantifier.");
  base::Arena arena2;
  // The slash inside the class doesn't end the literal, and the lone brace after it is an ordinary
  // character without u or v.
  EXPECT_TRUE(parse(arena2, "x = /[/]{/g;", SourceType{}).ok());
}

}  // namespace
}  // namespace quarn::js
