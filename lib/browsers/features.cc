/*
 * Answers support questions by comparing each targeted browser version with the first fully
 * supporting version in the feature's row of the table. Both queries lay the optional targets out
 * as an array so that one index selects the target and its table column. A value at or beyond
 * kCount gives false or an empty name, and the table is not read.
 */
#include "lib/browsers/features.h"

#include "lib/browsers/feature_data.h"

namespace quarn::browsers {

bool supported_by_all(const Targets& targets, Feature feature) {
  const auto index = static_cast<size_t>(feature);
  if (index >= static_cast<size_t>(Feature::kCount)) return false;
  const data::FeatureRow& row = data::kFeatureSupport[index];
  // The order here must equal the column order of first_full_support, or a version is compared
  // with another browser's.
  const std::optional<Version>* family[data::kFamilyCount] = {
      &targets.android, &targets.chrome, &targets.edge,   &targets.firefox, &targets.ie,
      &targets.ios_saf, &targets.opera,  &targets.safari, &targets.samsung,
  };
  for (size_t f = 0; f < data::kFamilyCount; ++f) {
    const std::optional<Version>& target = *family[f];
    if (!target) continue;
    const std::optional<Version>& first = row.first_full_support[f];
    // An empty entry counts as unsupported. Only a strictly lower target fails, so the first
    // supporting version itself passes.
    if (!first || *target < *first) return false;
  }
  return true;
}

bool supported_by_some_without(const Targets& targets, Feature feature, Feature lacking) {
  const auto a = static_cast<size_t>(feature), b = static_cast<size_t>(lacking);
  if (a >= static_cast<size_t>(Feature::kCount) || b >= static_cast<size_t>(Feature::kCount)) return false;
  const std::optional<Version>* family[data::kFamilyCount] = {
      &targets.android, &targets.chrome, &targets.edge,   &targets.firefox, &targets.ie,
      &targets.ios_saf, &targets.opera,  &targets.safari, &targets.samsung,
  };
  auto supports = [&](size_t row, size_t f) {
    const std::optional<Version>& first = data::kFeatureSupport[row].first_full_support[f];
    // Dereferences the target unchecked, so the loop below tests that it is set first.
    return first && !(**family[f] < *first);
  };
  for (size_t f = 0; f < data::kFamilyCount; ++f) {
    if (*family[f] && supports(a, f) && !supports(b, f)) return true;
  }
  return false;
}

std::string_view feature_name(Feature feature) {
  const auto index = static_cast<size_t>(feature);
  if (index >= static_cast<size_t>(Feature::kCount)) return {};
  return data::kFeatureSupport[index].name;
}

}  // namespace quarn::browsers
