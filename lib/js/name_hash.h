#pragma once
// The hash that scope analysis keys names by. The lexer computes it while it reads an
// identifier, from the two words and the product its keyword lookup computes anyway, and the
// parser puts it on the identifier nodes, so that analysis does not read the name again.
//
// A name of up to four bytes is its own hash (its bytes as a little-endian word, zero-padded):
// equal hashes and lengths mean equal names there. Longer names mix their first 16 bytes as
// two zero-padded words, then any further bytes 8 at a time.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace quarn::js {

// The keyword lookup's first step multiplies the second word by this (lexer.cc).
inline constexpr uint64_t kNameWordMul = 0x9E3779B97F4A7C15ull;
inline constexpr uint64_t kNameMul64 = 0xD6E8FEB86659FD93ull;
// Names up to this long compare by hash and length alone.
inline constexpr size_t kNameHashExact = 4;

namespace name_hash_detail {
inline uint64_t le64(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}
inline uint32_t le32(const char* p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap32(w);
  return w;
}
// The r bytes at p (1 to 8) as a zero-padded word; reads no byte outside them. Overlapping
// loads write the same byte twice, which an or keeps.
inline uint64_t partial_word(const char* p, size_t r) {
  if (r == 8) return le64(p);
  if (r >= 4) return le32(p) | (uint64_t(le32(p + r - 4)) << (8 * (r - 4)));
  return uint64_t(uint8_t(p[0])) | uint64_t(uint8_t(p[r >> 1])) << (8 * (r >> 1)) |
         uint64_t(uint8_t(p[r - 1])) << (8 * (r - 1));
}
// Bytes past the first 16 (r of them at p).
inline uint64_t mix_rest(uint64_t h, const char* p, size_t r) {
  for (; r > 8; p += 8, r -= 8) h = (h ^ le64(p)) * kNameMul64;
  return (h ^ partial_word(p, r)) * kNameMul64;
}
}  // namespace name_hash_detail

// The hash of a name of n bytes whose first 16 bytes (zero beyond the name) are the words lo
// and hi; `rest` points at byte 16 when the name is longer.
[[gnu::always_inline]] inline uint32_t name_hash_of_words(size_t n, uint64_t lo, uint64_t hi, const char* rest) {
  if (n <= kNameHashExact) return static_cast<uint32_t>(lo);
  uint64_t h = (lo ^ (hi * kNameWordMul)) * kNameMul64;
  if (n > 16) [[unlikely]] h = name_hash_detail::mix_rest(h, rest, n - 16);
  return static_cast<uint32_t>(h >> 32);
}

inline uint32_t name_hash(std::string_view name) {
  using namespace name_hash_detail;
  const size_t n = name.size();
  const char* p = name.data();
  if (n == 0) return 0;
  if (n <= 8) return name_hash_of_words(n, partial_word(p, n), 0, nullptr);
  const uint64_t lo = le64(p);
  const uint64_t hi = partial_word(p + 8, n < 16 ? n - 8 : 8);
  return name_hash_of_words(n, lo, hi, p + 16);
}

}  // namespace quarn::js
