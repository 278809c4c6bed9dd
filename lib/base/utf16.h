#pragma once
// Whole-text conversions between UTF-8 and UTF-16, for handing text to hosts whose strings
// are UTF-16 (or one byte per character when every character is ASCII).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quarn::base {

// True when every byte is below 0x80.
inline bool is_ascii(std::string_view text) {
  const char* p = text.data();
  size_t n = text.size();
  size_t i = 0;
  uint64_t any = 0;
  for (; i + 32 <= n; i += 32) {
    uint64_t w[4];
    std::memcpy(w, p + i, 32);
    any |= w[0] | w[1] | w[2] | w[3];
    if (any & 0x8080808080808080ull) return false;
  }
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    any |= w;
  }
  for (; i < n; ++i) any |= static_cast<unsigned char>(p[i]);
  return (any & 0x8080808080808080ull) == 0;
}

// Converts well-formed UTF-8 into UTF-16 at `out`, which has room for text.size() units (UTF-16
// never needs more units than UTF-8 has bytes). Returns the number of units written, or
// SIZE_MAX when the text is not well-formed UTF-8 (overlong forms, surrogates, code points
// above U+10FFFF, truncated or stray continuation bytes).
inline size_t utf8_to_utf16(std::string_view text, char16_t* out) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* end = p + text.size();
  char16_t* o = out;
  while (p < end) {
#if defined(__SSE2__)
    // Runs of ASCII, sixteen bytes at a time.
    while (end - p >= 16) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      if (_mm_movemask_epi8(v)) break;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi8(v, _mm_setzero_si128()));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 8), _mm_unpackhi_epi8(v, _mm_setzero_si128()));
      o += 16;
      p += 16;
    }
#endif
    // Runs of ASCII, eight bytes at a time.
    while (end - p >= 8) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      if (w & 0x8080808080808080ull) break;
      for (int k = 0; k < 8; ++k) o[k] = p[k];
      o += 8;
      p += 8;
    }
    if (p == end) break;
    unsigned char b0 = *p;
    if (b0 < 0x80) {
      *o++ = b0;
      ++p;
      continue;
    }
    auto cont = [&](ptrdiff_t i) { return p + i < end && (p[i] & 0xC0) == 0x80; };
    if (b0 >= 0xC2 && b0 < 0xE0) {
      if (!cont(1)) return SIZE_MAX;
      *o++ = static_cast<char16_t>(((b0 & 0x1F) << 6) | (p[1] & 0x3F));
      p += 2;
    } else if (b0 >= 0xE0 && b0 < 0xF0) {
      if (!cont(1) || !cont(2)) return SIZE_MAX;
      uint32_t cp = ((b0 & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
      if (cp < 0x800 || (cp >= 0xD800 && cp < 0xE000)) return SIZE_MAX;
      *o++ = static_cast<char16_t>(cp);
      p += 3;
    } else if (b0 >= 0xF0 && b0 < 0xF5) {
      if (!cont(1) || !cont(2) || !cont(3)) return SIZE_MAX;
      uint32_t cp = ((b0 & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
      if (cp < 0x10000 || cp > 0x10FFFF) return SIZE_MAX;
      cp -= 0x10000;
      *o++ = static_cast<char16_t>(0xD800 | (cp >> 10));
      *o++ = static_cast<char16_t>(0xDC00 | (cp & 0x3FF));
      p += 4;
    } else {
      return SIZE_MAX;
    }
  }
  return static_cast<size_t>(o - out);
}

// Converts UTF-16 into UTF-8 at `out`, which has room for 3 * n bytes (no unit takes more).
// A lone surrogate becomes U+FFFD, as hosts do when they hand out UTF-8. Returns the number
// of bytes written.
inline size_t utf16_to_utf8(const char16_t* in, size_t n, char* out) {
  auto* o = reinterpret_cast<unsigned char*>(out);
  size_t i = 0;
  while (i < n) {
#if defined(__SSE2__)
    // Runs of ASCII, sixteen units at a time: most source text is ASCII.
    while (n - i >= 16) {
      __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
      __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 8));
      __m128i above = _mm_and_si128(_mm_or_si128(a, b), _mm_set1_epi16(static_cast<short>(0xFF80)));
      if (_mm_movemask_epi8(_mm_cmpeq_epi16(above, _mm_setzero_si128())) != 0xFFFF) break;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(a, b));
      o += 16;
      i += 16;
    }
#endif
    // Runs of ASCII, four units at a time.
    while (n - i >= 4) {
      uint64_t w;
      std::memcpy(&w, in + i, 8);
      if (w & 0xFF80FF80FF80FF80ull) break;
      o[0] = static_cast<unsigned char>(in[i]);
      o[1] = static_cast<unsigned char>(in[i + 1]);
      o[2] = static_cast<unsigned char>(in[i + 2]);
      o[3] = static_cast<unsigned char>(in[i + 3]);
      o += 4;
      i += 4;
    }
    if (i == n) break;
    uint32_t c = in[i++];
    if (c < 0x80) {
      *o++ = static_cast<unsigned char>(c);
    } else if (c < 0x800) {
      *o++ = static_cast<unsigned char>(0xC0 | (c >> 6));
      *o++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
    } else {
      if (c >= 0xD800 && c < 0xE000) {
        if (c < 0xDC00 && i < n && in[i] >= 0xDC00 && in[i] < 0xE000) {
          uint32_t cp = 0x10000 + ((c - 0xD800) << 10) + (in[i++] - 0xDC00);
          *o++ = static_cast<unsigned char>(0xF0 | (cp >> 18));
          *o++ = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
          *o++ = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
          *o++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
          continue;
        }
        c = 0xFFFD;
      }
      *o++ = static_cast<unsigned char>(0xE0 | (c >> 12));
      *o++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
      *o++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
    }
  }
  return static_cast<size_t>(o - reinterpret_cast<unsigned char*>(out));
}

}  // namespace quarn::base
