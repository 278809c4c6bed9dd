#pragma once
// caniuse's feature tables, for `supports X` queries (see caniuse_features.cc).
#include <span>
#include <string_view>

namespace quarn::browsers::data {

struct CaniuseFeature {
  std::string_view name;
  std::string_view agents;  // one letter per agent, 'a' + agent index, in table order
  std::string_view packed;  // two bits per version, three versions per symbol
};

// Sorted by name.
extern const std::span<const CaniuseFeature> kCaniuseFeatures;

// Bits of version `id` (an index into kVersions): 1 when its flags hold "y",
// 2 when they hold "a".
inline unsigned caniuse_support_bits(const CaniuseFeature& f, size_t id) {
  char c = f.packed[id / 3];
  unsigned v = c >= '0' && c <= '9' ? c - '0'
             : c >= 'A' && c <= 'Z' ? c - 'A' + 10
             : c >= 'a' && c <= 'z' ? c - 'a' + 36
             : c == '+'             ? 62
                                    : 63;
  return (v >> (2 * (id % 3))) & 3;
}

}  // namespace quarn::browsers::data
