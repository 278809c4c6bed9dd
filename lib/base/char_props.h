#pragma once
// Unicode character properties used when text is converted or shown to users.
#include <cstdint>

namespace quarn::base {

bool is_uppercase(char32_t c);           // the derived Uppercase property
bool is_grapheme_extend(char32_t c);     // combining marks and the like
bool is_printable(char32_t c);           // false for controls, formats, separators but space, unassigned
// The first character of the full lowercase mapping; the character itself when it has none.
char32_t lowercase_first(char32_t c);

}  // namespace quarn::base
