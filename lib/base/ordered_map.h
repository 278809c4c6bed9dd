#pragma once
// A map that iterates in insertion order; assigning to a present key replaces
// its value and keeps its place. For tables whose order reaches the output.
#include <unordered_map>
#include <utility>
#include <vector>

namespace quarn::base {

template <class Key, class Value, class Hash = std::hash<Key>>
class InsertionOrderedMap {
 public:
  using Entry = std::pair<Key, Value>;

  // Returns the stored value.
  Value& insert_or_assign(const Key& key, Value value) {
    auto [it, inserted] = index_.try_emplace(key, entries_.size());
    if (inserted) {
      entries_.emplace_back(key, std::move(value));
      return entries_.back().second;
    }
    entries_[it->second].second = std::move(value);
    return entries_[it->second].second;
  }

  // The value for key, default-constructed at the end of the order when absent.
  Value& operator[](const Key& key) {
    auto [it, inserted] = index_.try_emplace(key, entries_.size());
    if (inserted) entries_.emplace_back(key, Value{});
    return entries_[it->second].second;
  }

  Value* find(const Key& key) {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
  }
  const Value* find(const Key& key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
  }
  bool contains(const Key& key) const { return index_.count(key) != 0; }

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  auto begin() { return entries_.begin(); }
  auto end() { return entries_.end(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  std::vector<Entry> entries_;
  std::unordered_map<Key, size_t, Hash> index_;
};

}  // namespace quarn::base
