#pragma once
// Theme tokens ($colors.primary -> var(--colors-primary)) and breakpoint rules
// (@screen md { -> @media (min-width: 768px){) rewritten over the CSS token stream.
#include <optional>
#include <string>
#include <string_view>

#include "src/records.h"

namespace quarn::parse_css {

// Never fails: an invalid token path or an unknown breakpoint is logged (warn
// and error respectively) and its text is written back as it was. Comments are
// dropped; unclosed blocks are closed.
std::string theme_rewrite(std::string_view css, const std::optional<Theme>& theme);

}  // namespace quarn::parse_css
