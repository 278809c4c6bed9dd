#pragma once
// Browser data carried over from caniuse-lite and browserslist by
// tools/gen-browsers/generate.js (see browser_data.cc). Internal to the resolver.
#include <cstdint>
#include <span>
#include <string_view>

namespace quarn::browsers::data {

// A caniuse agent: its versions are kVersions[first, first + count), oldest
// first; the first `released` of them are released; its release dates are
// kReleaseDates[date_first, date_first + date_count).
struct Agent {
  std::string_view name;
  uint16_t first, count, released;
  uint16_t date_first, date_count;
};

inline constexpr int64_t kNoDate = -1;
struct ReleaseDate {
  uint16_t version;  // index within the agent
  int64_t seconds;   // kNoDate when caniuse has none
};

struct UsageShare {
  uint16_t agent, version;
  double percent;
};

struct NameAlias {
  std::string_view alias, name;
};

struct VersionAlias {
  uint16_t agent;
  std::string_view alias;
  uint16_t version;
};

extern const std::string_view kCaniuseLiteVersion;
extern const std::string_view kBrowserslistVersion;
extern const std::string_view kFirefoxEsrVersion;
extern const std::string_view kAndroidEvergreenFirst;
extern const int kOpMobBlinkFirst;
extern const std::span<const std::string_view> kDeadQueries;
extern const std::span<const std::string_view> kDefaultQueries;
extern const std::span<const std::string_view> kVersions;
extern const std::span<const Agent> kAgents;
extern const std::span<const ReleaseDate> kReleaseDates;
extern const std::span<const UsageShare> kGlobalUsage;
extern const std::span<const NameAlias> kNameAliases;
extern const std::span<const VersionAlias> kVersionAliases;

}  // namespace quarn::browsers::data
