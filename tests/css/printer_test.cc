// Printing: layout, nesting flattening, media range lowering and the
// target-driven lowerings for the "defaults" browsers.
#include <gtest/gtest.h>

#include "tests/css/compile_helper.h"

namespace quarn::css {
namespace {

struct Case {
  std::string_view input, expected;
};

constexpr Case kLayout[] = {
    {"", "\n"},
    {"a{b:c}", "a {\n  b: c;\n}\n"},
    {"a{b:c}b{c:d}", "a {\n  b: c;\n}\n\nb {\n  c: d;\n}\n"},
    {"a{}", "a {\n}\n"},  // printed without optimisation: an empty rule stays
    {"/*! keep */ /*! two */ /* drop */ a { b: c }", "/*! keep */\n/*! two */\na {\n  b: c;\n}\n"},
    {"a { /*! not first */ b: c }", "a {\n  b: c;\n}\n"},
    {"a { b: c !important; --x: 1px  2px ; }", "a {\n  b: c !important;\n  --x: 1px 2px ;\n}\n"},
    {"a { margin: .5px -0.0px 1e3px 10.0% 82.8571428571% }", "a {\n  margin: 0.5px -0px 1000.0px 10.0% 82.8572%;\n}\n"},
    // Past the single-precision range a number saturates (it printed as "i.nf").
    {"a { b: 2e42; c: -1e39px }", "a {\n  b: 3.40282e38;\n  c: -3.40282e38px;\n}\n"},
    {"a { padding: var(--a,) }", "a {\n  padding: var(--a, );\n}\n"},
    // A backslash before a newline is a delimiter; printed without the newline it would escape
    // what follows ("(\\)" swallowed the parenthesis).
    {"i{o:(\\\n)}", "i {\n  o: (\\\n);\n}\n"},
    {"i{o:a \\\n b}", "i {\n  o: a \\\n b;\n}\n"},
    // Custom property names print escaped, as other names ("--a\\b" raw read back as "--ab").
    {"y { --a\\\\b: 1; --\\31 x: 2; --\\\"q: 3; --\\\\: }",
     "y {\n  --a\\\\b: 1;\n  --1x: 2;\n  --\\\"q: 3;\n  --\\\\: ;\n}\n"},
    {"@font-face { unicode-range: U+370-377,U+38E-3A1 }", "@font-face {\n  unicode-range: U+370-377,U+38E-3A1;\n}\n"},
    // Spacing is kept as written: values with var() are compared as written.
    {"a { box-shadow: var(--a),var(--b) , x }", "a {\n  box-shadow: var(--a),var(--b) , x;\n}\n"},
    {"@charset \"utf-8\"; a { b: c }", "a {\n  b: c;\n}\n"},
    {"@foo bar { x: y }", "@foo bar {\n  x: y\n}\n"},
    {"@foo bar;", "@foo bar;\n"},
    {"@keyframes spin { from { a: b } 50% { a: c } }",
     "@keyframes spin {\n  from {\n    a: b;\n  }\n\n  50% {\n    a: c;\n  }\n}\n"},
    {"@page :first { margin: 1in; @top-left { content: \"x\" } }",
     "@page :first {\n  margin: 1in;\n\n  @top-left {\n    content: \"x\";\n  }\n}\n"},
    {"@layer a, b; @layer c { a { b: c } }", "@layer a, b;\n\n@layer c {\n  a {\n    b: c;\n  }\n}\n"},
    {"@import url(\"x.css\") layer(base) supports(display: grid) screen;",
     "@import url(\"x.css\") layer(base) supports(display: grid) screen;\n"},
    {"@scope (.card) to (.content) { img { border: 0 } }",
     "@scope (.card) to (.content) {\n  img {\n    border: 0;\n  }\n}\n"},
    {"[data-x='a b' i] > *|e::before, a:nth-child(2n+1 of .x) { a: b }",
     "[data-x=\"a b\" i] > *|e::before, a:nth-child(2n+1 of .x) {\n  a: b;\n}\n"},
};

TEST(CssPrinter, Layout) {
  for (const auto& c : kLayout) EXPECT_EQ(testing::compile(c.input).text, c.expected) << c.input;
}

// Values that the printer copies from their spelling when that is already the printed form:
// each prints as the token serializer writes it, whether copied or formatted.
constexpr std::string_view kSpellings[] = {
    "0", "+0", "-0", "007", "123456789", "1234567890", "2147483648", "-2147483649", "1.5", "+1.5", "-1.5", ".5",
    "-.5", "+.5", "0.5", "00.5", "1.50", "1.0", "123.456", "1234.567", "0.000001", "0.0000001", "0.00000001",
    "0.1234567", "999999.5", "99999.9", "1e3", "1.5e-3", "50%", "33.3333%", "82.8571428571%", "-0.5%", "1.5em",
    "2ex", "1e", "1E", "1e-x", "3E-y", "5-x", "5--y", "1\\65 m", "1Px", "1.25rem", ".375rem", "1x\\:y", "a",
    "-a", "--a", "_a", "a-b_c", "\\31 a", "-\\31 a", "\\-", "a\\:b", "a\\ b", "\xC3\xA9t\xC3\xA9",
    "#abc", "#1ab", "#-a", "#a\\:b",
};

TEST(CssPrinter, SpellingsAsTheSerializerWrites) {
  for (std::string_view v : kSpellings) {
    base::Arena arena;
    std::string source = " " + std::string(v);
    Tokenizer tz(source, arena);
    Token t;
    std::string want;
    tz.next(t);  // the leading space, so that the value is not read as the text's start
    while (tz.next(t)) serialize_token(t, want);
    EXPECT_EQ(testing::compile("a{b:" + std::string(v) + "}").text, "a {\n  b: " + want + ";\n}\n") << v;
  }
}

// Nested rules become flat rules whatever the targets; "&" is replaced by the
// parent, inside :is() when the parent is a list or could not stand there.
constexpr Case kNesting[] = {
    {".a { color: red; .b { x: y } &:hover { z: 1 } > .c { w: 1 } }",
     ".a {\n  color: red;\n}\n\n.a .b {\n  x: y;\n}\n\n.a:hover {\n  z: 1;\n}\n\n.a > .c {\n  w: 1;\n}\n"},
    {".a, .b { &:hover { c: d } .y & { c: d } }", ":is(.a, .b):hover {\n  c: d;\n}\n\n.y :is(.a, .b) {\n  c: d;\n}\n"},
    {"div, p { &.x { a: b } }", ":is(div, p).x {\n  a: b;\n}\n"},
    {".a .c { &:hover & { x: y } }", ".a .c:hover :is(.a .c) {\n  x: y;\n}\n"},
    {"ul { li { & + & { a: b } } }", "ul li + :is(ul li) {\n  a: b;\n}\n"},
    {"article { section & p { a: b } }", "section :is(article) p {\n  a: b;\n}\n"},
    {".x { div & { a: b } }", "div .x {\n  a: b;\n}\n"},
    {".a { c: d; .b { e: f } g: h }", ".a {\n  c: d;\n}\n\n.a .b {\n  e: f;\n}\n\n.a {\n  g: h;\n}\n"},
    {".a { @media (width >= 600px) { c: d; .b { e: f } } }",
     "@media (min-width: 600px) {\n  .a {\n    c: d;\n  }\n\n  .a .b {\n    e: f;\n  }\n}\n"},
    {".a { @supports (x: y) { @media print { color: red } } }",
     "@supports (x: y) {\n  @media print {\n    .a {\n      color: red;\n    }\n  }\n}\n"},
    {"&{b:c}", ":scope {\n  b: c;\n}\n"},
    // "&" leading an argument takes the parent as written, as at the top.
    {".a > span { &:not(&:last-of-type) { a: b } }", ".a > span:not(.a > span:last-of-type) {\n  a: b;\n}\n"},
    {".o > .t { :root:has(&) { a: b } }", ":root:has(.o > .t) {\n  a: b;\n}\n"},
    {".a, .b { :root:has(&) { a: b } }", ":root:has(:is(.a, .b)) {\n  a: b;\n}\n"},
    {"article { &:not(p &) { a: b } }", "article:not(p :is(article)) {\n  a: b;\n}\n"},
    {".a { @unknown x { y: z } }", ".a {\n  @unknown x {\n    y: z\n  }\n}\n"},
};

TEST(CssPrinter, NestingIsFlattened) {
  for (const auto& c : kNesting) EXPECT_EQ(testing::compile(c.input).text, c.expected) << c.input;
}

constexpr Case kMedia[] = {
    {"@media (width > 600px) and (hover) { a { b: c } }",
     "@media (not (max-width: 600px)) and (hover) {\n  a {\n    b: c;\n  }\n}\n"},
    {"@media (width < 600px), (height <= 3px) { a { b: c } }",
     "@media not (min-width: 600px), (max-height: 3px) {\n  a {\n    b: c;\n  }\n}\n"},
    {"@media (600px > width) { a { b: c } }", "@media not (min-width: 600px) {\n  a {\n    b: c;\n  }\n}\n"},
    {"@media (width = 600px) { a { b: c } }", "@media (width: 600px) {\n  a {\n    b: c;\n  }\n}\n"},
    {"@media not all and (monochrome) { a { b: c } }", "@media not all and (monochrome) {\n  a {\n    b: c;\n  }\n}\n"},
    {"@media screen and (min-width:100px) { a { b: c } }",
     "@media screen and (min-width: 100px) {\n  a {\n    b: c;\n  }\n}\n"},
    {"@media not { a { b: c } }", "@media not all {\n  a {\n    b: c;\n  }\n}\n"},
    // A unitless length in a range is in pixels; printed bare, the plain form did not parse.
    {"@media (width > 2) { a { b: c } }", "@media not (max-width: 2px) {\n  a {\n    b: c;\n  }\n}\n"},
    {"@media (0 < width) { a { b: c } }", "@media not (max-width: 0) {\n  a {\n    b: c;\n  }\n}\n"},
};

TEST(CssPrinter, MediaRanges) {
  for (const auto& c : kMedia) EXPECT_EQ(testing::compile(c.input).text, c.expected) << c.input;
}

TEST(CssPrinter, TwoSidedRangesFollowTheTargets) {
  std::string_view css = "@media (400px <= width < 700px) { a { b: c } }";
  EXPECT_EQ(testing::compile(css, nullptr, testing::Targets::kNone).text,
            "@media (400px <= width < 700px) {\n  a {\n    b: c;\n  }\n}\n");
  EXPECT_EQ(testing::compile(css, nullptr, testing::Targets::kOld).text,
            "@media (min-width: 400px) and (not (min-width: 700px)) {\n  a {\n    b: c;\n  }\n}\n");
}

// What the "defaults" browsers lack (chrome 109, opera 80) is rewritten.
constexpr Case kTargetLowering[] = {
    {"a:dir(rtl) { x: y }",
     "a:is(:lang(ae), :lang(ar), :lang(arc), :lang(bcc), :lang(bqi), :lang(ckb), :lang(dv), :lang(fa), :lang(glk), "
     ":lang(he), :lang(ku), :lang(mzn), :lang(nqo), :lang(pnb), :lang(ps), :lang(sd), :lang(ug), :lang(ur), "
     ":lang(yi)) {\n  x: y;\n}\n"},
    {"a { color-scheme: light dark; color: light-dark(red, blue) }",
     "a {\n  --lightningcss-light: initial;\n  --lightningcss-dark: ;\n  color-scheme: light dark;\n"
     "  color: var(--lightningcss-light, red) var(--lightningcss-dark, #00f);\n}\n\n"
     "@media (prefers-color-scheme: dark) {\n  a {\n    --lightningcss-light: ;\n    --lightningcss-dark: initial;\n"
     "  }\n}\n"},
    {"p:lang(de, \"fr\") { x: y }", "p:is(:lang(de), :lang(fr)) {\n  x: y;\n}\n"},
    {"a { color-scheme: dark }", "a {\n  --lightningcss-light: ;\n  --lightningcss-dark: initial;\n  color-scheme: dark;\n}\n"},
    {"a { --x: light-dark(#fff, #000)}",
     "a {\n  --x: var(--lightningcss-light, #fff) var(--lightningcss-dark, #000);\n}\n"},
    // Two colours are read as colours: shortest form, and lab() beside oklch() so both arms lower alike.
    {"a { --x: light-dark(white, rgb(47.4% 66.7% 90.5% / .5))}",
     "a {\n  --x: var(--lightningcss-light, #fff) var(--lightningcss-dark, #79aae780);\n}\n"},
    {"a { --x: light-dark(oklch(54.6% 0.1724 254.2deg), #fff);}",
     "a {\n  --x: var(--lightningcss-light, #066fd1) var(--lightningcss-dark, #fff);\n}\n\n@supports (color: lab(0% 0 0)) {\n"
     "  a {\n    --x: var(--lightningcss-light, lab(46.0444% 3.4014 -58.921)) var(--lightningcss-dark, lab(100% 0 0));\n  }\n}\n"},
    {"a { color: light-dark(oklch(60% .2 20), hsl(0 100% 50%)) }",
     "a {\n  color: var(--lightningcss-light, #de394b) var(--lightningcss-dark, red);\n"
     "  color: var(--lightningcss-light, lab(51.4748% 64.1607 30.5566)) var(--lightningcss-dark, lab(54.2905% 80.8049 69.891));\n}\n"},
    // With an argument that is not a colour, the colours stay as written.
    {"a { --x: light-dark(var(--y), oklch(26.86% 0 0deg));}",
     "a {\n  --x: var(--lightningcss-light, var(--y)) var(--lightningcss-dark, oklch(26.86% 0 0deg));\n}\n"},
};

// Static color-mix() and relative colours are computed for browsers without
// them, then lowered like any colour of their space; the rest stays.
constexpr Case kComputedColors[] = {
    {"color-mix(in srgb, #fff, #000 25%)", "color: #bfbfbf;"},
    {"color-mix(in hsl, red, blue)", "color: #f0f;"},
    {"color-mix(in hsl, hsl(none 50% 50%), blue)", "color: #2020df;"},
    {"color-mix(in oklch, red 40%, blue)", "color: #9f00d2;\n  color: lab(38.9937% 81.4698 -74.3675);"},
    {"color-mix(in lab, red, blue)", "color: #bd0086;\n  color: lab(41.9294% 74.5462 -21.0694);"},
    {"color-mix(in lch, #777, blue 30%)", "color: #735da0;\n  color: lch(43.8946% 39.3604 301.364);"},
    {"color-mix(in srgb-linear, red, blue)", "color: #bc00bc;\n  color: color(srgb-linear 0.5 0 0.5);"},
    // Percentages under 100% in total scale the alpha.
    {"color-mix(in oklab, red 20%, blue 20%)", "color: #8c53a266;\n  color: lab(44.6227% 34.7909 -33.4976 / 0.4);"},
    {"color-mix(in oklab, oklch(50% .1 20), transparent)",
     "color: #944a4b80;\n  color: lab(40.9625% 31.9578 14.2393 / 0.5);"},
    {"oklch(from red l c h / 50%)", "color: #ff000080;\n  color: lab(54.2905% 80.8049 69.891 / 0.5);"},
    {"rgb(from red calc(r / 2) g b)", "color: maroon;"},
    {"rgb(from oklch(50% .1 20) r g b)", "color: #944a4b;"},
    {"hsl(from red calc(h + 120) s l)", "color: #0f0;"},
    {"color(from red srgb r g b / 0.5)", "color: #ff000080;\n  color: color(srgb 1 0 0 / 0.5);"},
    {"color(rec2020 .5 .5 .5)", "color: #8b8b8b;\n  color: color(rec2020 0.5 0.5 0.5);"},
    {"color(xyz-d50 .3 .2 .1)", "color: #c65660;\n  color: color(xyz-d50 0.3 0.2 0.1);"},
    // opera 80 lacks hwb().
    {"hwb(200 20% 30%)", "color: #3388b3;"},
    {"hwb(200 20% 30% / .5)", "color: #3388b380;"},
    // Not static, or not valid: as written.
    {"hwb(var(--h) 20% 30%)", "color: hwb(var(--h) 20% 30%);"},
    {"color-mix(in srgb, currentColor, red)", "color: color-mix(in srgb, currentColor, red);"},
    {"color-mix(in srgb, var(--a), red)", "color: color-mix(in srgb, var(--a), red);"},
    {"color-mix(in srgb, red 0%, blue 0%)", "color: color-mix(in srgb, red 0%, blue 0%);"},
    {"color-mix(in srgb longer hue, red, blue)", "color: color-mix(in srgb longer hue, red, blue);"},
    {"rgb(from red calc(r / 0) g b)", "color: rgb(from red calc(r / 0) g b);"},
    {"rgb(from red q g b)", "color: rgb(from red q g b);"},
    // Channels beyond single precision: left alone.
    {"rgb(from red calc(r * 1e38 * 1e38) g b)", "color: rgb(from red calc(r * 1e38 * 1e38) g b);"},
};

// Safari 13 shows display-p3 but not lab(): a display-p3 step goes between
// the sRGB fallback and lab(), and its @supports copy comes first.
TEST(CssPrinter, DisplayP3StepForOlderTargets) {
  EXPECT_EQ(testing::compile(".a { color: oklch(70% 0.15 240) } .c { --brand: oklch(65% 0.2 30); }", nullptr,
                             testing::Targets::kOld)
                .text,
            ".a {\n  color: #26a9f1;\n  color: color(display-p3 0.32427 0.651551 0.92233);\n"
            "  color: lab(65.0096% -15.512 -46.7948);\n}\n\n.c {\n  --brand: #f0503d;\n}\n\n"
            "@supports (color: color(display-p3 0 0 0)) {\n  .c {\n    --brand: color(display-p3 0.872128 0.359153 0.27885);\n"
            "  }\n}\n\n@supports (color: lab(0% 0 0)) {\n  .c {\n    --brand: lab(57.5101% 61.7604 46.5252);\n  }\n}\n");
  // The defaults have no such browser.
  EXPECT_EQ(testing::compile(".a { color: oklch(70% 0.15 240) }").text,
            ".a {\n  color: #26a9f1;\n  color: lab(65.0096% -15.512 -46.7948);\n}\n");
}

TEST(CssPrinter, ComputedColors) {
  for (const auto& c : kComputedColors) {
    std::string css = "a { " + std::string(c.input) + " }";
    css.replace(4, 0, "color: ");
    EXPECT_EQ(testing::compile(css).text, "a {\n  " + std::string(c.expected) + "\n}\n") << c.input;
  }
  // In a custom property the value is computed in place.
  EXPECT_EQ(testing::compile("a { --x: color-mix(in srgb, red, blue); }").text, "a {\n  --x: purple;\n}\n");
  // Nesting beyond what is computed stays as written, without harm.
  std::string deep = "red";
  for (int i = 0; i < 200; ++i) deep = "color-mix(in srgb, " + deep + ", blue)";
  EXPECT_NE(testing::compile("a { color: " + deep + " }").text.find("color-mix("), std::string::npos);
}

TEST(CssPrinter, TargetDrivenLowering) {
  for (const auto& c : kTargetLowering) EXPECT_EQ(testing::compile(c.input).text, c.expected) << c.input;
  // Without targets nothing beyond nesting and one-sided ranges changes.
  EXPECT_EQ(testing::compile("a:dir(rtl) { color: light-dark(red, blue) }", nullptr, testing::Targets::kNone).text,
            "a:dir(rtl) {\n  color: light-dark(red, blue);\n}\n");
}

// A browser drops a rule when it lacks one selector of its list; before
// nesting is flattened such a list is wrapped in :is() (same specificity, no
// pseudo-element) or split: the supported selectors keep the declarations,
// each unsupported one gets a copy, then the nested rules of the supported
// ones. Expected texts minify to lightningcss's output with the same targets.
constexpr Case kSelectorSplit[] = {
    {".ok, .x:user-valid { color: red; .c { color: blue } color: green }",
     ".ok {\n  color: red;\n}\n\n.x:user-valid {\n  color: red;\n}\n\n.x:user-valid .c {\n  color: blue;\n}\n\n"
     ".x:user-valid {\n  color: green;\n}\n\n.ok .c {\n  color: blue;\n}\n\n.ok {\n  color: green;\n}\n"},
    // opera 80 lacks :has(); lightningcss leaves :has() out of specificity.
    {".ok, .x:has(a), .y:user-valid { color: red; .c { color: blue } }",
     ".ok {\n  color: red;\n}\n\n.x:has(a) {\n  color: red;\n}\n\n.x:has(a) .c {\n  color: blue;\n}\n\n"
     ".y:user-valid {\n  color: red;\n}\n\n.y:user-valid .c {\n  color: blue;\n}\n\n.ok .c {\n  color: blue;\n}\n"},
    {".p { &:focus, &:has(a) { color: red; .c { color: blue } } }",
     ".p:focus {\n  color: red;\n}\n\n.p:has(a) {\n  color: red;\n}\n\n.p:has(a) .c {\n  color: blue;\n}\n\n"
     ".p:focus .c {\n  color: blue;\n}\n"},
    // Wrapping would raise .ok to the weight of #b, so this is split although
    // lightningcss wraps it.
    {".ok, .x:has(#b) { color: red; .c { color: blue } }",
     ".ok {\n  color: red;\n}\n\n.x:has(#b) {\n  color: red;\n}\n\n.x:has(#b) .c {\n  color: blue;\n}\n\n"
     ".ok .c {\n  color: blue;\n}\n"},
    // Nested lists split too; a pseudo-element rules out :is().
    {".r { .a, .b::marker { color: red; &:hover { color: blue } } }",
     ".r .a {\n  color: red;\n}\n\n.r .b::marker {\n  color: red;\n}\n\n.r .b::marker:hover {\n  color: blue;\n}\n\n"
     ".r .a:hover {\n  color: blue;\n}\n"},
    // Same specificity: wrapped instead of split.
    {".p { &:user-valid, &.ok { color: red; &:hover { color: blue } } }",
     ":is(.p:user-valid, .p.ok) {\n  color: red;\n}\n\n:is(.p:user-valid, .p.ok):hover {\n  color: blue;\n}\n"},
    // Nothing supported: one rule per selector, in order.
    {".x:popover-open, .y.z:modal { color: red; .c { color: blue } }",
     ".x:popover-open {\n  color: red;\n}\n\n.x:popover-open .c {\n  color: blue;\n}\n\n.y.z:modal {\n  color: red;\n}\n\n"
     ".y.z:modal .c {\n  color: blue;\n}\n"},
    // :not() passes its argument's support on; :is()/:where() are forgiving.
    {".ok, .x:not(.y:user-valid) { color: red; @media print { color: blue } }",
     ".ok {\n  color: red;\n}\n\n.x:not(.y:user-valid) {\n  color: red;\n}\n\n@media print {\n  .x:not(.y:user-valid) {\n"
     "    color: blue;\n  }\n}\n\n@media print {\n  .ok {\n    color: blue;\n  }\n}\n"},
    {".ok, :is(.x:user-valid), :where(.y:popover-open) { color: red; .c { color: blue } }",
     ".ok, :is(.x:user-valid), :where(.y:popover-open) {\n  color: red;\n}\n\n"
     ":is(.ok, :is(.x:user-valid), :where(.y:popover-open)) .c {\n  color: blue;\n}\n"},
    // Forgiving lists drop what they cannot hold: pseudo-elements, unreadable selectors.
    {":is(.a, ::before, b..c) { color: red }", ":is(.a) {\n  color: red;\n}\n"},
    // Without nested rules a list is not split (lightningcss's minifier does it).
    {".ok, .x:user-valid { color: red }", ".ok, .x:user-valid {\n  color: red;\n}\n"},
    {".a:user-valid, .b:user-invalid { color: red }", ":is(.a:user-valid, .b:user-invalid) {\n  color: red;\n}\n"},
    // Nested relative selectors: split as they are, made explicit inside :is().
    {".r { > .a, > .b:user-valid { color: red; .c { top: 0 } } }",
     ".r > .a {\n  color: red;\n}\n\n.r > .b:user-valid {\n  color: red;\n}\n\n.r > .b:user-valid .c {\n  top: 0;\n}\n\n"
     ".r > .a .c {\n  top: 0;\n}\n"},
    {".r { > .a:user-valid, .b:user-invalid, &.c:user-invalid { color: red } }",
     ":is(.r > .a:user-valid, .r .b:user-invalid, .r.c:user-invalid) {\n  color: red;\n}\n"},
};

TEST(CssPrinter, UnsupportedSelectorsSplitFromTheirList) {
  for (const auto& c : kSelectorSplit) EXPECT_EQ(testing::compile(c.input).text, c.expected) << c.input;
  // Scoped: every name stays in the export map.
  auto scoped = testing::compile(".ok, .x:user-valid { color: red; .c { top: 0 } }", "f.css");
  EXPECT_EQ(scoped.text,
            ".H_ok {\n  color: red;\n}\n\n.H_x:user-valid {\n  color: red;\n}\n\n.H_x:user-valid .H_c {\n  top: 0;\n}\n\n"
            ".H_ok .H_c {\n  top: 0;\n}\n");
  EXPECT_NE(scoped.exports_json.find("\"ok\""), std::string::npos) << scoped.exports_json;
  EXPECT_NE(scoped.exports_json.find("\"c\""), std::string::npos) << scoped.exports_json;
  // No targets: left as written.
  EXPECT_EQ(testing::compile(".ok, .x:user-valid { color: red; .c { top: 0 } }", nullptr, testing::Targets::kNone).text,
            ".ok, .x:user-valid {\n  color: red;\n}\n\n:is(.ok, .x:user-valid) .c {\n  top: 0;\n}\n");
}

// oklch() gets an sRGB fallback and lab(); the digits follow single-precision
// arithmetic with correctly rounded cube roots, as lightningcss prints them.
constexpr Case kColors[] = {
    {".a { color: oklch(60.72% 0.227 252.05) }", ".a {\n  color: #0082f4;\n  color: lab(52.6019% 6.68359 -76.4472);\n}\n"},
    {".a { color: oklch(21.15% 0.012 254.09) }", ".a {\n  color: #15191e;\n  color: lab(8.5032% -0.863373 -4.30144);\n}\n"},
    {".a { color: oklch(80% 0.146 265.522) }", ".a {\n  color: #9cbcff;\n  color: lab(75.6741% 5.20781 -52.489);\n}\n"},
    // Achromatic: the noise of the conversion shows and is kept.
    {".a { --x: oklch(84.87% 0 0);}",
     ".a {\n  --x: #cdcdcd;\n}\n\n@supports (color: lab(0% 0 0)) {\n  .a {\n    --x: lab(82.4492% 0 -0.0000119209);\n  }\n}\n"},
    // The author's own fallback before it: kept as written.
    {".a { color: red; width: 1px; color: oklch(60% 0.2 20) }", ".a {\n  color: red;\n  width: 1px;\n  color: oklch(60% 0.2 20);\n}\n"},
    // Declarations inside a nested rule keep the fallback only (no @supports copy).
    {".a { @layer x { --y: oklch(60% 0.2 20); } }", "@layer x {\n  .a {\n    --y: #de394b;\n  }\n}\n"},
    {".a { .b { top: 0 } --y: oklch(60% 0.2 20); }", ".a .b {\n  top: 0;\n}\n\n.a {\n  --y: #de394b;\n}\n"},
    {".a { @supports (x: y) { .b { --y: oklch(60% 0.2 20);} } }",
     "@supports (x: y) {\n  .a .b {\n    --y: #de394b;\n  }\n\n  @supports (color: lab(0% 0 0)) {\n    .a .b {\n"
     "      --y: lab(51.4748% 64.1607 30.5566);\n    }\n  }\n}\n"},
};

TEST(CssPrinter, ColorLowering) {
  for (const auto& c : kColors) EXPECT_EQ(testing::compile(c.input).text, c.expected) << c.input;
}

TEST(CssPrinter, OutputParsesAgainToTheSameText) {
  constexpr std::string_view kInputs[] = {
      ".a, .b { &:hover { c: d } .y & { c: d } @media (width > 1px) { e: f } }",
      "@media (400px < width < 700px) { a { b: c } } a::before { content: \"\\\"\" }",
      ":root { --x: { a: b }; --y: [1 2] } @font-face { src: url(a\\)b.woff) }",
      // U+FEFF as a type selector after a newline: printed first, it must not become a BOM.
      "\n\xEF\xBB\xBF{}",
  };
  for (auto in : kInputs) {
    auto once = testing::compile(in);
    ASSERT_TRUE(once.ok) << in;
    auto twice = testing::compile(once.text);
    ASSERT_TRUE(twice.ok) << once.text;
    EXPECT_EQ(twice.text, once.text) << in;
  }
}

// Targets users choose. Each expected text minifies to what lightningcss prints for the same
// targets (checked when written), and says what the older browsers read instead.
struct TargetCase {
  std::string_view query, input, expected;
};
const TargetCase kChosenTargets[] = {
    {"safari 13", "a { padding: clamp(1rem, 2vw, calc(1px + 3rem)) }",
     "a {\n  padding: max(1rem, min(2vw, calc(1px + 3rem)));\n}\n"},
    // Not three arguments, or substituted later: as written.
    {"safari 13", "a { width: clamp(1px, 2px); height: clamp(var(--a), 1px, 2px) }",
     "a {\n  width: clamp(1px, 2px);\n  height: clamp(var(--a), 1px, 2px);\n}\n"},
    {"last 2 chrome versions", "a { padding: clamp(1rem, 2vw, 3rem); inset: 0; margin-inline: 1px 2px }",
     "a {\n  padding: clamp(1rem, 2vw, 3rem);\n  inset: 0;\n  margin-inline: 1px 2px;\n}\n"},
    {"safari 13", "a { inset: 1px 2px 3px !important }",
     "a {\n  top: 1px !important;\n  bottom: 3px !important;\n  left: 2px !important;\n  right: 2px !important;\n}\n"},
    {"safari 13", "a { inset: var(--i); margin-inline: 1px 2px; padding-block: 3px; inset-block: 4px 5px }",
     "a {\n  inset: var(--i);\n  margin-inline-start: 1px;\n  margin-inline-end: 2px;\n  padding-block-start: 3px;\n"
     "  padding-block-end: 3px;\n  top: 4px;\n  bottom: 5px;\n}\n"},
    // Safari 13 lacks :dir() as well: the copies read the language.
    {"safari 13", "a::before { inset-inline-start: 0 }",
     "a:not(:lang(ae, ar, arc, bcc, bqi, ckb, dv, fa, glk, he, ku, mzn, nqo, pnb, ps, sd, ug, ur, yi))::before {\n"
     "  left: 0;\n}\n\na:lang(ae, ar, arc, bcc, bqi, ckb, dv, fa, glk, he, ku, mzn, nqo, pnb, ps, sd, ug, ur, yi)::before {\n"
     "  right: 0;\n}\n"},
    {"firefox 60", "a { inset-inline-end: 1px; color: red }",
     "a {\n  color: red;\n}\n\na:dir(ltr) {\n  right: 1px;\n}\n\na:dir(rtl) {\n  left: 1px;\n}\n"},
    {"ios_saf 12", "a { margin-inline: 1px }", "a {\n  margin-left: 1px;\n  margin-right: 1px;\n}\n"},
    // Logical borders and sizes: block ones in place, inline sides per direction.
    {"ios_saf 12", "a { border-block-start: 1px solid; inline-size: 2px; max-block-size: 3px; border-inline: 0 }",
     "a {\n  border-top: 1px solid;\n  width: 2px;\n  max-height: 3px;\n  border-left: 0;\n  border-right: 0;\n}\n"},
    {"ios_saf 12", "a { border-inline-end-color: red }",
     "a:not(:lang(ae, ar, arc, bcc, bqi, ckb, dv, fa, glk, he, ku, mzn, nqo, pnb, ps, sd, ug, ur, yi)) {\n"
     "  border-right-color: red;\n}\n\na:lang(ae, ar, arc, bcc, bqi, ckb, dv, fa, glk, he, ku, mzn, nqo, pnb, ps, sd, ug, ur, yi) {\n"
     "  border-left-color: red;\n}\n"},
    // Start and end one after the other with one value: the same sides in both directions.
    {"safari 13", "a { inset-inline-end: 0; inset-inline-start: 0; top: 0 }",
     "a {\n  left: 0;\n  right: 0;\n  top: 0;\n}\n"},
    {"safari 11", "a { padding-inline-start: 1px; padding-inline-end: 1px }",
     "a {\n  padding-left: 1px;\n  padding-right: 1px;\n}\n"},
    {"ios_saf 12", "a { border-inline-start: 1px solid !important; border-inline-end: 1px solid !important }",
     "a {\n  border-left: 1px solid !important;\n  border-right: 1px solid !important;\n}\n"},
    {"ios_saf 12", "a { border-inline-end-width: 0; border-inline-start-width: 0; border-inline-start: 1px; border-inline-end: 2px }",
     "a {\n  border-left-width: 0;\n  border-right-width: 0;\n}\n\n"
     "a:not(:lang(ae, ar, arc, bcc, bqi, ckb, dv, fa, glk, he, ku, mzn, nqo, pnb, ps, sd, ug, ur, yi)) {\n"
     "  border-left: 1px;\n  border-right: 2px;\n}\n\n"
     "a:lang(ae, ar, arc, bcc, bqi, ckb, dv, fa, glk, he, ku, mzn, nqo, pnb, ps, sd, ug, ur, yi) {\n"
     "  border-right: 1px;\n  border-left: 2px;\n}\n"},
    {"chrome 80", "a { border-start-end-radius: var(--r) }",
     "a:not(:is(:lang(ae), :lang(ar), :lang(arc), :lang(bcc), :lang(bqi), :lang(ckb), :lang(dv), :lang(fa), :lang(glk), "
     ":lang(he), :lang(ku), :lang(mzn), :lang(nqo), :lang(pnb), :lang(ps), :lang(sd), :lang(ug), :lang(ur), :lang(yi))) {\n"
     "  border-top-right-radius: var(--r);\n}\n\n"
     "a:is(:lang(ae), :lang(ar), :lang(arc), :lang(bcc), :lang(bqi), :lang(ckb), :lang(dv), :lang(fa), :lang(glk), "
     ":lang(he), :lang(ku), :lang(mzn), :lang(nqo), :lang(pnb), :lang(ps), :lang(sd), :lang(ug), :lang(ur), :lang(yi)) {\n"
     "  border-top-left-radius: var(--r);\n}\n"},
    {"chrome 80", "a:not(.b, .c) { x: y }", "a:not(:is(.b, .c)) {\n  x: y;\n}\n"},
    {"chrome 80", ".x { &.a, &.b { x: y; & > .c { x: z } } }",
     ".x.a {\n  x: y;\n}\n\n.x.a > .c {\n  x: z;\n}\n\n.x.b {\n  x: y;\n}\n\n.x.b > .c {\n  x: z;\n}\n"},
    // Without :is(), one compound without a type is written inline; a list, a type or a
    // place after a pseudo-element keeps :is(), and such a selector leaves the list, which
    // older browsers would drop whole.
    {"safari 13", ".a:is(.b):not(:is([c])), :is(.d) .e:is(:hover)::before { x: y }",
     ".a.b:not([c]), .d .e:hover::before {\n  x: y;\n}\n"},
    {"safari 13", "a:is(.b, .c), d, :is(e).f, g::before:is([h]), i::after:is(:hover) { x: y }",
     "d, i::after:hover {\n  x: y;\n}\n\na:is(.b, .c) {\n  x: y;\n}\n\n:is(e).f {\n  x: y;\n}\n\n"
     "g::before:is([h]) {\n  x: y;\n}\n"},
    {"safari 13", "a:where(.b), c { x: y }", "c {\n  x: y;\n}\n\na:where(.b) {\n  x: y;\n}\n"},
    // ::selection needs no copy where every target has it (Firefox from 62, no iOS Safari).
    {"firefox 70, safari 13", "::selection, a { x: y }", "::selection, a {\n  x: y;\n}\n"},
    {"firefox 61", "::selection, a { x: y }", "a {\n  x: y;\n}\n\n::selection {\n  x: y;\n}\n"},
    // A split list: the supported selector's declarations, each copy with its nested
    // rules, then the supported selector's nested rules, one selector or many.
    {"safari 13", ".a, .b:user-valid { color: blue; & .e { color: red } }",
     ".a {\n  color: blue;\n}\n\n.b:user-valid {\n  color: blue;\n}\n\n.b:user-valid .e {\n  color: red;\n}\n\n"
     ".a .e {\n  color: red;\n}\n"},
    // Pseudo-classes and -elements newer than some target.
    {"safari 13", "a:focus-visible, b::backdrop, c { x: y }",
     "c {\n  x: y;\n}\n\na:focus-visible {\n  x: y;\n}\n\nb::backdrop {\n  x: y;\n}\n"},
    {"safari 15.4, firefox 98", "a:focus-visible, b::backdrop, c { x: y }",
     "a:focus-visible, b::backdrop, c {\n  x: y;\n}\n"},
    // Space-separated rgb()/hsl() in the comma form; channels that may stand for several
    // (var()) or have no comma form (none) stay as written.
    {"ios_saf 12", "a { color: rgb(0 0 0 / var(--a)); --b: hsl(0.5turn 50% 50%); c: rgb(10% 20% 30%) }",
     "a {\n  color: rgba(0, 0, 0, var(--a));\n  --b: hsl(180, 50%, 50%);\n  c: rgb(26, 51, 77);\n}\n"},
    {"ios_saf 12", "a { color: rgb(var(--r) var(--g) var(--b)); d: rgb(none 2 3); e: rgb(1, 2, 3) }",
     "a {\n  color: rgb(var(--r) var(--g) var(--b));\n  d: rgb(none 2 3);\n  e: rgb(1, 2, 3);\n}\n"},
    {"ios_saf 12.2", "a { color: rgb(0 0 0 / var(--a)) }", "a {\n  color: rgb(0 0 0 / var(--a));\n}\n"},
    // Every target shows display-p3 but not lab(): display-p3 is the fallback.
    {"ios_saf 12, safari 12", "a { color: oklch(70% 0.1 200) }",
     "a {\n  color: color(display-p3 0.381906 0.685023 0.710512);\n  color: lab(66.1711% -31.3595 -12.905);\n}\n"},
};

TEST(CssPrinter, LoweringForChosenTargets) {
  for (const auto& c : kChosenTargets) {
    EXPECT_EQ(testing::compile_for(c.input, c.query), c.expected) << c.query << ": " << c.input;
  }
}

// Without :is(), "&" standing for a complex parent after a combinator is written out as the
// selectors that together match what the :is() matches: the element of the nested selector's
// last compound before "&" is either the parent's first element itself or stands where the
// two combinators allow. Forms without an exact small expansion keep their :is().
constexpr Case kComplexParentWithoutIs[] = {
    {".t > .b { [dir=rtl] & { top: 0 } }", "[dir=\"rtl\"].t > .b, [dir=\"rtl\"] .t > .b {\n  top: 0;\n}\n"},
    {".t .b { .x & { top: 0 } }", ".x.t .b, .x .t .b, .t .x .b {\n  top: 0;\n}\n"},
    {".t .b { .x > & { top: 0 } }", ".x.t > .b, .t .x > .b {\n  top: 0;\n}\n"},
    {".t > .b { .p > .x > &:hover { top: 0 } }", ".p > .x.t > .b:hover {\n  top: 0;\n}\n"},
    {".t + .b { .x & { top: 0 } }", ".x .t + .b {\n  top: 0;\n}\n"},
    {".t ~ .b { .x > & { top: 0 } }", ".x > .t ~ .b {\n  top: 0;\n}\n"},
    {".t > .b { .x + & { top: 0 } }", ".t > .x + .b {\n  top: 0;\n}\n"},
    {".t + .b { .x + & { top: 0 } }", ".x.t + .b {\n  top: 0;\n}\n"},
    {".t ~ .b { .x + & .c { top: 0 } }", ".x.t + .b .c, .t ~ .x + .b .c {\n  top: 0;\n}\n"},
    {".t + .b { .p > .x ~ & { top: 0 } }", ".p > .x.t + .b, .p > .x ~ .t + .b {\n  top: 0;\n}\n"},
    {".t ~ .b { .x ~ & { top: 0 } }", ".x.t ~ .b, .x ~ .t ~ .b, .t ~ .x ~ .b {\n  top: 0;\n}\n"},
    // Two type selectors: no element is both a span and a div; a div that is both is one div.
    {"div .b { span & { top: 0 } }", "span div .b, div span .b {\n  top: 0;\n}\n"},
    {"div ~ .b { div + &::before { top: 0 } }", "div + .b::before, div ~ div + .b::before {\n  top: 0;\n}\n"},
    {".t .b { .x.y&:hover > .c { top: 0 } }", ".t .b.x.y:hover > .c {\n  top: 0;\n}\n"},
    // Rules nested in a written-out one take each of its selectors.
    {".t > .b { .x & { .y { top: 0 } .z & { top: 1px } } }",
     ".x.t > .b .y, .x .t > .b .y {\n  top: 0;\n}\n\n.z.x.t > .b, .z .x.t > .b, .z :is(.x .t > .b) {\n  top: 1px;\n}\n"},
    // Kept: the parent's first element could sit inside the nested selector's chain, a parent
    // of three compounds, a namespace, "&" twice.
    {".t .b { .p > .x & { top: 0 } }", ".p > .x :is(.t .b) {\n  top: 0;\n}\n"},
    {".a .t > .b { .x & { top: 0 } }", ".x :is(.a .t > .b) {\n  top: 0;\n}\n"},
    {"svg|a > .b { div & { top: 0 } }", "div :is(svg|a > .b) {\n  top: 0;\n}\n"},
    {".t .b { .x & & { top: 0 } }", ".x :is(.t .b) :is(.t .b) {\n  top: 0;\n}\n"},
};

TEST(CssPrinter, ComplexParentWrittenOutWithoutIs) {
  for (const auto& c : kComplexParentWithoutIs) {
    EXPECT_EQ(testing::compile_for(c.input, "ios_saf 12, safari 12"), c.expected) << c.input;
  }
  // Targets with :is() keep it.
  EXPECT_EQ(testing::compile_for(".t > .b { [dir=rtl] & { top: 0 } }", "last 2 chrome versions"),
            "[dir=\"rtl\"] :is(.t > .b) {\n  top: 0;\n}\n");
}

const TargetCase kPrefixes[] = {
    {"safari 13, firefox 60", "a { user-select: none; tab-size: 4 }",
     "a {\n  -webkit-user-select: none;\n  -moz-user-select: none;\n  user-select: none;\n  -moz-tab-size: 4;\n"
     "  tab-size: 4;\n}\n"},
    // Written by the author already: not twice.
    {"safari 13", "a { -webkit-backdrop-filter: blur(1px); backdrop-filter: blur(1px) }",
     "a {\n  -webkit-backdrop-filter: blur(1px);\n  backdrop-filter: blur(1px);\n}\n"},
    // No target needs it: the prefixed copy goes, a prefixed declaration alone stays.
    {"last 2 chrome versions", "a { -webkit-user-select: none; user-select: none } b { -webkit-mask: none }",
     "a {\n  user-select: none;\n}\n\nb {\n  -webkit-mask: none;\n}\n"},
    // Keywords with prefixed forms, and properties prefixed only for some values.
    {"ios_saf 12", "a { position: sticky; background-clip: text; text-decoration: underline; text-decoration-style: wavy }"
     " b { background-clip: padding-box; height: stretch }",
     "a {\n  position: -webkit-sticky;\n  position: sticky;\n  -webkit-background-clip: text;\n  background-clip: text;\n"
     "  text-decoration: underline;\n  -webkit-text-decoration-style: wavy;\n  text-decoration-style: wavy;\n}\n\n"
     "b {\n  background-clip: padding-box;\n  height: -webkit-fill-available;\n  height: stretch;\n}\n"},
    // Renamed properties and WebKit's own keywords; a transition names the prefixed property too.
    {"safari 13, firefox 70", "a { mask-composite: add, exclude; mask-border: url(b.svg) 30; width: fit-content;"
     " transition: user-select 1s, opacity 2s }",
     "a {\n  -webkit-mask-composite: source-over, xor;\n  mask-composite: add, exclude;\n"
     "  -webkit-mask-box-image: url(b.svg) 30;\n  mask-border: url(b.svg) 30;\n  width: -moz-fit-content;\n"
     "  width: fit-content;\n  transition: -webkit-user-select 1s, user-select 1s, opacity 2s;\n}\n"},
    // Unneeded older names go before the standard property; a CSS-wide keyword stays as written.
    {"last 2 chrome versions", "a { -webkit-box-pack: center; justify-content: center; display: -ms-flexbox; display: flex;"
     " -webkit-text-decoration: inherit; text-decoration: inherit; transition: -webkit-user-select 1s, user-select 1s }"
     " @-webkit-keyframes k { to { top: 0 } } @keyframes k { to { top: 0 } }",
     "a {\n  justify-content: center;\n  display: flex;\n  -webkit-text-decoration: inherit;\n  text-decoration: inherit;\n"
     "  transition: user-select 1s;\n}\n\n@keyframes k {\n  to {\n    top: 0;\n  }\n}\n"},
    // A value with var(): the copies a target may need whatever the variable holds.
    {"safari 13", "a { user-select: var(--u) }", "a {\n  -webkit-user-select: var(--u);\n  user-select: var(--u);\n}\n"},
    // Pseudos read prefixed: a copy per prefix before the rule.
    {"chrome 80, firefox 60", "a:fullscreen { top: 0 }",
     "a:-moz-full-screen {\n  top: 0;\n}\n\na:fullscreen {\n  top: 0;\n}\n"},
    // Where :is() is missing too, one copy per engine holds both of its forms; :not() lists
    // print as :is() there and get the copies as well.
    {"chrome 80", ".n:not(.a, .b) { top: 0 } [type]::file-selector-button:is([x]) { top: 1px }",
     ".n:not(:-webkit-any(.a, .b)) {\n  top: 0;\n}\n\n.n:not(:is(.a, .b)) {\n  top: 0;\n}\n\n"
     "[type]::-webkit-file-upload-button:-webkit-any([x]) {\n  top: 1px;\n}\n\n"
     "[type]::file-selector-button:is([x]) {\n  top: 1px;\n}\n"},
    {"chrome 80, firefox 70", "a:is(.b, .c) { x: y } d:is(.e .f) { x: y }",
     "a:-webkit-any(.b, .c) {\n  x: y;\n}\n\na:-moz-any(.b, .c) {\n  x: y;\n}\n\na:is(.b, .c) {\n  x: y;\n}\n\n"
     "d:is(.e .f) {\n  x: y;\n}\n"},
};

TEST(CssPrinter, PrefixesOnlyWhenAsked) {
  for (const auto& c : kPrefixes) {
    EXPECT_EQ(testing::compile_for(c.input, c.query, true), c.expected) << c.query << ": " << c.input;
  }
  EXPECT_EQ(testing::compile_for("a { user-select: none }", "safari 13"), "a {\n  user-select: none;\n}\n");
}

}  // namespace
}  // namespace quarn::css
