#pragma once
// Whether a character can be shown as it is in a message, or needs an escape.
#include <cstdint>

namespace quarn::base {

// False for controls, formats, surrogates, private use, unassigned code points
// and separators other than the plain space.
bool is_printable(char32_t c);

}  // namespace quarn::base
