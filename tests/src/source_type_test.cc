/*
 * Checks, in two table-driven tests, how a path's ending decides what it is compiled as.
 * passes_extension_gate looks at the text after the last dot and accepts more than
 * source_type_from_path, which also picks language and JSX: src/.js passes the first and fails the
 * second.
 */
#include "src/transform/source_type.h"

#include <gtest/gtest.h>

namespace quarn::transform {
namespace {

TEST(ExtensionGate, AcceptsOnlyTheFourExtensions) {
  struct Case { std::string_view path; bool passes; };
  // With no dot the whole path counts as the extension, so a bare js passes.
  constexpr Case kCases[] = {
      {"a.js", true},       {"a.jsx", true},         {"src/a.ts", true},   {"a.tsx", true},
      {"src/.js", true},    {"dir.js/file", false},   {"Button.mjs", false}, {"Button.JSX", false},
      {"Button", false},    {"a.d.css", false},      {"a.", false},        {"js", true},
  };
  for (const auto& c : kCases) EXPECT_EQ(passes_extension_gate(c.path), c.passes) << c.path;
}

TEST(SourceType, FromFileName) {
  using js::Language;
  struct Case { std::string_view path; bool ok; Language language; bool jsx; };
  // A d part may stand directly before ts or one name earlier, as in a.d.css.ts; two names
  // earlier, as in a.e.d.x.y.ts, it means nothing.
  constexpr Case kCases[] = {
      {"a.js", true, Language::kJavaScript, false},
      {"src/App.jsx", true, Language::kJavaScript, true},
      {"a.ts", true, Language::kTypeScript, false},
      {"a.tsx", true, Language::kTypeScript, true},
      {"types/a.d.ts", true, Language::kTypeScriptDeclaration, false},
      {"a.d.css.ts", true, Language::kTypeScriptDeclaration, false},
      {"a.e.d.x.y.ts", true, Language::kTypeScript, false},
      {"d.ts", true, Language::kTypeScript, false},
      {".d.ts", true, Language::kTypeScriptDeclaration, false},
      {"src/.js", false, {}, false},
      {"dir.js/file", false, {}, false},
      {"a/b.md", false, {}, false},
  };
  for (const auto& c : kCases) {
    auto type = source_type_from_path(c.path);
    // A mismatch ends the test here, so type is read below only when it holds a value.
    ASSERT_EQ(type.has_value(), c.ok) << c.path;
    if (!type) continue;
    EXPECT_EQ(type->language, c.language) << c.path;
    EXPECT_EQ(type->jsx, c.jsx) << c.path;
    EXPECT_TRUE(type->is_module()) << c.path;
  }
}

}  // namespace
}  // namespace quarn::transform
