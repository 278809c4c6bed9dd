#include "src/parse_css/generated_name.h"

#include <cstdint>

#include "lib/base/siphash.h"

namespace quarn::parse_css {

std::string generated_name_prefix(std::string_view label) {
  static constexpr char kAlphabet[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890_-";
  const uint32_t low = static_cast<uint32_t>(base::hash_text(label));
  // The 32 bits are encoded as their little-endian bytes, read most
  // significant bit first; reorder once so plain shifts walk that stream.
  const uint32_t stream = (low & 0xFFu) << 24 | (low & 0xFF00u) << 8 | (low >> 8 & 0xFF00u) |
                          (low >> 24);
  std::string out;
  out.reserve(7);
  for (int i = 0; i < 5; ++i) out += kAlphabet[(stream >> (26 - 6 * i)) & 63];
  out += kAlphabet[(stream & 3) << 4];
  if (out[0] >= '0' && out[0] <= '9') out.insert(out.begin(), '_');
  return out;
}

}  // namespace quarn::parse_css
