#pragma once
#include <cstdint>
#include <string_view>

namespace quarn::base {

// SipHash-1-3 (one compression round, three finalization rounds) over raw bytes.
uint64_t siphash13(uint64_t k0, uint64_t k1, std::string_view bytes);

// SipHash-1-3 with zero keys over the text's bytes followed by one 0xFF byte:
// the way a hasher "writes a string", so that "ab"+"c" and "a"+"bc" differ.
uint64_t hash_text(std::string_view text);

}  // namespace quarn::base
