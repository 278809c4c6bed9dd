#include "src/transform/style_spellings.h"

#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

// A backslash at `p` (before `end`) begins an escape that may spell a letter of "uarn". Every
// backslash counts, even one that is itself escaped (\\u): that only errs towards parsing.
bool escape_at(const char* p, const char* end) {
  return p + 1 < end && escape_may_spell(static_cast<unsigned char>(p[1]));
}

}  // namespace

bool may_hold_styles(std::string_view source) {
  const char* p = source.data();
  const char* end = p + source.size();
#ifdef __SSE2__
  // Sixteen positions at a time: "uarn" starting at any of them, or a backslash among them.
  const __m128i u = _mm_set1_epi8('u'), a = _mm_set1_epi8('a'), r = _mm_set1_epi8('r'), n = _mm_set1_epi8('n');
  const __m128i slash = _mm_set1_epi8('\\');
  for (; end - p >= 19; p += 16) {
    __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i word = _mm_and_si128(
        _mm_and_si128(_mm_cmpeq_epi8(b0, u), _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1)), a)),
        _mm_and_si128(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2)), r),
                      _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 3)), n)));
    if (_mm_movemask_epi8(word)) return true;
    unsigned slashes = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(b0, slash)));
    while (slashes) {
      if (escape_at(p + __builtin_ctz(slashes), end)) return true;
      slashes &= slashes - 1;
    }
  }
#endif
  std::string_view rest(p, static_cast<size_t>(end - p));
  if (rest.find("uarn") != std::string_view::npos) return true;
  while (p < end) {
    const void* hit = std::memchr(p, '\\', static_cast<size_t>(end - p));
    if (!hit) return false;
    if (escape_at(static_cast<const char*>(hit), end)) return true;
    p = static_cast<const char*>(hit) + 1;
  }
  return false;
}

}  // namespace quarn::transform
