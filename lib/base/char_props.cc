#include "lib/base/char_props.h"

#include <algorithm>
#include <iterator>

namespace quarn::base {
namespace {

struct CodeRange {
  char32_t first, last;
};
struct CaseMapping {
  char32_t from, to;
};

#include "lib/base/char_props_data.inc"

template <size_t N>
bool in_ranges(const CodeRange (&ranges)[N], char32_t c) {
  auto it = std::upper_bound(std::begin(ranges), std::end(ranges), c,
                             [](char32_t v, const CodeRange& r) { return v < r.first; });
  return it != std::begin(ranges) && c <= std::prev(it)->last;
}

}  // namespace

bool is_uppercase(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z';
  return in_ranges(kUppercase, c);
}

bool is_grapheme_extend(char32_t c) { return c >= 0x300 && in_ranges(kGraphemeExtend, c); }

bool is_printable(char32_t c) {
  if (c < 0x7F) return c >= 0x20;
  return !in_ranges(kNotPrintable, c);
}

char32_t lowercase_first(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  auto it = std::lower_bound(std::begin(kLowercase), std::end(kLowercase), c,
                             [](const CaseMapping& m, char32_t v) { return m.from < v; });
  return it != std::end(kLowercase) && it->from == c ? it->to : c;
}

}  // namespace quarn::base
