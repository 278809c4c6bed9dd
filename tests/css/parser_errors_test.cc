// Invalid inputs: each fails with the message and location (line from 0,
// column from 1 in UTF-16 code units) that lightningcss reports for it.
#include <gtest/gtest.h>

#include "tests/css/compile_helper.h"

namespace quarn::css {
namespace {

// Lies in the unnamed namespace, so it cannot clash with a struct of the same name in another test
// source. `expected` is the complete text, message and location together.
struct Case {
  std::string_view input, expected;
};

// "End of input" may mean the end of the piece being read, not of the file: in ".a { color }" it
// is column 12, the closing brace, and in ".a { color ; b: c }" column 12 is the semicolon. For a
// stray brace after a rule it is one past the last character, column 21 of a 20-character sheet.
// In the last rows the second dot of ".a..b" would be column 4: a byte order mark shifts it to 5,
// a two-byte letter in place of `a` leaves it at 4, and an emoji, two UTF-16 units, moves it to 5.
constexpr Case kErrors[] = {
    // Structure
    {".a { color: red; } }", "Unexpected end of input at in.css:0:21"},
    {"a{b:c}}", "Unexpected end of input at in.css:0:8"},
    {".a { b: c }\n.d ) {}", "Invalid dangling combinator in selector at in.css:1:4"},
    {".a { color }", "Unexpected end of input at in.css:0:12"},
    {".a { color ; b: c }", "Unexpected end of input at in.css:0:12"},
    {".a { : red }", "Unexpected end of input at in.css:0:12"},
    {".a { color: red; ; : ; }", "Unexpected token Semicolon at in.css:0:22"},
    {".a { *zoom: 1; }", "Unexpected token Semicolon at in.css:0:14"},
    {"a { color: var(  a ) }", "Unexpected token Ident(\"a\") at in.css:0:16"},
    {"a { --x: var(--a, var()) }", "Unexpected end of input at in.css:0:23"},
    {"a { top: env(x y) }", "Unexpected token Ident(\"y\") at in.css:0:15"},
    {"a { top: env( inherit) }", "Unexpected token Ident(\"inherit\") at in.css:0:14"},
    {"a;", "Unexpected end of input at in.css:0:3"},
    {"{}", "Invalid empty selector at in.css:0:1"},
    // Declarations
    {".a { color: red !ie; }", "Unexpected token Delim('!') at in.css:0:17"},
    {".a { color: red !important !important }", "Unexpected token Delim('!') at in.css:0:27"},
    {"a { width: calc(1px + ; }", "Unexpected token CloseCurlyBracket at in.css:0:25"},
    {":root { --x: ) }", "Unexpected token CloseParenthesis at in.css:0:14"},
    {"a { content: \"bad\nstring\"; }", "Unexpected token BadString(\"bad\") at in.css:0:14"},
    {"a { b: url(x y) }", "Unexpected token BadUrl(\"x y\") at in.css:0:8"},
    // The same in at-rule preludes and unknown at-rule blocks, which printed them as other tokens.
    {"@l'\n';", "Unexpected token BadString(\"\") at in.css:0:3"},
    {"@foo { a: 'x\n' }", "Unexpected token BadString(\"x\") at in.css:0:11"},
    {"@l url(a b);", "Unexpected token BadUrl(\"a b\") at in.css:0:4"},
    {"a{b: x {y}}", "Unexpected token CurlyBracketBlock at in.css:0:8"},
    // Selectors
    {".a..b {}", "Expected identifier in class selector, got Delim('.') at in.css:0:4"},
    {"#1a {}", "Invalid empty selector at in.css:0:1"},
    {".a, {}", "Invalid empty selector at in.css:0:5"},
    {"a:not() {}", "Invalid empty selector at in.css:0:7"},
    {".a > {}", "Invalid dangling combinator in selector at in.css:0:6"},
    {"a ~ ~ b {}", "Invalid dangling combinator in selector at in.css:0:5"},
    {"a | b {}", "Unexpected token in namespace selector: WhiteSpace(\" \") at in.css:0:4"},
    {"[a b] {}", "Unexpected token in attribute selector: Ident(\"b\") at in.css:0:3"},
    {"[a=1] {}",
     "Invalid value in attribute selector: Number { has_sign: false, value: 1.0, int_value: Some(1) } at in.css:0:4"},
    {"[a=\"b\" i i] {}", "Unexpected token Ident(\"i\") at in.css:0:9"},
    {"::1 {}",
     "Invalid token in pseudo element: Number { has_sign: false, value: 1.0, int_value: Some(1) } at in.css:0:4"},
    // The integer value saturates at 32 bits (converting 1e22 to 64 bits was undefined).
    {":10000000000000000000000{",
     "Invalid token in pseudo element: Number { has_sign: false, value: 1e22, int_value: Some(2147483647) } at in.css:0:25"},
    {":-10000000000000000000000{",
     "Invalid token in pseudo element: Number { has_sign: true, value: -1e22, int_value: Some(-2147483648) } at in.css:0:26"},
    {"a:nth-child(foo) {}", "Unexpected token Ident(\"foo\") at in.css:0:16"},
    {"a::before::after {}", "Invalid state at in.css:0:17"},
    {"p::before:first-child {}",
     "Invalid pseudo class after pseudo element, only user action pseudo classes (e.g. :hover, :active) are allowed "
     "at in.css:0:11"},
    {"::-webkit-scrollbar:first-child {}", "Invalid pseudo class after ::-webkit-scrollbar pseudo element at in.css:0:21"},
    {":horizontal {}", "Pseudo class must be prefixed by a ::-webkit-scrollbar pseudo element at in.css:0:2"},
    {"::before .a {}",
     "Pseudo-elements like '::before' or '::after' can't be followed by selectors like 'Delim('.')' at in.css:0:9"},
    {"a:dir() {}", "Unexpected end of input at in.css:0:7"},
    // Nesting
    {"a { @nest .b {} }", "A nesting selector (&) is required in each selector of a @nest rule at in.css:0:14"},
    {".a { @font-face {} }", "Unknown at rule: @font-face at in.css:0:16"},
    {".a { color: red; @layer x; }", "Unexpected token Semicolon at in.css:0:27"},
    // At-rules
    {"@import \"a\"; .a{} @import \"b\";",
     "@import rules must precede all rules aside from @charset and @layer statements at in.css:0:26"},
    {"@import \"x\"; @layer a; @import \"y\";",
     "@import rules must precede all rules aside from @charset and @layer statements at in.css:0:31"},
    {".a{} @namespace x url(y);",
     "@namespaces rules must precede all rules aside from @charset, @import, and @layer statements at in.css:0:16"},
    {"@media foo bar {}", "Unexpected token Ident(\"bar\") at in.css:0:11"},
    {"@media (min-width: ) {}", "Invalid media query at in.css:0:18"},
    {"@media screen and (min-width: 0\\0) {}", "Invalid media query at in.css:0:29"},
    {"@media (1px < width > 2px) {}", "Invalid media query at in.css:0:22"},
    // One value per side of a range, in either order, of the feature's type.
    {"@media (width > foo) {}", "Invalid media query at in.css:0:20"},
    {"@media (1px < width < \xFF) {}", "Invalid media query at in.css:0:25"},
    {"@media (color > 1.5) {}", "Invalid media query at in.css:0:20"},
    {"@media (1px 2px < width) {}",
     "Unexpected token Dimension { has_sign: false, value: 2.0, int_value: Some(2), unit: \"px\" } at in.css:0:12"},
    {"@media (1px < width < 2px 3px) {}",
     "Unexpected token Dimension { has_sign: false, value: 3.0, int_value: Some(3), unit: \"px\" } at in.css:0:26"},
    {"@media , screen {}", "Unexpected token Comma at in.css:0:8"},
    {"a { color: red; @media }", "Unexpected token Semicolon at in.css:0:24"},
    {"@supports foo {}", "Unexpected token Ident(\"foo\") at in.css:0:11"},
    {"@supports not {}", "Unexpected end of input at in.css:0:15"},
    {"@page :nope {}", "Unexpected token Colon at in.css:0:6"},
    {"@page { @foo {} }", "Unknown at rule: @foo at in.css:0:13"},
    {"@keyframes {}", "Unexpected end of input at in.css:0:12"},
    {"@font-feature-values Foo { @swash { a: x } }", "Invalid value at in.css:0:41"},
    {"@property --x { syntax: \"<length>\"; }", "Invalid @ rule body at in.css:0:37"},
    {"@layer a b {}", "Unexpected token Ident(\"b\") at in.css:0:9"},
    {"@container foo bar {}", "Unexpected token Ident(\"bar\") at in.css:0:15"},
    {"@scope (.a) to (.b) to (.c) {}", "Unexpected token Ident(\"to\") at in.css:0:20"},
    // Lines and columns: CR LF, CR and FF end lines; columns count UTF-16 units.
    {".a\r\n.b..c{}", "Expected identifier in class selector, got Delim('.') at in.css:1:4"},
    {".a\f.b..c{}", "Expected identifier in class selector, got Delim('.') at in.css:1:4"},
    {"\xEF\xBB\xBF.a..b{}", "Expected identifier in class selector, got Delim('.') at in.css:0:5"},
    {".\xC3\xA9..b{}", "Expected identifier in class selector, got Delim('.') at in.css:0:4"},
    {".\xF0\x9F\x98\x80..b{}", "Expected identifier in class selector, got Delim('.') at in.css:0:5"},
};

TEST(CssParseErrors, MessageAndLocation) {
  for (const auto& c : kErrors) {
    auto r = testing::compile(c.input);
    // An input that is wrongly accepted fails both checks, and the second then shows the CSS it
    // printed. Neither check stops the loop, so one run reports all rows that differ.
    EXPECT_FALSE(r.ok) << c.input;
    EXPECT_EQ(r.text, c.expected) << c.input;
  }
}

constexpr Case kScopedErrors[] = {
    {":global .a {}", "Ambiguous CSS module class not supported at src/Card.tsx:2:0:2"},
    {":global(.a, .b) {}", "Unexpected token Comma at src/Card.tsx:2:0:11"},
    {"@value x: 1px;", "The @value rule is deprecated at src/Card.tsx:2:0:7"},
    {".a .b { composes: c; }", "The `composes` property cannot be used with a simple class selector at src/Card.tsx:2:0:18"},
    {".a { &.b { composes: c; } }",
     "The `composes` property cannot be used with a simple class selector at src/Card.tsx:2:0:21"},
    {"@media screen { .a { composes: b; } }",
     "The `composes` property cannot be used within nested rules at src/Card.tsx:2:0:31"},
    // Inside a group rule that fault comes first, whatever the selector.
    {"@layer x { .a .b { composes: c } }", "The `composes` property cannot be used within nested rules at src/Card.tsx:2:0:29"},
    // Declarations written straight in a group nested in a style rule.
    {".a { @media print { composes: c } }",
     "The `composes` property cannot be used within nested rules at src/Card.tsx:2:0:30"},
};

TEST(CssParseErrors, ScopedMessageAndLocation) {
  for (const auto& c : kScopedErrors) {
    // The label must match the start of the locations in the table. It also turns on scoping,
    // without which the rules on :global and `composes` would not be under test.
    auto r = testing::compile(c.input, "src/Card.tsx:2");
    EXPECT_FALSE(r.ok) << c.input;
    EXPECT_EQ(r.text, c.expected) << c.input;
  }
}

// Odd but valid: accepted by CSS engines, so accepted here.
constexpr std::string_view kAccepted[] = {
    "",
    "a { color: red } /* unterminated comment",
    "a { content: \"unterminated",
    "a { color: red",
    "@layer {",
    std::string_view("a\0b { color: red }", 18),
    "\xFF\xFE { color: red }",
    "ns|a { color: red }",
    "@media not { a { color: red } }",
    "a:has() { color: red }",
    "a:is(,) { color: red }",
    "@charset 1; a { color: red }",
    "@nest .a { color: red }",
    ".a { @import \"x\"; }",
    "@keyframes a { foo {} 200% { top: 0 } }",
    ".a { _height: 1px; }",
    ".a { filter: progid:DXImageTransform.Microsoft.gradient(startColorstr=#1, endColorstr=#2); }",
    ":root { --x:; --y: { a: b }; --z: 1e3; }",
    "a:nth-child(2n of) { color: red }",
    // Forgiving selector lists and lenient declaration lists drop what they cannot read.
    ":where(htm&l), :is(a..b, .c), a:has(b, c..d) { color: red }",
    "@keyframes k { 0% { a: b; x%y: z } to { c: d } }",
    "@font-face { a%b: c; src: url(x) ) ; .x {} ; @media print {} font-family: y }",
    "@view-transition { a%b: c; navigation: auto }",
    "::before(x), :unknownfn(x), ::-webkit-foo(x) { color: red }",
    "::file-selector-button:is([aria-current]) { color: red }",
};

// Checks acceptance and the shape of the output, not its content: what is dropped or kept from
// these sheets is not compared here.
TEST(CssParseErrors, OddButValidInputsAreAccepted) {
  // The copy is of a view, pointer and length, so the NUL inside one row survives. That row gives
  // its length by hand, 3 bytes for the name and 15 for the rest, because a view made from the
  // bare literal would end at the NUL.
  for (auto css : kAccepted) {
    auto r = testing::compile(css);
    EXPECT_TRUE(r.ok) << css << " -> " << r.text;
    // Holds for the empty sheet too, which has to print at least a line break.
    EXPECT_FALSE(r.text.empty());
    EXPECT_EQ(r.text.back(), '\n');
  }
}

TEST(CssParseErrors, DepthLimitsAndHugeInputsNeverCrash) {
  // Value blocks overflow after 500 levels.
  std::string deep = "a{b:" + std::string(1000, '(') + std::string(1000, ')') + "}";
  // The four bytes "a{b:" come first, so the 501st parenthesis is at column 505 and the error
  // points just past it, at 506. A change to the limit or to where the overflow is noticed moves
  // this number.
  EXPECT_EQ(testing::compile(deep).text, "Overflowed the maximum nesting depth at in.css:0:506");
  // Nested rules beyond the limit fail cleanly instead of exhausting the stack.
  std::string rules;
  // None of the 3000 blocks is closed. That alone is no error, since an unterminated "a { color:
  // red" is accepted above, so the depth has to be what fails.
  for (int i = 0; i < 3000; ++i) rules += ".a{";
  auto r = testing::compile(rules);
  EXPECT_FALSE(r.ok);
  // Searches for the message without its location, so this check does not pin the level at which
  // nested rules give up.
  EXPECT_NE(r.text.find("Overflowed the maximum nesting depth"), std::string::npos) << r.text;
  std::string sel = "a";
  // Selector arguments nest through their own syntax, so they need a separate check from values
  // and rules. Just the failure is asserted, not its message.
  for (int i = 0; i < 3000; ++i) sel += ":is(";
  EXPECT_FALSE(testing::compile(sel + "{}").ok);
  // Each "&" copies its parent, so "& &" or a list in a list doubles the flat selector at
  // every level: 30 levels of 5 bytes would print gigabytes. Such sheets fail instead.
  struct Blowup {
    // `outer` opens the sheet and `level` is repeated after it, each leaving one block open.
    std::string_view outer, level;
  };
  // Three ways to grow: "& &" doubles the copies of the parent per level, a list of two in a list
  // of two doubles the number of selectors, and ":is(&,&) &" has three copies and so triples.
  // Doubling reaches 1024 copies after 10 levels and 4194304 after 22; tripling gives 59049 after
  // 10. The 30 levels tried below are therefore far past the limit and the 10 levels well under
  // it.
  for (const Blowup& c : {Blowup{".a{", "& &{"}, Blowup{".a,.b{", ".c,.d{"}, Blowup{".a{", ":is(&,&) &{"}}) {
    std::string css(c.outer);
    for (int i = 0; i < 30; ++i) css += c.level;
    // One brace closes the innermost block and the end of input closes the others, so the sheet is
    // well formed apart from its size.
    auto e = testing::compile(css + "x:y}");
    EXPECT_FALSE(e.ok) << c.level;
    EXPECT_NE(e.text.find("Nested selectors expand to more than 4194304 parts at in.css:0:"), std::string::npos)
        << e.text.substr(0, 200);
    // Ten levels are fine.
    css = c.outer;
    // Uses the same shapes, so a limit set too low would fail here, not just in real sheets.
    for (int i = 0; i < 10; ++i) css += c.level;
    EXPECT_TRUE(testing::compile(css + "x:y}").ok) << c.level;
  }
  // Several megabytes of ordinary rules.
  std::string big;
  // About 2.9 MB in all, with a different class in each rule. The width comes from the number of
  // rules, not from nesting, so neither the depth nor the expansion limit may trigger.
  for (int i = 0; i < 60000; ++i) big += ".c" + std::to_string(i) + " > a:hover { color: red; margin: 0 auto }\n";
  auto b = testing::compile(big);
  ASSERT_TRUE(b.ok);
  // Printing puts each declaration on its own indented line and a blank line between rules, so
  // complete output is longer than the input. A shorter text would mean that rules were lost.
  EXPECT_GT(b.text.size(), big.size());
}

}  // namespace
}  // namespace quarn::css
