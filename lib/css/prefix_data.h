#pragma once
// Which versions of each browser family read a property, a value keyword or a
// pseudo-class/-element only with a vendor prefix (generated: prefix_data.cc).
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "lib/browsers/targets.h"

namespace quarn::css::prefix_data {

enum Prefix : uint8_t { kWebkit = 1, kMoz = 2, kMs = 4, kO = 8 };

// The prefixes in the order of the spellings below and of the copies printed.
constexpr Prefix kOrder[] = {kWebkit, kMoz, kMs, kO};
constexpr browsers::Version kLatest{0xffffffff, 0, 0};

// A family's versions in [from, to] need `prefix` (to kLatest: and every later one).
struct Range {
  std::optional<browsers::Version> browsers::Targets::*family;
  Prefix prefix;
  browsers::Version from, to;
};

// The standard name (for a value keyword also the property it belongs to, empty for the
// sizing properties), its prefixed spellings (webkit, moz, ms, o; empty where never used),
// its ranges kRanges[first, first + count) and those for a value with var().
struct Entry {
  std::string_view name;
  std::string_view property;
  std::array<std::string_view, 4> spelled;
  uint32_t first, count;
  uint32_t var_first, var_count;
};

extern const Range kRanges[];
extern const Entry kProperties[];
extern const uint32_t kPropertiesCount;
extern const Entry kValues[];
extern const uint32_t kValuesCount;
extern const Entry kPseudos[];
extern const uint32_t kPseudosCount;
// Other prefixed names of a property or keyword (2009 flexbox, IE 10): each entry one spelling.
extern const Entry kLegacy[];
extern const uint32_t kLegacyCount;
extern const Entry kLegacyValues[];
extern const uint32_t kLegacyValuesCount;

}  // namespace quarn::css::prefix_data
