#pragma once
#include <string>
#include <string_view>

namespace quarn::transform {

// The text as it appears inside compile-failure log messages: wrapped as
// Some("...") over three lines, with quotes, backslashes, line breaks and
// unprintable characters escaped so that the text itself has no line break.
std::string optional_text_form(std::string_view text);

}  // namespace quarn::transform
