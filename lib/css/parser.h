#pragma once
// Stylesheet parser. Error recovery is off: the first error ends the parse
// with a message and, where one applies, a location (line from 0, column from 1).
#include <string_view>

#include "lib/css/ast.h"

namespace quarn::css {

struct ParseOptions {
  std::string_view filename;  // reported in error locations
  bool nesting = true;        // standard CSS nesting
  bool css_modules = false;   // :global()/:local() and `composes` are understood
  uint32_t max_depth = 1000;  // nesting of rules, blocks in preludes and selectors
};

// The text is copied into the stylesheet's arena; `text` need not outlive it.
Result<Stylesheet> parse(std::string_view text, const ParseOptions& options);

// Parses one selector list (for tests and tools); null on error.
SelectorList* parse_selector_list(std::string_view text, Arena& arena, const ParseOptions& options, Error* error);

}  // namespace quarn::css
