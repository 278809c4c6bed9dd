#include "src/parse_css/theme_rewrite.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/logger/logger.h"
#include "src/records.h"

namespace {

using quarn::LogEntry;
using quarn::Theme;
using quarn::parse_css::theme_rewrite;

enum class T { kNone, kNoFields, kDs, kX, kEmptyPrefix };

std::optional<Theme> theme_of(T t) {
  switch (t) {
    case T::kNone: return std::nullopt;
    case T::kNoFields: return Theme{};
    case T::kDs: {
      Theme theme;
      theme.prefix = "ds";
      theme.breakpoints.emplace();
      (*theme.breakpoints)["md"] = "768px";
      (*theme.breakpoints)["lg"] = "1024px";
      (*theme.breakpoints)["$md"] = "1px";
      return theme;
    }
    case T::kX: {
      Theme theme;
      theme.prefix = "x";
      return theme;
    }
    case T::kEmptyPrefix: {
      Theme theme;
      theme.prefix = "";
      return theme;
    }
  }
  return std::nullopt;
}

constexpr std::string_view kWarnTail =
    "'. Expected format: $identifier or $identifier.segment.value (camelCase recommended)";

LogEntry warn(std::string_view path) {
  return {"Warning: Invalid theme token format '" + std::string(path) + std::string(kWarnTail), "warn"};
}
LogEntry no_breakpoint(std::string_view name) {
  return {"Error: No matching breakpoint found for '@screen " + std::string(name) + "'", "error"};
}

struct Case {
  T theme;
  std::string_view input, expected;
  std::vector<LogEntry> logs = {};
};

void run(const std::vector<Case>& cases) {
  quarn::logger::drain();
  for (const auto& c : cases) {
    EXPECT_EQ(theme_rewrite(c.input, theme_of(c.theme)), c.expected) << c.input;
    EXPECT_EQ(quarn::logger::drain(), c.logs) << c.input;
  }
}

TEST(ThemeRewrite, Tokens) {
  run({
      {T::kNone, "color: $primary;", "color: var(--primary);"},
      {T::kNoFields, "color: $primary;", "color: var(--primary);"},
      {T::kX, "color: $primary;", "color: var(--x-primary);"},
      {T::kEmptyPrefix, "color: $primary;", "color: var(---primary);"},
      {T::kDs, "color: $colors.primary;", "color: var(--ds-colors-primary);"},
      {T::kNone, "color: $colors.primary-500;", "color: var(--colors-primary-500);"},
      {T::kNone, "gap: $space.1.5;", "gap: var(--space-1-5);"},
      {T::kNone, "font-size: $fontSize.lg;", "font-size: var(--fontSize-lg);"},
      {T::kNone, "a: $1 $-x $a_b $a.1px $a.-1;", "a: var(--1) var(---x) var(--a_b) var(--a-1px) var(--a--1);"},
      {T::kNone, "$a+$b", "var(--a)+var(--b)"},
      {T::kNone, "$a$b $$a", "var(--a)var(--b) $var(--a)"},
      {T::kNone, "$a.b:hover,$c", "var(--a-b):hover,var(--c)"},
      {T::kNone, "$a.b%", "var(--a-b)%"},
      // Ended by a line break, by the end of a block or function, by the end of the text.
      {T::kNone, "color: $primary\nmargin: 0", "color: var(--primary)\nmargin: 0"},
      {T::kNone, "a{color:$primary}", "a{color:var(--primary)}"},
      {T::kNone, "width: calc(2 * $space.4);", "width: calc(2 * var(--space-4));"},
      {T::kNone, "a[x=$y]", "a[x=var(--y)]"},
      {T::kNone, "color:$primary", "color:var(--primary)"},
      // A block opener ends the token before it opens.
      {T::kNone, "$a{b:c}", "var(--a){b:c}"},
      {T::kNone, "$a (b)", "var(--a) (b)"},
      {T::kNone, "$a(b)", "$a(b)"},  // a function token, not a path
      // Non-ASCII letters and numbers are path characters.
      {T::kNone, "$couleur.été $颜色.主要 $a.٣ $a.½", "var(--couleur-été) var(--颜色-主要) var(--a-٣) var(--a-½)"},
      // The example of a whole component.
      {T::kDs,
       ".card { color: $colors.primary; padding: $space.2 $space.4; } @screen md { .card { display: none; } }",
       ".card { color: var(--ds-colors-primary); padding: var(--ds-space-2) var(--ds-space-4); } "
       "@media (min-width: 768px){ .card { display: none; } }"},
  });
}

TEST(ThemeRewrite, TokensLeftAsWritten) {
  run({
      {T::kNone, "a: $colors..primary;", "a: $colors..primary;", {warn("colors..primary")}},
      {T::kNone, "a: $colors.;", "a: $colors.;", {warn("colors.")}},
      {T::kNone, "a: $.a;", "a: $.a;", {warn(".a")}},
      {T::kNone, "a: $a.+1;", "a: $a.+1;", {warn("a.+1")}},
      {T::kNone, "a: $a.€;", "a: $a.€;", {warn("a.€")}},
      {T::kDs, "a: $a.€;", "a: $a.€;", {warn("a.€")}},
      // The path is the source text, comments included, while the comment itself is dropped.
      {T::kNone, "$a/**/.b", "$a.b", {warn("a/**/.b")}},
      // Nothing after the `$`, or a path that leaves the line: back as written, silently.
      {T::kNone, "$ a", "$ a"},
      {T::kNone, "$(a)", "$(a)"},
      {T::kNone, "${a}", "${a}"},
      {T::kNone, "$[a]", "$[a]"},
      {T::kNone, "$;", "$;"},
      {T::kNone, "$", "$"},
      {T::kNone, "$5%", "$5%"},
      {T::kNone, "$#a", "$#a"},
      {T::kNone, "$a/*\n*/.b", "$a.b"},
      {T::kNone, "$'a'", "$\"a\""},
      // A function token ends the path before its name.
      {T::kNone, "$a.b(c)", "$a.b(c)", {warn("a.")}},
      // Not tokens at all: strings, URLs, the suffix-match operator.
      {T::kNone, "content: '$a'; background: url($a)", "content: \"$a\"; background: url($a)"},
      {T::kNone, "a[href$='x']", "a[href$=\"x\"]"},
      // Several problems are logged in text order.
      {T::kDs, "$a..b @screen zz {} $c.", "$a..b @screen zz {} $c.",
       {warn("a..b"), no_breakpoint("zz"), warn("c.")}},
  });
}

TEST(ThemeRewrite, Screens) {
  run({
      {T::kDs, "@screen md { a{b:c} }", "@media (min-width: 768px){ a{b:c} }"},
      {T::kDs, "@screen md{}", "@media (min-width: 768px){}"},
      {T::kDs, "@screen   lg  {}", "@media (min-width: 1024px){}"},
      {T::kDs, "a{@screen md{b{c:$d}}}", "a{@media (min-width: 768px){b{c:var(--ds-d)}}}"},
      {T::kDs, "$a@screen md {}", "var(--ds-a)@media (min-width: 768px){}"},
      // Unicode White_Space around the name is trimmed, though CSS reads it as part of an identifier.
      {T::kDs, "@screen \u00a0md\u3000{}", "@media (min-width: 768px){}"},
      // `$` in a prelude belongs to the name.
      {T::kDs, "@screen $md {}", "@media (min-width: 1px){}"},
      {T::kDs, "@screen $md.x {}", "@screen $md.x {}", {no_breakpoint("$md.x")}},
      // Unknown names: logged, left as written.
      {T::kDs, "@screen sm { a{b:c} }", "@screen sm { a{b:c} }", {no_breakpoint("sm")}},
      {T::kDs, "@screen MD {}", "@screen MD {}", {no_breakpoint("MD")}},
      {T::kNone, "@screen md {}", "@screen md {}", {no_breakpoint("md")}},
      {T::kNoFields, "@screen md {}", "@screen md {}", {no_breakpoint("md")}},
      {T::kX, "@screen md {}", "@screen md {}", {no_breakpoint("md")}},
      {T::kDs, "@screen md /*c*/ {}", "@screen md  {}", {no_breakpoint("md /*c*/")}},
      {T::kDs, "@screen md .5 {}", "@screen md 0.5 {}", {no_breakpoint("md .5")}},
      // Preludes that do not end in "{" on the same line: silently left alone.
      {T::kDs, "@screen\nmd {}", "@screen\nmd {}"},
      {T::kDs, "@screen\rmd {}", "@screen\rmd {}"},
      {T::kDs, "@screen\r\nmd {}", "@screen\r\nmd {}"},
      {T::kDs, "@screen\fmd {}", "@screen\fmd {}"},
      {T::kDs, "@screen md\n{}", "@screen md\n{}"},
      {T::kDs, "@screen{}", "@screen{}"},
      {T::kDs, "@screen md;", "@screen md;"},
      {T::kDs, "@screen md", "@screen md"},
      {T::kDs, "@screen md (x) {}", "@screen md (x) {}"},
      {T::kDs, "@screen md @screen lg {}", "@screen md @media (min-width: 1024px){}"},
      {T::kDs, "@screen md @media {}", "@screen md @media {}"},
      {T::kDs, "@screen md 'x' {}", "@screen md \"x\" {}"},
      // Only the lowercase keyword counts.
      {T::kDs, "@SCREEN md {}", "@SCREEN md {}"},
      {T::kDs, "@media screen {}", "@media screen {}"},
  });
}

TEST(ThemeRewrite, BlocksCommentsAndSerialization) {
  run({
      {T::kNone, "a/**/b", "ab"},
      {T::kNone, "a /* x */ b/* y */", "a  b"},
      {T::kNone, "/* unterminated", ""},
      // Unclosed blocks are closed, innermost first.
      {T::kNone, "a{color:$primary", "a{color:var(--primary)}"},
      {T::kNone, "a(b[c{d", "a(b[c{d}])"},
      {T::kNone, "f(x", "f(x)"},
      // Closers that match no open block are plain tokens.
      {T::kNone, "a)b}c]", "a)b}c]"},
      {T::kNone, "a(b}c)d", "a(b}c)d"},
      {T::kNone, "a: 'x'; b: .5; c: \"y\"", "a: \"x\"; b: 0.5; c: \"y\""},
      {T::kNone, "", ""},
      {T::kNone, "  \n\t", "  \n\t"},
  });
}

TEST(ThemeRewrite, DeepNestingIsIterative) {
  const size_t depth = 200000;
  std::string input(depth, '(');
  input += "$a";
  std::string expected(depth, '(');
  expected += "var(--a)";
  expected += std::string(depth, ')');
  EXPECT_EQ(theme_rewrite(input, std::nullopt), expected);
  std::string braces;
  for (size_t i = 0; i < depth; ++i) braces += "a{";
  EXPECT_EQ(theme_rewrite(braces, std::nullopt), braces + std::string(depth, '}'));
}

}  // namespace

namespace {

// Inputs stitched from the pieces that drive the modes, with invalid UTF-8 and
// NUL bytes: the rewrite must return, deterministically, for all of them.
TEST(ThemeRewrite, ArbitraryInputReturns) {
  constexpr std::string_view kPieces[] = {
      "$", "@screen", " ", "md", ".", "..", "{", "}", "(", ")", "[", "]", "/*", "*/", "\n", "\r\n",
      "'", "\"", "\\", "url(", "a(", "1.5", "-", "\xff", "\xc3", "\xe2\x82", std::string_view("\0", 1),
      "\u00a0", "é", ";", ":", "#", "%", "<!--", "-->", "@", "e3"};
  constexpr size_t kCount = sizeof(kPieces) / sizeof(kPieces[0]);
  uint64_t seed = 0x9e3779b97f4a7c15ULL;
  auto next = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  const std::optional<Theme> theme = theme_of(T::kDs);
  for (int round = 0; round < 3000; ++round) {
    std::string input;
    const size_t pieces = next() % 40;
    for (size_t i = 0; i < pieces; ++i) input += kPieces[next() % kCount];
    const std::string first = theme_rewrite(input, theme);
    EXPECT_EQ(theme_rewrite(input, theme), first) << input;
  }
  quarn::logger::drain();
}

}  // namespace
