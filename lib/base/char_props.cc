/*
 * Classifies characters for display: code points below 0x7F by one comparison, the rest by binary
 * search in a table of excluded ranges, which must be sorted and disjoint.
 */
#include "lib/base/char_props.h"

#include <algorithm>
#include <iterator>

namespace quarn::base {
namespace {

struct CodeRange {
  char32_t first, last;
};

#include "lib/base/char_props_data.inc"

}  // namespace

bool is_printable(char32_t c) {
  if (c < 0x7F) return c >= 0x20;
  auto it = std::upper_bound(std::begin(kNotPrintable), std::end(kNotPrintable), c,
                             [](char32_t v, const CodeRange& r) { return v < r.first; });
  return !(it != std::begin(kNotPrintable) && c <= std::prev(it)->last);
}

}  // namespace quarn::base
