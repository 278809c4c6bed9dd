#pragma once
// Syntax check of a regular expression literal's pattern, as the engine that runs it would
// do before running anything: with the u or v flag the strict grammar, else the lenient one
// that web browsers accept (Annex B). It validates and builds nothing.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarn::js {

struct RegExpError {
  std::string message;
  uint32_t offset = 0;  // in the pattern
};

// `pattern` is the text between the slashes, `flags` the text after them (already checked).
std::optional<RegExpError> check_regexp(std::string_view pattern, std::string_view flags);

}  // namespace quarn::js
