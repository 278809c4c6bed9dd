#include "src/quarn_property/value_text.h"

#include <charconv>
#include <cmath>

#include "lib/base/unicode.h"
#include "lib/base/utf8.h"

namespace quarn::quarn_property {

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
    uint32_t c = 0;
    size_t length = base::decode_utf8(key, pos, &c);
    if (length != 0 && base::is_uppercase(c)) {
      if (!out.empty()) out += '-';
      base::append_utf8(out, base::to_lower(c));
    } else {
      // Keys come from the parser as UTF-8; a stray byte passes through as it is.
      if (length == 0) length = 1;
      out.append(key, pos, length);
    }
    pos += length;
  }
  return out;
}

}  // namespace quarn::quarn_property
