#pragma once
// Lowest browser version per family: what CSS lowering decisions are made against.
#include <compare>
#include <cstdint>
#include <optional>

namespace quarn::browsers {

struct Version {
  uint32_t major = 0, minor = 0, patch = 0;
  friend auto operator<=>(const Version&, const Version&) = default;
};

// A family without a version is not targeted at all.
struct Targets {
  std::optional<Version> android, chrome, edge, firefox, ie, ios_saf, opera, safari, samsung;

  bool empty() const {
    return !android && !chrome && !edge && !firefox && !ie && !ios_saf && !opera && !safari && !samsung;
  }
  friend bool operator==(const Targets&, const Targets&) = default;
};

}  // namespace quarn::browsers
