#include "lib/base/siphash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace {

using quarn::base::hash_text;
using quarn::base::siphash13;

// Message i is the bytes 0, 1, ..., i-1, as in the reference SipHash vectors.
std::string counting_bytes(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>(i);
  return s;
}

struct ByteCase {
  size_t length;
  uint64_t zero_keys;   // k0 = k1 = 0; matches Rust's DefaultHasher::new() + write()
  uint64_t ref_keys;    // key bytes 00..0f, little-endian into k0 and k1
};
// Computed with an independent Python SipHash (checked against the published
// SipHash-2-4 vectors at 2 and 4 rounds) and, for the zero keys, with Rust's
// std DefaultHasher. Lengths straddle the 8-byte word boundary.
constexpr ByteCase kBytes[] = {
    {0, 0xd1fba762150c532cULL, 0xabac0158050fc4dcULL},
    {1, 0x68a914128e01e473ULL, 0xc9f49bf37d57ca93ULL},
    {7, 0x2f098ab0c751325aULL, 0xd3927d989bb11140ULL},
    {8, 0xead411e67ebe2eeaULL, 0x369095118d299a8eULL},
    {15, 0xf30eb725bb91c9eaULL, 0xd320d86d2a519956ULL},
    {16, 0x8972188433a5c5b7ULL, 0xcc4fdd1a7d908b66ULL},
    {63, 0x385d3e39e5f37359ULL, 0x9d199062b7bbb3a8ULL},
};
constexpr uint64_t kRefK0 = 0x0706050403020100ULL, kRefK1 = 0x0f0e0d0c0b0a0908ULL;

TEST(SipHash13, Vectors) {
  for (const auto& c : kBytes) {
    const std::string msg = counting_bytes(c.length);
    EXPECT_EQ(siphash13(0, 0, msg), c.zero_keys) << "length " << c.length;
    EXPECT_EQ(siphash13(kRefK0, kRefK1, msg), c.ref_keys) << "length " << c.length;
  }
}

struct TextCase {
  std::string_view text;
  uint64_t expected;
};
// Rust: let mut h = DefaultHasher::new(); text.hash(&mut h); h.finish()
constexpr TextCase kTexts[] = {
    {"", 0x30406ea523c53defULL},
    {"a", 0x719b50b9a4f0e9f3ULL},
    {"abcdefg", 0x2295ef44bd078ae9ULL},  // the 0xFF completes the first word
    {"abcdefgh", 0x5cd7657fa7f96c16ULL},
    {"abcdefghijklmno", 0x3f016393f7fd4069ULL},
    {"src/Button.tsx:0", 0x5d33d3ec103fb541ULL},
    {"src/components/very/long/path/Component.tsx:1234", 0x3da73721669a910fULL},
    {"ünïcödé/组件.tsx:42", 0x8848fadfa9d82db5ULL},
    {"😀:1", 0xf366a666bdc26828ULL},
};

TEST(SipHash13, HashTextAppendsFF) {
  for (const auto& c : kTexts) {
    EXPECT_EQ(hash_text(c.text), c.expected) << c.text;
    EXPECT_EQ(siphash13(0, 0, std::string(c.text) + '\xff'), c.expected) << c.text;
  }
}

}  // namespace
