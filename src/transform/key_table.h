#pragma once
// Tables keyed by 32-bit component keys and symbol ids (or a pair of them), for the records of
// one call. One flat array per table instead of a heap node per entry: a call with tens of
// thousands of components then neither misses the cache at every lookup nor frees every entry
// on its own when it ends. Nothing printed depends on a table's layout: maps iterate in
// insertion order.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace quarn::transform {

// Key -> a 32-bit number, by linear probing in a power-of-two array kept at most half full.
template <class Key>
class KeyIndex {
 public:
  // The number stored for `key`, or null.
  const uint32_t* find(Key key) const {
    if (size_ == 0) return nullptr;
    for (size_t i = slot_of(key);; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (s.value == kEmpty) return nullptr;
      if (s.key == key) return &s.value;
    }
  }

  // Stores `value` for an absent key: {value, true}; for a present one {its number, false}.
  std::pair<uint32_t, bool> try_emplace(Key key, uint32_t value) {
    if ((size_ + 1) * 2 > slots_.size()) grow();
    for (size_t i = slot_of(key);; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (s.value == kEmpty) {
        s.key = key;
        s.value = value;
        ++size_;
        return {value, true};
      }
      if (s.key == key) return {s.value, false};
    }
  }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  // Numbers are positions in a vector, far below this.
  static constexpr uint32_t kEmpty = UINT32_MAX;
  struct Slot {
    Key key;
    uint32_t value;
  };

  // Multiplicative hashing, top bits: offsets that grow in even steps spread over the array.
  size_t slot_of(Key key) const { return size_t((uint64_t(key) * 0x9E3779B97F4A7C15ull) >> shift_); }

  void grow() {
    std::vector<Slot> old = std::move(slots_);
    size_t capacity = old.empty() ? 16 : old.size() * 2;
    slots_.assign(capacity, Slot{Key{}, kEmpty});
    mask_ = capacity - 1;
    shift_ = 64;
    for (size_t c = capacity; c > 1; c >>= 1) --shift_;
    for (const Slot& s : old) {
      if (s.value == kEmpty) continue;
      size_t i = slot_of(s.key);
      while (slots_[i].value != kEmpty) i = (i + 1) & mask_;
      slots_[i] = s;
    }
  }

  std::vector<Slot> slots_;
  size_t size_ = 0;
  size_t mask_ = 0;
  unsigned shift_ = 64;
};

// Set of keys.
template <class Key>
class KeySet {
 public:
  // Whether the key was absent.
  bool insert(Key key) { return index_.try_emplace(key, 0).second; }
  bool contains(Key key) const { return index_.find(key) != nullptr; }
  bool empty() const { return index_.empty(); }

 private:
  KeyIndex<Key> index_;
};

// Key -> value, iterated in insertion order; assigning to a present key keeps its place.
template <class Key, class Value>
class KeyMap {
 public:
  using Entry = std::pair<Key, Value>;

  Value& insert_or_assign(Key key, Value value) {
    auto [at, inserted] = index_.try_emplace(key, uint32_t(entries_.size()));
    if (inserted) return entries_.emplace_back(key, std::move(value)).second;
    return entries_[at].second = std::move(value);
  }
  // The stored value, or `value` stored at the end of the order when the key is absent.
  Value& try_emplace(Key key, Value value) {
    auto [at, inserted] = index_.try_emplace(key, uint32_t(entries_.size()));
    if (inserted) return entries_.emplace_back(key, std::move(value)).second;
    return entries_[at].second;
  }

  Value* find(Key key) {
    const uint32_t* at = index_.find(key);
    return at ? &entries_[*at].second : nullptr;
  }
  const Value* find(Key key) const {
    const uint32_t* at = index_.find(key);
    return at ? &entries_[*at].second : nullptr;
  }

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  auto begin() { return entries_.begin(); }
  auto end() { return entries_.end(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  std::vector<Entry> entries_;
  KeyIndex<Key> index_;
};

}  // namespace quarn::transform
