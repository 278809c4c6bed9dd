#include "src/transform/style_spellings.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace quarn::transform {
namespace {

bool is_hex(unsigned char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
uint32_t hex_value(unsigned char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }
bool is_letter_of_name(uint32_t cp) { return cp == 'u' || cp == 'a' || cp == 'r' || cp == 'n'; }

// A backslash at `p` (before `end`) begins an escape that may stand for one of the letters u, a,
// r, n, or hide the text around it: \u and \x escapes (in identifiers and strings) and legacy
// octal escapes are decoded; `a` is a string's identity escape for the letter itself; a line
// terminator after it is a line continuation, which yields nothing. \r and \n stand for control
// characters, every other identity escape for a character outside "uarn", and a malformed
// escape is a syntax error, after which the program is empty. Backslashes pair up from the
// start of a run: only the last of an odd run escapes the character after it.
bool escape_at(const char* begin, const char* p, const char* end) {
  const auto* q = reinterpret_cast<const unsigned char*>(p + 1);
  const auto* e = reinterpret_cast<const unsigned char*>(end);
  if (q >= e || *q == '\\') return false;
  size_t run = 1;
  while (static_cast<size_t>(p - begin) >= run && p[-static_cast<ptrdiff_t>(run)] == '\\') ++run;
  if (run % 2 == 0) return false;
  unsigned char c = *q++;
  switch (c) {
    case 'a': case '\n': case '\r':
    case 0xE2:  // begins U+2028 and U+2029 (and other characters: a cheap over-approximation)
      return true;
    case 'u': {
      uint32_t cp = 0;
      if (q < e && *q == '{') {
        ++q;
        const unsigned char* digits = q;
        for (; q < e && is_hex(*q); ++q) cp = cp > 0x10FFFF ? cp : cp * 16 + hex_value(*q);
        return q > digits && q < e && *q == '}' && is_letter_of_name(cp);
      }
      for (int k = 0; k < 4; ++k, ++q) {
        if (q >= e || !is_hex(*q)) return false;
        cp = cp * 16 + hex_value(*q);
      }
      return is_letter_of_name(cp);
    }
    case 'x':
      return e - q >= 2 && is_hex(q[0]) && is_hex(q[1]) && is_letter_of_name(hex_value(q[0]) * 16 + hex_value(q[1]));
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': {
      // Up to three octal digits while the value stays below 256.
      uint32_t cp = c - '0';
      for (int k = 0; k < 2 && q < e && *q >= '0' && *q <= '7' && cp * 8 + (*q - '0') <= 0xFF; ++k, ++q) {
        cp = cp * 8 + (*q - '0');
      }
      return is_letter_of_name(cp);
    }
    default:
      return false;
  }
}

}  // namespace

bool may_hold_styles(std::string_view source) {
  const char* p = source.data();
  const char* end = p + source.size();
#ifdef __SSE2__
  // Thirty-two positions at a time. The common case is settled by two tests per position: a
  // 'u' with an 'n' three further on, or a backslash; only a block with either looks closer.
  const __m128i u = _mm_set1_epi8('u'), a = _mm_set1_epi8('a'), r = _mm_set1_epi8('r'), n = _mm_set1_epi8('n');
  const __m128i slash = _mm_set1_epi8('\\');
  auto load = [](const char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
  auto candidates = [&](const char* at) {
    __m128i b0 = load(at);
    return _mm_or_si128(_mm_and_si128(_mm_cmpeq_epi8(b0, u), _mm_cmpeq_epi8(load(at + 3), n)), _mm_cmpeq_epi8(b0, slash));
  };
  for (; end - p >= 35; p += 32) {
    if (!_mm_movemask_epi8(_mm_or_si128(candidates(p), candidates(p + 16)))) continue;
    for (const char* block = p; block < p + 32; block += 16) {
      __m128i b0 = load(block);
      __m128i word = _mm_and_si128(
          _mm_and_si128(_mm_cmpeq_epi8(b0, u), _mm_cmpeq_epi8(load(block + 1), a)),
          _mm_and_si128(_mm_cmpeq_epi8(load(block + 2), r), _mm_cmpeq_epi8(load(block + 3), n)));
      if (_mm_movemask_epi8(word)) return true;
      unsigned slashes = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(b0, slash)));
      while (slashes) {
        if (escape_at(source.data(), block + __builtin_ctz(slashes), end)) return true;
        slashes &= slashes - 1;
      }
    }
  }
#endif
  std::string_view rest(p, static_cast<size_t>(end - p));
  if (rest.find("uarn") != std::string_view::npos) return true;
  while (p < end) {
    const void* hit = std::memchr(p, '\\', static_cast<size_t>(end - p));
    if (!hit) return false;
    if (escape_at(source.data(), static_cast<const char*>(hit), end)) return true;
    p = static_cast<const char*>(hit) + 1;
  }
  return false;
}

}  // namespace quarn::transform
