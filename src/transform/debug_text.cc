/*
 * Turns a text into a quoted, escaped form for log messages, decoding one UTF-8 character at a
 * time; the bounded variant shortens the text first and passes the kept part through the same
 * escaping.
 */
#include "src/transform/debug_text.h"

#include <cstdio>
#include <string>

#include "lib/base/char_props.h"
#include "lib/base/unicode.h"
#include "lib/base/utf8.h"

namespace quarn::transform {

std::string optional_text_form(std::string_view text) {
  std::string out = "Some(\n    \"";
  out.reserve(text.size() + 16);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t start = pos;
    uint32_t c = 0xFFFD;
    size_t length = base::decode_utf8(text, pos, &c);
    if (length == 0) c = 0xFFFD;  // a malformed byte reads as U+FFFD
    // Stepping one byte past a malformed one keeps the loop moving and lets decoding resume at the
    // next byte.
    pos += length ? length : 1;
    switch (c) {
      case '\\': out += "\\\\"; continue;
      case '"': out += "\\\""; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case 0: out += "\\0"; continue;
      default: break;
    }
    if (base::is_grapheme_extend(c) || !base::is_printable(c)) {
      char buffer[16];
      std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(c));
      out += buffer;
    } else if (c == 0xFFFD && pos - start == 1 && static_cast<unsigned char>(text[start]) >= 0x80) {
      // Copying the raw malformed byte would make the output invalid UTF-8.
      out += "\xEF\xBF\xBD";
    } else {
      out.append(text, start, pos - start);
    }
  }
  out += "\",\n)";
  return out;
}

std::string bounded_text_form(std::string_view text, size_t limit) {
  if (text.size() <= limit) return optional_text_form(text);
  // With limit 4 and "abc" plus a two-byte character, byte 4 is a continuation byte, so cut drops
  // to 3 and 2 bytes are left out.
  size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return optional_text_form(text.substr(0, cut)) + " (" + std::to_string(text.size() - cut) +
         " more bytes left out)";
}

}  // namespace quarn::transform
