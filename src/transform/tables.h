#pragma once
// The tables that the passes of one call share.
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/base/arena.h"
#include "src/transform/key_table.h"

namespace quarn::transform {

// Start offset of the function, arrow function, method value or class that owns some code.
using ComponentKey = uint32_t;
using SymbolId = uint32_t;

// The text lives in the call's arena.
struct StyleRecord {
  std::string_view css;
  bool global = false;
};

// Class name as written in a component's CSS -> generated class name: an array in the call's
// arena, names included, that nothing has to free; past a few names, with a hashed index.
class ClassNameMap {
 public:
  struct Entry {
    std::string_view local, generated;
  };

  ClassNameMap() = default;
  // Copies the pairs (locals distinct) into the arena.
  static ClassNameMap build(base::Arena& arena, const std::vector<Entry>& entries);

  // The generated name of `local`, or null.
  const std::string_view* find(std::string_view local) const;
  bool empty() const { return size_ == 0; }
  uint32_t size() const { return size_; }

 private:
  // Up to this many names a scan beats hashing the token.
  static constexpr uint32_t kScanned = 8;
  const Entry* entries_ = nullptr;
  // Entry numbers plus one (zero: free), by open addressing; null up to kScanned names.
  const uint32_t* slots_ = nullptr;
  uint32_t size_ = 0;
  uint32_t mask_ = 0;
};

// The style records of each component, components in the order first met and each one's
// records in the order added, and the class names its CSS compiled to. The records of all
// components share one array, chained per component, rather than an array each.
class ComponentStyleTable {
 public:
  static constexpr uint32_t kEnd = UINT32_MAX;
  struct Component {
    ComponentKey key;
    uint32_t first = kEnd, last = kEnd;
    // Set when the component's scoped CSS compiled.
    bool compiled = false;
    ClassNameMap names;
  };
  struct Record {
    StyleRecord record;
    uint32_t next = kEnd;
  };

  void add(ComponentKey key, const StyleRecord& record) {
    auto [at, inserted] = index_.try_emplace(key, uint32_t(components_.size()));
    if (inserted) {
      components_.emplace_back();
      components_.back().key = key;
    }
    Component& c = components_[at];
    uint32_t added = uint32_t(records_.size());
    records_.push_back({record});
    if (c.last == kEnd) {
      c.first = added;
    } else {
      records_[c.last].next = added;
    }
    c.last = added;
  }

  std::vector<Component>& components() { return components_; }
  const std::vector<Component>& components() const { return components_; }
  const Component* find(ComponentKey key) const {
    const uint32_t* at = index_.find(key);
    return at ? &components_[*at] : nullptr;
  }
  // Calls f(record) for each record of the component, in order.
  template <class F>
  void for_each_record(const Component& c, F&& f) const {
    for (uint32_t i = c.first; i != kEnd; i = records_[i].next) f(records_[i].record);
  }
  bool empty() const { return components_.empty(); }

 private:
  std::vector<Component> components_;
  std::vector<Record> records_;
  KeyIndex<ComponentKey> index_;
};

}  // namespace quarn::transform
