/*
 * Builds and searches the map from written to generated class names. Up to 8 entries are scanned
 * in order; a larger map gets an open-addressed index into the entries, and a null index tells the
 * lookup to scan.
 */
#include "src/transform/tables.h"

#include <algorithm>
#include <functional>

namespace quarn::transform {

ClassNameMap ClassNameMap::build(base::Arena& arena, const std::vector<Entry>& entries) {
  ClassNameMap map;
  if (entries.empty()) return map;
  Entry* stored = arena.allocate_array<Entry>(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) stored[i] = {arena.copy(entries[i].local), arena.copy(entries[i].generated)};
  map.entries_ = stored;
  map.size_ = static_cast<uint32_t>(entries.size());
  if (map.size_ <= kScanned) return map;
  // A power of two, so the mask can wrap probes, and at least twice the entry count: 9 entries
  // need 18 and get 32. The free slots end the probe for an absent name.
  uint32_t capacity = 16;
  while (capacity < 2 * map.size_) capacity *= 2;
  uint32_t* slots = arena.allocate_array<uint32_t>(capacity);
  std::fill(slots, slots + capacity, 0u);
  map.mask_ = capacity - 1;
  for (uint32_t e = 0; e < map.size_; ++e) {
    size_t i = std::hash<std::string_view>{}(stored[e].local) & map.mask_;
    while (slots[i] != 0) i = (i + 1) & map.mask_;
    slots[i] = e + 1;
  }
  map.slots_ = slots;
  return map;
}

const std::string_view* ClassNameMap::find(std::string_view local) const {
  if (!slots_) {
    for (uint32_t i = 0; i < size_; ++i) {
      if (entries_[i].local == local) return &entries_[i].generated;
    }
    return nullptr;
  }
  for (size_t i = std::hash<std::string_view>{}(local) & mask_;; i = (i + 1) & mask_) {
    uint32_t e = slots_[i];
    if (e == 0) return nullptr;
    if (entries_[e - 1].local == local) return &entries_[e - 1].generated;
  }
}

}  // namespace quarn::transform
