#include "src/transform/tables.h"

#include <algorithm>

namespace quarn::transform {

ClassNameMap ClassNameMap::build(base::Arena& arena, std::vector<Entry>& entries) {
  ClassNameMap map;
  if (entries.empty()) return map;
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.local < b.local; });
  Entry* stored = arena.allocate_array<Entry>(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) stored[i] = {arena.copy(entries[i].local), arena.copy(entries[i].generated)};
  map.entries_ = stored;
  map.size_ = static_cast<uint32_t>(entries.size());
  return map;
}

const std::string_view* ClassNameMap::find(std::string_view local) const {
  // A component's CSS names a few classes: a scan of them beats halving.
  constexpr uint32_t kScanned = 8;
  if (size_ <= kScanned) {
    for (uint32_t i = 0; i < size_; ++i) {
      if (entries_[i].local == local) return &entries_[i].generated;
    }
    return nullptr;
  }
  const Entry* end = entries_ + size_;
  const Entry* at = std::lower_bound(entries_, end, local, [](const Entry& e, std::string_view s) { return e.local < s; });
  return at != end && at->local == local ? &at->generated : nullptr;
}

}  // namespace quarn::transform
