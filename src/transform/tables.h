#pragma once
// The tables that the passes of one call share.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lib/base/ordered_map.h"

namespace quarn::transform {

// Start offset of the function, arrow function, method value or class that owns some code.
using ComponentKey = uint32_t;
using SymbolId = uint32_t;

struct StyleRecord {
  std::string css;
  bool global = false;
};

using ComponentStyleTable = base::InsertionOrderedMap<ComponentKey, std::vector<StyleRecord>>;

struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Class name as written in a component's CSS -> generated class name.
using ClassNameMap = std::unordered_map<std::string, std::string, TextHash, std::equal_to<>>;

}  // namespace quarn::transform
