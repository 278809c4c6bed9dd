#pragma once
// Whole-text conversions between UTF-8 and UTF-16, for handing text to hosts whose strings
// are UTF-16 (or one byte per character when every character is ASCII).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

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

}  // namespace quarn::base
