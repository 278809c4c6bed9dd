// Class scoping: which names are replaced, and the export map.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "lib/css/scoped_name.h"
#include "tests/css/compile_helper.h"

namespace quarn::css {
namespace {

// Checks the label-to-prefix function directly. The other tests here never reach it through the
// compile helper, which sets the fixed prefix "H" instead, so a change in the hashing shows up in
// this table alone.
TEST(CssModules, ScopedNamePrefix) {
  struct Case {
    std::string_view label, prefix;
  };
  // Computed independently (JavaScript SipHash and the product's own helper).
  constexpr Case kCases[] = {
      {"src/Button.tsx:0", "qBu-ea"},
      {"", "_8Z4fiW"},
      {"a", "_9_NWPa"},
      {"\xC3\xBCn\xC3\xAF" "c\xC3\xB6" "d\xC3\xA9/\xE7\xBB\x84\xE4\xBB\xB6.tsx:42", "Ts4yQq"},
  };
  // The last label is split before "c" and "d" because a hex escape in a C++ literal takes in all
  // hex digits that follow it; joined up, those letters would become part of the escape.
  for (const auto& c : kCases) EXPECT_EQ(scoped_name_prefix(c.label), c.prefix) << c.label;
}

// The views point at string literals, which live as long as the program, so the table can be
// constexpr. `css` is the whole printed sheet and `exports` the whole JSON map, both compared byte
// for byte.
struct Case {
  std::string_view input, css, exports;
};

// Names print as "H_" plus the original, and the map lists them in order of first appearance, once
// each: in the grid row `a` occurs in two properties but has one entry. A name can be exported
// without a definition, as `j` is, which no @keyframes declares. Names under :global(), custom
// properties and the counter-reset name stay as written and get no entry. A local `composes` entry
// holds the scoped name, "H_a", while global and dependency entries keep the plain one.
constexpr Case kScoping[] = {
    {"", "\n", "{}"},
    {".button { color: red } #main .button:hover { color: blue }",
     ".H_button {\n  color: red;\n}\n\n#H_main .H_button:hover {\n  color: blue;\n}\n",
     R"({"button":{"name":"H_button","composes":[],"isReferenced":false},"main":{"name":"H_main","composes":[],"isReferenced":false}})"},
    {":global(.a) .b { x: y } :local(.c) { x: y }", ".a .H_b {\n  x: y;\n}\n\n.H_c {\n  x: y;\n}\n",
     R"({"b":{"name":"H_b","composes":[],"isReferenced":false},"c":{"name":"H_c","composes":[],"isReferenced":false}})"},
    {":root { --brand: red } .a { color: var(--brand) }", ":root {\n  --brand: red ;\n}\n\n.H_a {\n  color: var(--brand);\n}\n",
     R"({"a":{"name":"H_a","composes":[],"isReferenced":false}})"},
    {"@keyframes k { from { a: b } } .a { animation: k 1s ease-in infinite, none 2s; animation-name: k, j }",
     "@keyframes H_k {\n  from {\n    a: b;\n  }\n}\n\n.H_a {\n  animation: H_k 1s ease-in infinite, none 2s;\n"
     "  animation-name: H_k, H_j;\n}\n",
     R"({"k":{"name":"H_k","composes":[],"isReferenced":true},"a":{"name":"H_a","composes":[],"isReferenced":false},"j":{"name":"H_j","composes":[],"isReferenced":true}})"},
    {".g { grid-template-areas: \"a b\" \"c .\"; grid-area: a; grid-template-columns: [l1] 1fr }",
     ".H_g {\n  grid-template-areas: \"H_a H_b\" \"H_c .\";\n  grid-area: H_a;\n  grid-template-columns: [H_l1] 1fr;\n}\n",
     R"({"g":{"name":"H_g","composes":[],"isReferenced":false},"a":{"name":"H_a","composes":[],"isReferenced":false},"b":{"name":"H_b","composes":[],"isReferenced":false},"c":{"name":"H_c","composes":[],"isReferenced":false},"l1":{"name":"H_l1","composes":[],"isReferenced":false}})"},
    {".c { container: card / inline-size } @container card (min-width: 1px) { .x { a: b } }",
     ".H_c {\n  container: H_card / inline-size;\n}\n\n@container H_card (min-width: 1px) {\n  .H_x {\n    a: b;\n  }\n}\n",
     R"({"c":{"name":"H_c","composes":[],"isReferenced":false},"card":{"name":"H_card","composes":[],"isReferenced":false},"x":{"name":"H_x","composes":[],"isReferenced":false}})"},
    {".a { color: red } .b { composes: a; color: blue } .c { composes: a b from global } .d { composes: x from \"./f.css\" }",
     // Rules whose only declaration was `composes` print empty, as without optimisation.
     ".H_a {\n  color: red;\n}\n\n.H_b {\n  color: blue;\n}\n\n.H_c {\n}\n\n.H_d {\n}\n",
     R"({"a":{"name":"H_a","composes":[],"isReferenced":false},"b":{"name":"H_b","composes":[{"type":"local","name":"H_a"}],"isReferenced":false},"c":{"name":"H_c","composes":[{"type":"global","name":"a"},{"type":"global","name":"b"}],"isReferenced":false},"d":{"name":"H_d","composes":[{"type":"dependency","name":"x","specifier":"./f.css"}],"isReferenced":false}})"},
    // A CSS-wide keyword is no class name: the declaration stays, even where composing is not allowed.
    {".a > .b { composes: inherit } .c { composes: d revert-layer from global }",
     ".H_a > .H_b {\n  composes: inherit;\n}\n\n.H_c {\n  composes: d revert-layer from global;\n}\n",
     R"({"a":{"name":"H_a","composes":[],"isReferenced":false},"b":{"name":"H_b","composes":[],"isReferenced":false},"c":{"name":"H_c","composes":[],"isReferenced":false}})"},
    {".v { view-transition-name: vt; list-style: foo; counter-reset: cnt } @counter-style foo { system: cyclic }",
     ".H_v {\n  view-transition-name: H_vt;\n  list-style: H_foo;\n  counter-reset: cnt;\n}\n\n@counter-style H_foo {\n"
     "  system: cyclic;\n}\n",
     R"({"v":{"name":"H_v","composes":[],"isReferenced":false},"vt":{"name":"H_vt","composes":[],"isReferenced":false},"foo":{"name":"H_foo","composes":[],"isReferenced":true}})"},
    {".root {} @media print { .p {} }", ".H_root {\n}\n\n@media print {\n  .H_p {\n  }\n}\n",
     R"({"root":{"name":"H_root","composes":[],"isReferenced":false},"p":{"name":"H_p","composes":[],"isReferenced":false}})"},
    // ::highlight() and ::view-transition-*() names are custom identifiers of the stylesheet.
    {"::highlight(hit) { color: red } :global(::highlight(g)) { color: red } ::view-transition-old(root) { a: b }",
     "::highlight(H_hit) {\n  color: red;\n}\n\n::highlight(g) {\n  color: red;\n}\n\n::view-transition-old(H_root) {\n  a: b;\n}\n",
     R"({"hit":{"name":"H_hit","composes":[],"isReferenced":false},"root":{"name":"H_root","composes":[],"isReferenced":false}})"},
    {".a { &:hover { color: red } .b & { color: blue } }",
     ".H_a:hover {\n  color: red;\n}\n\n.H_b .H_a {\n  color: blue;\n}\n",
     R"({"a":{"name":"H_a","composes":[],"isReferenced":false},"b":{"name":"H_b","composes":[],"isReferenced":false}})"},
};

TEST(CssModules, ScopedNamesAndExports) {
  for (const auto& c : kScoping) {
    // "L" switches scoping on and would be the file name in an error; it does not affect the
    // names, which take their "H" from the helper.
    auto r = testing::compile(c.input, "L");
    // A failed compile ends the test here, with the error text shown, since comparing that text
    // with the expected CSS would add nothing. The two comparisons below let the loop go on to the
    // next row.
    ASSERT_TRUE(r.ok) << c.input << " -> " << r.text;
    EXPECT_EQ(r.text, c.css) << c.input;
    EXPECT_EQ(r.exports_json, c.exports) << c.input;
  }
}

TEST(CssModules, ComposesStaysLinearInTheNumberOfClasses) {
  // Each `composes` looked its class up by scanning every export: 40 000 classes took 3.6 s.
  auto sheet = [](int n) {
    std::string css;
    // sheet(2) gives ".a0{composes: b c}.a1{composes: b c}". No rule defines `b` or `c`, so the
    // sheet also covers composing names that have no rule of their own.
    for (int i = 0; i < n; ++i) css += ".a" + std::to_string(i) + "{composes: b c}";
    return css;
  };
  // Returns the elapsed time and passes the result out through `out`, so that it can be checked
  // after the clock has stopped. The steady clock does not jump when the system time is adjusted.
  auto seconds = [](const std::string& css, testing::Compiled& out) {
    auto t0 = std::chrono::steady_clock::now();
    out = testing::compile(css, "L");
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  };
  testing::Compiled small, large;
  // The sheets are built as arguments, before the clock starts, so building the strings is not
  // part of the measured time.
  double t_small = seconds(sheet(10000), small), t_large = seconds(sheet(40000), large);
  // The message is cut to 200 characters because `text` may hold the output for 40000 classes.
  ASSERT_TRUE(large.ok) << large.text.substr(0, 200);
  // Looks up the last class, so the map must be complete to its end and keep both composed names
  // in their written order. The search text stops after the list and leaves isReferenced open.
  EXPECT_NE(large.exports_json.find(
                R"("a39999":{"name":"H_a39999","composes":[{"type":"local","name":"H_b"},{"type":"local","name":"H_c"}])"),
            std::string::npos);
  // Four times the classes, about four times the time (sixteen when it was quadratic);
  // printed, not asserted, as timings on shared machines are noisy.
  std::printf("composes: %.3f s for 10000 classes, %.3f s for 40000 (ratio %.1f)\n", t_small, t_large,
              t_small > 0 ? t_large / t_small : 0.0);
}

TEST(CssModules, UnscopedCompileChangesNoNames) {
  auto r = testing::compile(".button { animation: k 1s } @keyframes k {}");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.text, ".button {\n  animation: k 1s;\n}\n\n@keyframes k {\n}\n");
  // Empty means that there is no export map at all; a scoped sheet without names gives "{}"
  // instead, as the first row of kScoping shows.
  EXPECT_TRUE(r.exports_json.empty());
}

}  // namespace
}  // namespace quarn::css
