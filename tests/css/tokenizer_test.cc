#include "lib/css/tokenizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace quarn::css {
namespace {

// Serializes every token of the input, entering every block, so blocks are
// closed in the output even when the input ends first.
void write_level(Tokenizer& tz, std::string& out) {
  Token t;
  while (tz.next(t)) {
    serialize_token(t, out);
    if (t.opens_block()) {
      tz.enter_block();
      write_level(tz, out);
      tz.leave_block();
      TokenKind c = closer_of(t.kind);
      out.push_back(c == TokenKind::kCloseParen ? ')' : c == TokenKind::kCloseSquare ? ']' : '}');
    }
  }
}

std::string reserialize(std::string_view css) {
  base::Arena arena;
  Tokenizer tz(css, arena);
  std::string out;
  write_level(tz, out);
  return out;
}

struct Case {
  std::string_view input, expected;
};

constexpr Case kSerialization[] = {
    {"a{color:red}", "a{color:red}"},
    {".5 +.5 -.5e1", "0.5 +0.5 -5.0"},
    {"1.0 10 1e3 1E-2 0.000001 123456789", "1.0 10 1000.0 0.01 0.000001 123456789"},
    // Integers are exact and saturate at 32 bits; others keep six digits, ties rounded up.
    {"2147483647 99999999999 -99999999999 59% 0%", "2147483647 2147483647 -2147483648 59% 0%"},
    {"-0.1953125 -38.28125% 1.23456789px 82.8571428571%", "-0.195313 -38.2813% 1.23457px 82.8572%"},
    // Beyond single precision a number saturates; it never prints as "inf".
    {"1e40 -1e40px 3.5e38% 1e-50", "3.40282e38 -3.40282e38px 3.40282e38% 0.0"},
    {"'it''s'", "\"it\"\"s\""},
    {"'a\"b\\\\c'", "\"a\\\"b\\\\c\""},
    {"\"a\\\nb\"", "\"ab\""},
    {"url( foo.png )", "url(foo.png)"},
    {"url('a b')", "url(\"a b\")"},
    {"url(a\\)b)", "url(a\\)b)"},
    {"url(a b)", "url(a b)"},
    {"#fff #-a #1a", "#fff #-a #1a"},
    {"\\31 23 .\\@x", "\\31 23 .\\@x"},
    {"50% 10px 1e-x 2\\65 m", "50% 10px 1\\65 -x 2em"},
    {"a~=b |= ^= $= *= || ", "a~=b |= ^= $= *= || "},
    {"<!-- -->", "<!-- -->"},
    {"a/*x*/b", "a/*x*/b"},
    {"a/*unterminated", "a/*unterminated*/"},
    {"f(a(b)[c]{d}", "f(a(b)[c]{d})"},
    {"{[(", "{[()]}"},
    {"\"open", "\"open\""},
    {"\"bad\nx", "\"bad\nx"},
    {std::string_view("a\0b", 3), "a\xEF\xBF\xBD" "b"},
    {"\xFF\xFEx", "\xEF\xBF\xBD\xEF\xBF\xBDx"},
    {"--custom-ident -- -x -1x", "--custom-ident -- -x -1x"},
    {"$ . \t\r\n", "$ . \t\r\n"},
    {"@media @-webkit-x @1", "@media @-webkit-x @1"},
    // Names longer than one 16-byte scan, with what ends or interrupts the run at its edges.
    {"abcdefghijklmnop abcdefghijklmnopq", "abcdefghijklmnop abcdefghijklmnopq"},
    {"abcdefghijklmnopq\\@r:x", "abcdefghijklmnopq\\@r:x"},
    {"abcdefghijklmnop\xC3\xA9 x", "abcdefghijklmnop\xC3\xA9 x"},
    {"abcdefghijklmnop\xFFq", "abcdefghijklmnop\xEF\xBF\xBDq"},
    {"abcdefghijklmnopqrs\\ t abcdefghijklmnopqrstuvwxyzABCDEF_-09\\.", "abcdefghijklmnopqrs\\ t abcdefghijklmnopqrstuvwxyzABCDEF_-09\\."},
    {"--abcdefghijklmnopqrstuvwxyz{}", "--abcdefghijklmnopqrstuvwxyz{}"},
};

TEST(Tokenizer, Serialization) {
  for (const auto& c : kSerialization) EXPECT_EQ(reserialize(c.input), c.expected) << c.input;
}

struct PosCase {
  std::string_view input;
  uint32_t token_index;  // counting every token of the top level
  TokenKind kind;
  uint32_t line, column;  // end position
};

constexpr PosCase kPositions[] = {
    {"a", 0, TokenKind::kIdent, 0, 2},
    {"ab cd", 2, TokenKind::kIdent, 0, 6},
    {"a\nb", 2, TokenKind::kIdent, 1, 2},
    {"a\r\nb", 1, TokenKind::kWhitespace, 1, 1},
    {"a\r\rb", 2, TokenKind::kIdent, 2, 2},
    {"a\fb", 2, TokenKind::kIdent, 1, 2},
    {"/* x\n y */z", 0, TokenKind::kComment, 1, 6},
    {"\"a\\\nb\"", 0, TokenKind::kString, 1, 3},
    {"\xC3\xA9x", 0, TokenKind::kIdent, 0, 4},
    {"$colors.primary", 0, TokenKind::kDelim, 0, 2},
    {"$colors.primary", 1, TokenKind::kIdent, 0, 8},
    {"$colors.primary", 2, TokenKind::kDelim, 0, 9},
    {"@screen md{", 0, TokenKind::kAtKeyword, 0, 8},
    // Escapes may end in a newline; so may the whitespace of a URL.
    {"a\\31\nb c", 0, TokenKind::kIdent, 1, 2},
    {"a\\31\r\nb c", 2, TokenKind::kIdent, 1, 4},
    {"url(\na )b", 0, TokenKind::kUrl, 1, 4},
    {"url(a\nb)c", 1, TokenKind::kIdent, 1, 4},
    {"'a\\\r\nb'x", 1, TokenKind::kIdent, 1, 4},
};

TEST(Tokenizer, EndPositions) {
  for (const auto& c : kPositions) {
    base::Arena arena;
    Tokenizer tz(c.input, arena);
    Token t;
    uint32_t i = 0;
    bool found = false;
    while (tz.next(t)) {
      if (i++ == c.token_index) {
        found = true;
        break;
      }
    }
    ASSERT_TRUE(found) << c.input;
    EXPECT_EQ(t.kind, c.kind) << c.input;
    EXPECT_EQ(tz.position().line, c.line) << c.input;
    EXPECT_EQ(tz.position().column, c.column) << c.input;
    EXPECT_EQ(tz.position_of(t.end), tz.position()) << c.input;
  }
}

// Positions of offsets read earlier, on lines before the current one, also after the
// tokenizer went back to an earlier state.
TEST(Tokenizer, PositionsOfEarlierOffsets) {
  std::string_view input = "a\n  bb\r\n/* x\n */ c\fd";
  base::Arena arena;
  Tokenizer tz(input, arena);
  Token t;
  std::vector<uint32_t> starts;
  Tokenizer::State at_b{};
  while (tz.next(t)) {
    if (t.kind != TokenKind::kIdent && t.kind != TokenKind::kComment) continue;
    if (t.kind == TokenKind::kIdent && t.value == "bb") at_b = tz.save();
    starts.push_back(t.start);
  }
  const Position kWant[] = {{0, 1}, {1, 3}, {2, 1}, {3, 5}, {4, 1}};
  ASSERT_EQ(starts.size(), std::size(kWant));
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < starts.size(); ++i) EXPECT_EQ(tz.position_of(starts[i]), kWant[i]) << pass << " " << i;
    tz.restore(at_b);
    EXPECT_EQ(tz.position(), (Position{1, 5}));
  }
  // Read again from there: the same positions, lines not counted twice.
  while (tz.next(t)) {
  }
  EXPECT_EQ(tz.position(), (Position{4, 2}));
  EXPECT_EQ(tz.position_of(starts[3]), kWant[3]);
}

// Numbers read to the double that strtod gives, on both sides of the digit count that a
// plain division can still round exactly.
TEST(Tokenizer, NumberValues) {
  constexpr std::string_view kNumbers[] = {
      "0", "7", "-0", "0.1", "+.5", "-0.3", "3.14159", "100.25", "0.000001", "0.1234567",
      "123456789012345", "12345678901234.5", "0.00000000000001", "1234567890123456",
      "9007199254740993", "1.00000000000000011", "0.30000000000000004", "2.5e-3", "1E6",
  };
  for (std::string_view text : kNumbers) {
    base::Arena arena;
    Tokenizer tz(text, arena);
    Token t;
    ASSERT_TRUE(tz.next(t)) << text;
    EXPECT_EQ(t.kind, TokenKind::kNumber) << text;
    std::string s(text);
    double want = std::strtod(s.c_str(), nullptr);
    EXPECT_EQ(t.number, want) << text;
    EXPECT_EQ(std::signbit(t.number), std::signbit(want)) << text;
  }
}

TEST(Tokenizer, UnenteredBlockIsSkipped) {
  base::Arena arena;
  std::string_view css = "a{b(}) c}d";
  Tokenizer tz(css, arena);
  Token t;
  ASSERT_TRUE(tz.next(t));
  EXPECT_EQ(t.kind, TokenKind::kIdent);
  ASSERT_TRUE(tz.next(t));
  EXPECT_EQ(t.kind, TokenKind::kOpenCurly);
  tz.enter_block();
  ASSERT_TRUE(tz.next(t));
  EXPECT_EQ(t.kind, TokenKind::kFunction);
  // Not entered: "}" inside the function does not end the curly block.
  ASSERT_TRUE(tz.next(t));
  EXPECT_EQ(t.kind, TokenKind::kWhitespace);
  ASSERT_TRUE(tz.next(t));
  EXPECT_EQ(t.value, "c");
  EXPECT_FALSE(tz.next(t));
  EXPECT_TRUE(tz.leave_block());
  ASSERT_TRUE(tz.next(t));
  EXPECT_EQ(t.value, "d");
  EXPECT_FALSE(tz.next(t));
}

TEST(Tokenizer, BlockClosedByEndOfInput) {
  base::Arena arena;
  Tokenizer tz("a{b", arena);
  Token t;
  tz.next(t);
  tz.next(t);
  tz.enter_block();
  ASSERT_TRUE(tz.next(t));
  EXPECT_FALSE(tz.next(t));
  EXPECT_FALSE(tz.leave_block());
  EXPECT_FALSE(tz.next(t));
}

TEST(Tokenizer, DeepAndHugeInputs) {
  std::string deep(5000, '(');
  EXPECT_EQ(reserialize(deep).size(), 0u + 10000) << "every block closed";
  std::string big;
  for (int i = 0; i < 100000; ++i) big += ".a-b { color: #fff; }\n";
  base::Arena arena;
  Tokenizer tz(big, arena);
  Token t;
  size_t n = 0;
  while (tz.next(t)) ++n;
  EXPECT_GT(n, 100000u);
  EXPECT_EQ(tz.position().line, 100000u);
}

}  // namespace
}  // namespace quarn::css
