#pragma once
// The prefix H shared by every scoped name of one compile: "H_local".
#include <string>
#include <string_view>

namespace quarn::parse_css {

// Six characters from the 32 low bits of the label's hash, with "_" in front
// when the first one is a digit, so the result is always a valid identifier.
std::string generated_name_prefix(std::string_view label);

}  // namespace quarn::parse_css
