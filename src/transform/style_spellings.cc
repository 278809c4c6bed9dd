#include "src/transform/style_spellings.h"

#include <cstring>

namespace quarn::transform {
namespace {

// What may follow a backslash in an escape that yields one of the letters u, a, r, n (or hides
// the text between them): \u and \x (code point escapes, in identifiers and strings), digits
// (legacy octal escapes), `a` (a string's identity escape stands for the letter itself) and a
// line terminator (a line continuation inside a string, which yields nothing). \r and \n stand
// for control characters, and the other identity escapes for letters outside "uarn".
bool escape_may_spell(unsigned char next) {
  return next == 'u' || next == 'x' || next == 'a' || (next >= '0' && next <= '9') || next == '\n' ||
         next == '\r' || next == 0xE2;  // 0xE2 begins U+2028 and U+2029
}

}  // namespace

bool may_hold_styles(std::string_view source) {
  if (source.find("uarn") != std::string_view::npos) return true;
  const char* p = source.data();
  const char* end = p + source.size();
  while (p < end) {
    const void* hit = std::memchr(p, '\\', static_cast<size_t>(end - p));
    if (!hit) return false;
    p = static_cast<const char*>(hit) + 1;
    // A backslash at the very end escapes nothing.
    if (p < end && escape_may_spell(static_cast<unsigned char>(*p))) return true;
    ++p;  // the escaped character cannot begin another escape
  }
  return false;
}

}  // namespace quarn::transform
