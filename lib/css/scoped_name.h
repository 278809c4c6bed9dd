#pragma once
#include <string>
#include <string_view>

namespace quarn::css {

// Prefix H of generated class names for a label: SipHash-1-3 (zero keys) of
// the label's bytes and 0xFF, low 32 bits as 4 little-endian bytes, in 6-bit
// groups from the most significant bit with the alphabet
// a-z A-Z 1-9 0 _ -; "_" in front when it starts with a digit.
std::string scoped_name_prefix(std::string_view label);

}  // namespace quarn::css
