#pragma once
#include <string>
#include <string_view>

namespace quarn::transform {

// The text as it appears inside compile-failure log messages: wrapped as
// Some("...") over three lines, with quotes, backslashes, line breaks and
// unprintable characters escaped so that the text itself has no line break.
std::string optional_text_form(std::string_view text);

// Bytes of a text that a log message embeds: enough to find the fault, small enough that
// no message comes near the host's largest string.
inline constexpr size_t kLoggedTextLimit = 64 * 1024;

// optional_text_form of at most the first `limit` bytes (cut before a character that would
// straddle the limit), followed by a note of how many bytes were left out when any were.
std::string bounded_text_form(std::string_view text, size_t limit = kLoggedTextLimit);

}  // namespace quarn::transform
