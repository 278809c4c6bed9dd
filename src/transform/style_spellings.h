#pragma once
#include <string_view>

namespace quarn::transform {

// False only when the source cannot lead to compiled CSS, so the call may return no result
// without parsing. Every way in goes through a name the source spells: the style properties
// `quarn` and `globalQuarn` (identifier names) and the client package "@quarnjs/client" (an
// import's string); all three hold "uarn". Written plainly they show it in the text; written
// with escapes they need a backslash before one of the characters that can stand for a letter.
bool may_hold_styles(std::string_view source);

}  // namespace quarn::transform
