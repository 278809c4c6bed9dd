#include "src/quarn_property/value_text.h"

#include <charconv>
#include <cmath>
#include <string_view>

#include "lib/base/unicode.h"
#include "lib/base/utf8.h"

namespace quarn::quarn_property {

std::string format_number(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // The shortest digits that read back as the same double, then written out in plain
  // decimal: fixed notation alone would print the exact binary value of a large integer
  // (123456789012345683968 for 123456789012345680000).
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view text(buffer, static_cast<size_t>(result.ptr - buffer));
  std::string out;
  if (!text.empty() && text[0] == '-') {
    out += '-';
    text.remove_prefix(1);
  }
  size_t e = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), exponent);
  // Digits before the decimal point.
  const long point = static_cast<long>(exponent) + 1;
  const long count = static_cast<long>(digits.size());
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-point), '0');
    out += digits;
  } else if (point >= count) {
    out += digits;
    out.append(static_cast<size_t>(point - count), '0');
  } else {
    out.append(digits, 0, static_cast<size_t>(point));
    out += '.';
    out.append(digits, static_cast<size_t>(point), std::string::npos);
  }
  return out;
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
