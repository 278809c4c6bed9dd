/*
 * Feeds literal stylesheets to the CSS compiler and compares complete results: printed text,
 * exported names, error messages and log entries. Table cases go through one checking loop that
 * compiles with a fixed theme and unwraps the result, while the remaining tests call the compiler
 * directly to vary the label, drop the theme or expect an error. Pending log entries are state
 * shared between tests, so a test that inspects them drains the log first, and several others
 * drain it when they finish.
 */
#include "src/parse_css/compile.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/logger/logger.h"
#include "src/records.h"

namespace {

using quarn::LogEntry;
using quarn::Theme;
using quarn::parse_css::compile;
using quarn::parse_css::CompiledCss;
using quarn::parse_css::CompileError;
using quarn::parse_css::CompileResult;

// H for the two labels below, computed independently (see generated_name_test.cc).
constexpr std::string_view kCard = "src/Card.tsx:2";      // vlX2ma
// The trailing number belongs to the label. Error locations append their own line and column to
// it, as in src/Card.tsx:2:0:4.
constexpr std::string_view kButton = "src/Button.tsx:0";  // qBu-ea

// The theme defines one breakpoint and no token values. That is enough for the token cases:
// $colors.primary becomes var(--ds-colors-primary) from the prefix and the token's own path.
Theme ds_theme() {
  Theme theme;
  theme.prefix = "ds";
  // breakpoints is optional and must hold a map before it is dereferenced below.
  theme.breakpoints.emplace();
  (*theme.breakpoints)["md"] = "768px";
  return theme;
}

using Exports = std::vector<std::pair<std::string, std::string>>;  // local -> generated, in order

// `exports` is compared only for scoped cases; an unscoped case must produce no export list at
// all, so it leaves the field at its default.
struct Case {
  std::string_view css;
  bool scoped;
  bool use_theme;
  std::string_view expected;
  Exports exports = {};
};

// Returns a reference into `result`, which must therefore outlive its use. On an error it records
// a non-fatal failure and returns a static empty value, so the caller can go on comparing without
// touching the missing alternative.
const CompiledCss& expect_compiled(const CompileResult& result, std::string_view input) {
  static const CompiledCss kNothing;
  if (const auto* error = std::get_if<CompileError>(&result)) {
    ADD_FAILURE() << input << " failed: " << error->message;
    return kNothing;
  }
  return std::get<CompiledCss>(result);
}

void check(const std::vector<Case>& cases, std::string_view label) {
  const std::optional<Theme> theme = ds_theme();
  for (const auto& c : cases) {
    const CompileResult result = compile(c.css, label, c.scoped, c.use_theme, theme);
    const CompiledCss& compiled = expect_compiled(result, c.css);
    EXPECT_EQ(compiled.css, c.expected) << c.css;
    // Scoping and exports must come together. This has to be fatal because the loop below
    // dereferences the optional; it leaves check() at once, skipping the remaining cases.
    ASSERT_EQ(compiled.exports.has_value(), c.scoped) << c.css;
    if (!c.scoped) continue;
    Exports got;
    // Copied into a vector of pairs so that the order of the exports is compared along with the
    // names.
    for (const auto& [local, exported] : *compiled.exports) got.emplace_back(local, exported.name);
    EXPECT_EQ(got, c.exports) << c.css;
  }
  // Discards whatever the cases logged, so it cannot surface in a later test.
  quarn::logger::drain();
}

// Exports are expected in order of first appearance, across kinds of names: `.a{grid-area: main}
// .b{container-name: side}` yields a, main, b, side.
TEST(Compile, ScopingAndLowering) {
  check({
            {"", false, false, "\n"},
            {"", true, false, "\n", {}},
            {".button{color:red}", true, false, ".vlX2ma_button {\n  color: red;\n}\n",
             {{"button", "vlX2ma_button"}}},
            {".button{color:red}", false, false, ".button {\n  color: red;\n}\n"},
            // Custom properties keep their names under scoping.
            {":root{--x:1} .a{color:var(--x)}", true, false,
             ":root {\n  --x: 1;\n}\n\n.vlX2ma_a {\n  color: var(--x);\n}\n", {{"a", "vlX2ma_a"}}},
            // Nesting is flattened whatever the targets.
            {".a{&:hover{color:red}}", true, false, ".vlX2ma_a:hover {\n  color: red;\n}\n", {{"a", "vlX2ma_a"}}},
            // One-sided ranges always become min-/max- features.
            {"@media (width >= 600px){a{color:red}}", false, false,
             "@media (min-width: 600px) {\n  a {\n    color: red;\n  }\n}\n"},
            // Keyframes, grid areas and container names are scoped with the classes.
            {"@keyframes k{from{opacity:0}} .a{animation: k 1s}", true, false,
             "@keyframes vlX2ma_k {\n  from {\n    opacity: 0;\n  }\n}\n\n.vlX2ma_a {\n  animation: vlX2ma_k 1s;\n}\n",
             {{"k", "vlX2ma_k"}, {"a", "vlX2ma_a"}}},
            {".a{grid-area: main} .b{container-name: side}", true, false,
             ".vlX2ma_a {\n  grid-area: vlX2ma_main;\n}\n\n.vlX2ma_b {\n  container-name: vlX2ma_side;\n}\n",
             {{"a", "vlX2ma_a"}, {"main", "vlX2ma_main"}, {"b", "vlX2ma_b"}, {"side", "vlX2ma_side"}}},
            // "!" comments in the first position are kept, in order; later ones are dropped.
            {"/*! keep */ /*! two */ .a{color:red} /*! late */", false, false,
             "/*! keep */\n/*! two */\n.a {\n  color: red;\n}\n"},
            {"/* plain */ /*! kept? */ .a{color:red}", false, false, ".a {\n  color: red;\n}\n"},
        },
        kCard);
}

// The theme is passed in every case, so only the flag decides whether it is applied. It is
// independent of scoping: with scoping off, `.a{gap:$space.2}` keeps its class name and still gets
// var(--ds-space-2).
TEST(Compile, ThemeFlag) {
  check({
            // The example component: token to custom property, class to generated name.
            {".root { color: $colors.primary; }", true, true, ".qBu-ea_root {\n  color: var(--ds-colors-primary);\n}\n",
             {{"root", "qBu-ea_root"}}},
            {"@screen md { .card { display: none; } }", true, true,
             "@media (min-width: 768px) {\n  .qBu-ea_card {\n    display: none;\n  }\n}\n",
             {{"card", "qBu-ea_card"}}},
            {".a{gap:$space.2}", false, true, ".a {\n  gap: var(--ds-space-2);\n}\n"},
            // The theme rewrite removes every comment, "!" ones included.
            {"/*! keep */ .a{color:red}", false, true, ".a {\n  color: red;\n}\n"},
            // With the flag off, tokens and @screen reach the parser as written.
            {"a{color:$primary}", false, false, "a {\n  color: $primary;\n}\n"},
            {"@screen md { a{b:c} }", false, false, "@screen md {\n  a{b:c}\n}\n"},
        },
        kButton);
}

TEST(Compile, ThemeFlagLogsOnlyThroughTheRewrite) {
  const std::optional<Theme> theme = ds_theme();
  // Starts from an empty log, otherwise leftovers from an earlier test would fail the first check.
  quarn::logger::drain();
  compile("@screen md { a{b:c} } a{c:$x.}", kCard, false, false, theme);
  EXPECT_TRUE(quarn::logger::drain().empty());
  // The theme knows only `md`, so `sm` has no match and leaves exactly one entry. Draining returns
  // the entries and empties the log, so the last check sees only what the final compile wrote.
  compile("@screen sm { a{b:c} }", kCard, true, true, theme);
  EXPECT_EQ(quarn::logger::drain(),
            (std::vector<LogEntry>{{"Error: No matching breakpoint found for '@screen sm'", "error"}}));
  // A failing compile writes nothing itself.
  compile("a{b}", kCard, true, false, theme);
  EXPECT_TRUE(quarn::logger::drain().empty());
}

TEST(Compile, GeneratedNamesFollowTheLabel) {
  // `a` occurs in two rules and must get the same generated name in both.
  const std::string_view css = ".a{color:red} .b .a{margin:0}";
  const auto first = compile(css, kCard, true, false, std::nullopt);
  const auto again = compile(css, kCard, true, false, std::nullopt);
  const auto other = compile(css, kButton, true, false, std::nullopt);
  const CompiledCss& f = expect_compiled(first, css);
  // The same label and input must give the same text; the next check changes only the label, and
  // every class prefix changes with it.
  EXPECT_EQ(f.css, expect_compiled(again, css).css);
  EXPECT_EQ(expect_compiled(other, css).css,
            ".qBu-ea_a {\n  color: red;\n}\n\n.qBu-ea_b .qBu-ea_a {\n  margin: 0;\n}\n");
  // Both assertions guard the dereferences that follow: the optional must hold exports, and find
  // returns null for an unknown name.
  ASSERT_TRUE(f.exports);
  ASSERT_NE(f.exports->find("a"), nullptr);
  EXPECT_EQ(f.exports->find("a")->name, "vlX2ma_a");
  // A label whose hash starts with a digit gets "_" in front ("" -> _8Z4fiW).
  const auto digit = compile(".a{color:red}", "", true, false, std::nullopt);
  EXPECT_EQ(expect_compiled(digit, "").css, "._8Z4fiW_a {\n  color: red;\n}\n");
}

TEST(Compile, Composes) {
  const auto result = compile(".a{composes: b c; color: red} .b{color: blue} .c{color: green}", kCard, true, false,
                              std::nullopt);
  const CompiledCss& compiled = expect_compiled(result, "composes");
  ASSERT_TRUE(compiled.exports);
  const auto* a = compiled.exports->find("a");
  ASSERT_NE(a, nullptr);
  // The composed classes are listed by generated name, in the order the declaration gives them: `b
  // c` becomes vlX2ma_b, vlX2ma_c.
  EXPECT_EQ(a->composes, (std::vector<std::string>{"vlX2ma_b", "vlX2ma_c"}));
  // The relation is carried by the exports alone, so the declaration must be gone from the printed
  // text.
  EXPECT_EQ(compiled.css.find("composes"), std::string::npos) << compiled.css;
}

// `expected` is the entire message, location included, so a change in wording or position breaks
// the case.
struct FailureCase {
  std::string_view css;
  bool scoped;
  bool use_theme;
  std::string_view expected;
};

TEST(Compile, Failures) {
  // Locations count lines from 0 and columns from 1. In `.a..b{}` the second of the two adjacent
  // dots is the fourth character, giving 0:4; the same mistake on the second line gives 1:4. A
  // leading 15-character comment moves column 4 to 19 unless the rewrite has removed it.
  constexpr FailureCase kFailures[] = {
      {"a{b}", false, false, "Failed to parse CSS: Unexpected end of input at src/Card.tsx:2:0:4"},
      {".a..b{}", true, false,
       "Failed to parse CSS: Expected identifier in class selector, got Delim('.') at src/Card.tsx:2:0:4"},
      {"a{color:red}\n.b..c{}", false, false,
       "Failed to parse CSS: Expected identifier in class selector, got Delim('.') at src/Card.tsx:2:1:4"},
      {"@import \"x\"; a{} @import \"y\";", false, false,
       "Failed to parse CSS: @import rules must precede all rules aside from @charset and @layer statements at "
       "src/Card.tsx:2:0:25"},
      // Scoping errors come from printing.
      {"a{composes: b}", true, false,
       "Failed to convert stylesheet to CSS: The `composes` property cannot be used with a simple class selector at "
       "src/Card.tsx:2:0:12"},
      // Locations count in the text after the theme rewrite, which has dropped the comment.
      {"/* a comment */a{b}", false, true, "Failed to parse CSS: Unexpected end of input at src/Card.tsx:2:0:4"},
      {"/* a comment */a{b}", false, false, "Failed to parse CSS: Unexpected end of input at src/Card.tsx:2:0:19"},
  };
  for (const auto& c : kFailures) {
    // No theme is given even where the flag is set, so the comment-dropping case also shows that
    // the rewrite runs without one.
    const auto result = compile(c.css, kCard, c.scoped, c.use_theme, std::nullopt);
    const auto* error = std::get_if<CompileError>(&result);
    ASSERT_NE(error, nullptr) << c.css;
    EXPECT_EQ(error->message, c.expected) << c.css;
  }
  // Without scoping the same `composes` is an ordinary declaration.
  EXPECT_TRUE(std::holds_alternative<CompiledCss>(compile("a{composes: b}", kCard, false, false, std::nullopt)));
  quarn::logger::drain();
}

}  // namespace

namespace {

// Nesting far past the limit must come back as an error value instead of exhausting the stack.
// Blocks and parentheses are tried separately, each 100000 deep and never closed, and both with
// and without the rewrite, which sees the text before the parser does.
TEST(Compile, HostileInputEndsInAValue) {
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += ".a{";
  std::string parens = "a{b:" + std::string(100000, '(');
  for (const std::string* css : {&deep, &parens}) {
    for (bool use_theme : {false, true}) {
      const auto result = compile(*css, "x:1", true, use_theme, std::nullopt);
      const auto* error = std::get_if<CompileError>(&result);
      ASSERT_NE(error, nullptr);
      // rfind at position 0 tests for a prefix. The column is left open because it depends on
      // where the depth limit is reached, which differs between the two inputs.
      EXPECT_EQ(error->message.rfind("Failed to parse CSS: Overflowed the maximum nesting depth at x:1:0:", 0), 0u)
          << error->message;
    }
  }
  // Invalid UTF-8 and NUL read as U+FFFD, with or without the rewrite.
  const std::string bytes("a{content:'\xff\xfe\0x';b\xc3:c}", 22);
  for (bool use_theme : {false, true}) {
    const auto result = compile(bytes, "x:1", false, use_theme, std::nullopt);
    // The explicit length of 22 keeps the NUL from cutting the input short. The bytes ff, fe and
    // 00 each turn into one EF BF BD, so three stand before the x, and the lone c3 turns into one
    // inside the property name.
    EXPECT_EQ(expect_compiled(result, "bytes").css,
              "a {\n  content: \"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDx\";\n  b\xEF\xBF\xBD: c;\n}\n");
  }
  quarn::logger::drain();
}

}  // namespace
