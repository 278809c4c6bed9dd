#pragma once
// The hash that scope analysis keys names by. The lexer computes it while it reads an
// identifier, from the two words its keyword lookup loads anyway, and the parser puts it on the
// identifier nodes, so that analysis does not read the name's bytes again.
//
// A name is hashed as its length and its bytes in 8-byte little-endian words, the last one
// zero-padded. Up to four bytes the hash is a one-to-one function of the bytes for each
// length (every step is invertible), so equal hashes and lengths mean equal names there.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace quarn::js {

inline constexpr uint32_t kNameMul32 = 0x9E3779B1u;
inline constexpr uint64_t kNameMul64 = 0x9E3779B97F4A7C15ull;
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
// The r bytes at p (1 to 7) as a zero-padded word; reads no byte outside them. Overlapping
// loads write the same byte twice, which an or keeps.
inline uint64_t partial_word(const char* p, size_t r) {
  if (r >= 4) return le32(p) | (uint64_t(le32(p + r - 4)) << (8 * (r - 4)));
  return uint64_t(uint8_t(p[0])) | uint64_t(uint8_t(p[r >> 1])) << (8 * (r >> 1)) |
         uint64_t(uint8_t(p[r - 1])) << (8 * (r - 1));
}
inline uint64_t mix(uint64_t h, uint64_t w) {
  h = (h ^ w) * kNameMul64;
  return h ^ (h >> 31);
}
inline uint32_t finish(uint64_t h) { return static_cast<uint32_t>(h ^ (h >> 32)); }
inline uint32_t short_name(size_t n, uint32_t w) {
  uint32_t h = (static_cast<uint32_t>(n) * kNameMul32 ^ w) * kNameMul32;
  return h ^ (h >> 16);
}
// Goes on from h with the bytes [p, p + r).
inline uint64_t mix_rest(uint64_t h, const char* p, size_t r) {
  for (; r >= 8; p += 8, r -= 8) h = mix(h, le64(p));
  return r ? mix(h, partial_word(p, r)) : h;
}
}  // namespace name_hash_detail

// The hash of a name of n bytes whose first 16 bytes (zero beyond the name) are the words lo
// and hi; `rest` points at byte 16 when the name is longer.
inline uint32_t name_hash_of_words(size_t n, uint64_t lo, uint64_t hi, const char* rest) {
  using namespace name_hash_detail;
  if (n <= kNameHashExact) return short_name(n, static_cast<uint32_t>(lo));
  uint64_t h = mix(n * kNameMul64, lo);
  if (n > 8) h = mix(h, hi);
  if (n > 16) h = mix_rest(h, rest, n - 16);
  return finish(h);
}

inline uint32_t name_hash(std::string_view name) {
  using namespace name_hash_detail;
  const size_t n = name.size();
  const char* p = name.data();
  if (n <= kNameHashExact) return short_name(n, n ? static_cast<uint32_t>(partial_word(p, n)) : 0);
  return finish(mix_rest(n * kNameMul64, p, n));
}

}  // namespace quarn::js
