#include "src/parse_css/compile.h"

#include "src/parse_css/theme_rewrite.h"

namespace quarn::parse_css {

// Temporary: the stylesheet parser and printer of lib/css are not in the
// tree yet, so every compile fails with a parse failure after the theme
// rewrite has run (its log entries are real).
CompileResult compile(std::string_view css, std::string_view label, bool class_scoping, bool use_theme,
                      const std::optional<Theme>& theme) {
  (void)label;
  (void)class_scoping;
  if (use_theme) (void)theme_rewrite(css, theme);
  return CompileError{"Failed to parse CSS: the CSS parser is not built yet"};
}

}  // namespace quarn::parse_css
