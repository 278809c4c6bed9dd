/*
 * Computes a keyed 64-bit hash by passing input through a Hasher. Its constructor mixes the keys
 * into four state words, write() absorbs whole 8-byte words and holds back the remainder, and
 * finish() folds in that remainder with the length. Both public functions build a fresh Hasher, so
 * calls share no state.
 */
#include "lib/base/siphash.h"

#include <cstring>

namespace quarn::base {
namespace {

struct State {
  uint64_t v0, v1, v2, v3;
};

inline uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

inline void sip_round(State& s) {
  s.v0 += s.v1; s.v1 = rotl(s.v1, 13); s.v1 ^= s.v0; s.v0 = rotl(s.v0, 32);
  s.v2 += s.v3; s.v3 = rotl(s.v3, 16); s.v3 ^= s.v2;
  s.v0 += s.v3; s.v3 = rotl(s.v3, 21); s.v3 ^= s.v0;
  s.v2 += s.v1; s.v1 = rotl(s.v1, 17); s.v1 ^= s.v2; s.v2 = rotl(s.v2, 32);
}

inline void compress(State& s, uint64_t m) {
  s.v3 ^= m;
  sip_round(s);
  s.v0 ^= m;
}

// Built from the highest byte down, so the result does not depend on the host's byte order.
inline uint64_t load_le64(const unsigned char* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// Streams bytes in 8-byte words so hash_text needs no copy for its trailing 0xFF.
class Hasher {
 public:
  Hasher(uint64_t k0, uint64_t k1)
      : s_{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL,
           k0 ^ 0x6c7967656e657261ULL, k1 ^ 0x7465646279746573ULL} {}

  // Between calls tail_len_ stays below 8: after 5 bytes, a write of 4 completes the word with 3
  // and keeps 1.
  void write(const unsigned char* p, size_t n) {
    length_ += n;
    if (tail_len_ > 0) {
      while (n > 0 && tail_len_ < 8) { tail_[tail_len_++] = *p++; --n; }
      if (tail_len_ < 8) return;
      compress(s_, load_le64(tail_));
      tail_len_ = 0;
    }
    for (; n >= 8; n -= 8, p += 8) compress(s_, load_le64(p));
    std::memcpy(tail_, p, n);
    tail_len_ = n;
  }

  // Changes the state, so call it once, after the last write.
  uint64_t finish() {
    // Only the length modulo 256 survives the shift; the tail's at most 7 bytes fill the bits
    // below.
    uint64_t b = static_cast<uint64_t>(length_) << 56;
    for (size_t i = 0; i < tail_len_; ++i) b |= static_cast<uint64_t>(tail_[i]) << (8 * i);
    compress(s_, b);
    s_.v2 ^= 0xff;
    sip_round(s_); sip_round(s_); sip_round(s_);
    return s_.v0 ^ s_.v1 ^ s_.v2 ^ s_.v3;
  }

 private:
  State s_;
  unsigned char tail_[8] = {};
  size_t tail_len_ = 0;
  uint64_t length_ = 0;
};

}  // namespace

uint64_t siphash13(uint64_t k0, uint64_t k1, std::string_view bytes) {
  Hasher h(k0, k1);
  h.write(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return h.finish();
}

uint64_t hash_text(std::string_view text) {
  Hasher h(0, 0);
  h.write(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  const unsigned char ff = 0xff;
  h.write(&ff, 1);
  return h.finish();
}

}  // namespace quarn::base
