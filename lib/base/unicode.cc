/*
 * Binary searches over caller-supplied tables, which must be sorted ascending without overlaps,
 * because each probe discards the entries on one side.
 */
#include "lib/base/unicode.h"

namespace quarn::base {

bool in_ranges(const CodePointRange* table, uint32_t size, uint32_t cp) {
  uint32_t lo = 0, hi = size;
  while (lo < hi) {
    uint32_t mid = (lo + hi) / 2;
    if (cp < table[mid].first) {
      hi = mid;
    } else if (cp > table[mid].last) {
      lo = mid + 1;
    } else {
      return true;
    }
  }
  return false;
}

uint32_t map_code_point(const CodePointMapping* table, uint32_t size, uint32_t cp) {
  uint32_t lo = 0, hi = size;
  while (lo < hi) {
    uint32_t mid = (lo + hi) / 2;
    if (cp < table[mid].from) {
      hi = mid;
    } else if (cp > table[mid].from) {
      lo = mid + 1;
    } else {
      return table[mid].to;
    }
  }
  // A code point without an entry maps to itself, as everything does when size is 0.
  return cp;
}

}  // namespace quarn::base
