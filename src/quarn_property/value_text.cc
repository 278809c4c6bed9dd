#include "src/quarn_property/value_text.h"

#include <charconv>
#include <cmath>

#include "lib/base/unicode.h"

namespace quarn::quarn_property {
namespace {

// Decodes one UTF-8 sequence; keys come from the parser as valid UTF-8, but a
// stray byte is passed through as it is.
size_t sequence_length(unsigned char b0) {
  if (b0 < 0x80) return 1;
  if (b0 >= 0xC2 && b0 < 0xE0) return 2;
  if (b0 >= 0xE0 && b0 < 0xF0) return 3;
  if (b0 >= 0xF0 && b0 <= 0xF4) return 4;
  return 1;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string format_number(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Fixed notation with the shortest round-trip digits: 1e21 fits in 22
  // characters, the smallest subnormal needs about 330.
  char buffer[400];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return std::string(buffer, result.ptr);
}

std::string convert_property_name(std::string_view key) {
  std::string out;
  out.reserve(key.size() + 4);
  size_t pos = 0;
  while (pos < key.size()) {
    size_t length = sequence_length(static_cast<unsigned char>(key[pos]));
    if (pos + length > key.size()) length = 1;
    char32_t c = static_cast<unsigned char>(key[pos]);
    bool valid = true;
    if (length > 1) {
      c &= 0x7F >> length;
      for (size_t i = 1; i < length; ++i) {
        unsigned char b = static_cast<unsigned char>(key[pos + i]);
        if ((b & 0xC0) != 0x80) valid = false;
        c = (c << 6) | (b & 0x3F);
      }
    }
    if (valid && base::is_uppercase(c)) {
      if (!out.empty()) out += '-';
      append_utf8(out, base::to_lower(c));
    } else {
      out.append(key, pos, valid ? length : 1);
      if (!valid) length = 1;
    }
    pos += length;
  }
  return out;
}

}  // namespace quarn::quarn_property
