/*
 * Builds a class-name prefix from a label by hashing it and spelling 32 bits of the hash as six
 * characters.
 */
#include "lib/css/scoped_name.h"

#include "lib/base/siphash.h"

namespace quarn::css {

std::string scoped_name_prefix(std::string_view label) {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890_-";
  uint32_t low = static_cast<uint32_t>(base::hash_text(label));
  // Little-endian bytes read as one big-endian 32-bit group.
  uint32_t bits = ((low & 0xFF) << 24) | (((low >> 8) & 0xFF) << 16) | (((low >> 16) & 0xFF) << 8) | (low >> 24);
  std::string h;
  for (int shift = 26; shift >= 2; shift -= 6) h.push_back(kAlphabet[(bits >> shift) & 63]);
  // Five groups use 30 bits; the last two, shifted up, index 0, 16, 32 or 48: a, q, G or W.
  h.push_back(kAlphabet[(bits & 3) << 4]);
  if (h[0] >= '0' && h[0] <= '9') h.insert(h.begin(), '_');
  return h;
}

}  // namespace quarn::css
