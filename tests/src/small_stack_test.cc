// Every engine on a thread whose stack is far smaller than its nesting caps assume: each
// input ends in a result or in an entry saying why not, never in a crash.
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <string>
#include <vector>

#include "lib/base/regex.h"
#include "src/logger/logger.h"
#include "src/parse_css/compile.h"
#include "src/transform/pipeline.h"

namespace quarn {
namespace {

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Runs f on a new thread with a stack of `bytes`.
void on_small_stack(size_t bytes, std::function<void()> f) {
  pthread_attr_t attr;
  // The ASSERTs here return from this function alone, not from the calling test, so callers must
  // notice for themselves that f never ran.
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, bytes), 0);
  pthread_t thread;
  // pthread_create takes a plain function pointer, so the lambda captures nothing and gets f by
  // address. That address stays valid because the thread is joined before this function returns.
  auto body = [](void* arg) -> void* {
    (*static_cast<std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, body, &f), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

// Holds one component with a flat style, put before the nested code in cases where the nesting
// lies outside the style.
const std::string kStyle = "function A() {}\nA.quarn = \".a { color: red; }\";\n";

// css_depth tells which failure is accepted: the CSS nesting message if true, the message about a
// program nested too deeply if false.
struct Case { std::string name, source, path; bool css_depth; };

std::vector<Case> near_and_past_caps() {
  // Openers and closers are repeated equally often, so each input is balanced. One repeat may add
  // more than one level: the 499 repeats of @media with .a open 998 blocks.
  std::vector<Case> cases = {
      {"array", kStyle + "x = " + repeat("[", 1999) + repeat("]", 1999) + ";", "deep.js", false},
      {"jsx", kStyle + "x = " + repeat("<a>", 3996) + repeat("</a>", 3996) + ";", "deep.jsx", false},
      {"functions", kStyle + repeat("function f() {", 4000) + repeat("}", 4000), "deep.js", false},
      {"type arguments", kStyle + "let x: " + repeat("A<", 1332) + "B" + repeat(">", 1332) + ";", "deep.ts", false},
      {"object form", "function A() {}\nA.quarn = quarn(" + repeat("{a:", 1999) + "1" + repeat("}", 1999) + ");",
       "deep.js", false},
      {"cn", kStyle + "x = <div className={" + repeat("cn(", 1330) + "\"a\"" + repeat(")", 1330) + "} />;",
       "deep.jsx", false},
      {"parens past the cap", kStyle + "x = " + repeat("(", 50000) + "1" + repeat(")", 50000) + ";", "deep.js", false},
      {":is()", "function A() {}\nA.quarn = \".a" + repeat(":is(", 999) + ".b" + repeat(")", 999) + " { color: red; }\";",
       "deep.js", true},
      {"CSS nesting", "function A() {}\nA.quarn = \"" + repeat(".a {", 999) + "color: red;" + repeat("}", 999) + "\";",
       "deep.js", true},
      {"CSS nesting in @media", "function A() {}\nA.quarn = \"" + repeat("@media (min-width: 1px) { .a {", 499) +
       "color: red;" + repeat("}}", 499) + "\";", "deep.js", true},
  };
  return cases;
}

TEST(SmallStack, EveryEngineStopsCleanlyOn512KB) {
  logger::drain();
  for (const Case& c : near_and_past_caps()) {
    // Declared outside the lambda so that the checks run on the test's own stack, after the join.
    std::optional<TransformResult> result;
    std::vector<LogEntry> logs;
    on_small_stack(512 * 1024, [&] {
      TransformOptions options;
      options.css_out_dir = "/nonexistent/quarn-small-stack";
      options.use_theme = true;
      result = transform::transform(c.source, c.path, options, nullptr);
      logs = logger::drain();
    });
    if (result) continue;  // enough stack after all: the result is the normal one
    // Without a result there must be exactly one entry, so this also fails if the thread never
    // started.
    ASSERT_EQ(logs.size(), 1u) << c.name;
    // The CSS reason is matched as a part of the message, the other one as the whole message with
    // the path in it.
    if (c.css_depth) {
      EXPECT_NE(logs[0].message.find("Overflowed the maximum nesting depth"), std::string::npos) << c.name;
    } else {
      EXPECT_EQ(logs[0].message, "Failed to transform " + c.path + ": the program is nested too deeply") << c.name;
    }
  }
}

// The same inputs on the smallest stack the fuzz targets use.
TEST(SmallStack, StopsCleanlyOn256KB) {
  logger::drain();
  for (const Case& c : near_and_past_caps()) {
    bool ran = false;
    on_small_stack(256 * 1024, [&] {
      TransformOptions options;
      options.css_out_dir = "/nonexistent/quarn-small-stack";
      auto result = transform::transform(c.source, c.path, options, nullptr);
      auto logs = logger::drain();
      // At this size either outcome will do, and which message was logged is not checked. false
      // means a run that ended silently or never started.
      ran = result.has_value() || !logs.empty();
    });
    EXPECT_TRUE(ran) << c.name;
  }
}

// The CSS engine alone: parse, scoping, lowering and print of deep rules on a small stack.
TEST(SmallStack, CssCompileOn512And256KB) {
  // The rule that opens two blocks per repeat reaches 998 levels from its 499 repeats, close to
  // the 999 of the single ones.
  const std::string kCss[] = {
      repeat(".a{", 999) + "color:red" + repeat("}", 999),
      repeat(".a, .b{", 999) + "color:red" + repeat("}", 999),       // flattening wraps lists in :is()
      repeat(".a, .b{&:hover, & + .c{", 499) + "color:red" + repeat("}}", 499),
      ".a" + repeat(":is(", 999) + ".b" + repeat(")", 999) + "{color:red}",
      ".a" + repeat(":not(", 999) + ".b" + repeat(")", 999) + "{color:red}",
      "@supports " + repeat("(", 999) + "display:grid" + repeat(")", 999) + "{.a{color:red}}",
      "@media " + repeat("(", 999) + "min-width:1px" + repeat(")", 999) + "{.a{color:red}}",
      ".a{width:" + repeat("calc(", 499) + "1px" + repeat(")", 499) + "}",
      ".a{color:$primary;" + repeat("b{", 999) + repeat("}", 999) + "}",
  };
  for (size_t stack : {512 * 1024, 256 * 1024})
  for (const std::string& css : kCss) {
    bool done = false;
    on_small_stack(stack, [&] {
      Theme theme;
      theme.prefix = "ds";
      auto result = parse_css::compile(css, "small.css", true, true, theme);
      // An error is accepted only if it carries a message. done also stays false if the thread
      // never ran.
      done = std::holds_alternative<parse_css::CompiledCss>(result) ||
             !std::get<parse_css::CompileError>(result).message.empty();
    });
    EXPECT_TRUE(done) << stack << " " << css.substr(0, 40);
  }
  // Empties the shared log so that entries from these runs do not reach a later test in the same
  // process.
  logger::drain();
}

// Patterns nested up to the regex engine's level cap, compiled on the smallest stack.
TEST(SmallStack, RegexCompileOn256KB) {
  // Each pattern nests 199 groups: plain, starred at every level, and an alternation repeated with
  // + at every level. They are compiled but never matched against text.
  const std::string kPatterns[] = {
      repeat("(", 199) + "a" + repeat(")", 199),
      repeat("(?:", 199) + "a" + repeat(")*", 199),
      repeat("(a|", 199) + "b" + repeat(")+", 199),
  };
  for (const std::string& pattern : kPatterns) {
    bool done = false;
    on_small_stack(256 * 1024, [&] {
      auto compiled = base::Regex::compile(pattern);
      done = std::holds_alternative<base::Regex>(compiled) || !std::get<base::RegexError>(compiled).message.empty();
    });
    EXPECT_TRUE(done) << pattern.substr(0, 20);
  }
}

}  // namespace
}  // namespace quarn
