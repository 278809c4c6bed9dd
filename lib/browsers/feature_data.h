#pragma once
// The generated feature support table (see feature_data.cc).
#include <array>
#include <optional>
#include <string_view>

#include "lib/browsers/features.h"

namespace quarn::browsers::data {

// Family order of a row: android, chrome, edge, firefox, ie, ios_saf, opera,
// safari, samsung (the members of Targets).
inline constexpr size_t kFamilyCount = 9;
inline constexpr std::optional<Version> kNever = std::nullopt;

struct FeatureRow {
  Feature feature;
  std::string_view name;  // the enumerator's name
  std::array<std::optional<Version>, kFamilyCount> first_full_support;
};

extern const std::string_view kCompatDataVersion;
extern const FeatureRow kFeatureSupport[];

}  // namespace quarn::browsers::data
