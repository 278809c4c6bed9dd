#pragma once
// Splitting a browserslist query into clauses and recognising each clause's
// kind, the way browserslist 4 does it (first matching kind wins).
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::browsers {

enum class QueryKind : uint8_t {
  kLastMajorVersions,         // last 2 major versions
  kLastVersions,              // last 2 versions
  kLastElectronMajorVersions,
  kLastNodeMajorVersions,
  kLastBrowserMajorVersions,  // last 2 chrome major versions
  kLastElectronVersions,
  kLastNodeVersions,
  kLastBrowserVersions,       // last 2 chrome versions
  kUnreleasedVersions,
  kUnreleasedElectronVersions,
  kUnreleasedBrowserVersions,
  kLastYears,
  kSince,                     // since 2020, since 2020-05, since 2020-05-01
  kBaseline,
  kPopularity,                // > 0.5%
  kPopularityInMyStats,
  kPopularityInConfigStats,
  kPopularityInPlace,
  kCover,                     // cover 99%
  kCoverInPlace,              // cover 99% in US / in my stats
  kCoverConfig,
  kSupports,
  kElectronRange,
  kNodeRange,
  kBrowserRange,              // ie 6-8
  kElectronRay,
  kNodeRay,
  kBrowserRay,                // chrome >= 100
  kFirefoxEsr,
  kOperaMiniAll,
  kElectronVersion,
  kNodeVersion,
  kCurrentNode,
  kMaintainedNode,
  kPhantomJs19,
  kPhantomJs21,
  kBrowserVersion,            // chrome 100, safari tp
  kBrowserslistConfig,
  kExtends,
  kDefaults,
  kDead,
  kUnknown,
};

enum class Compose : uint8_t { kOr, kAnd };

struct Clause {
  std::string_view query;  // the trimmed clause text, "not " included
  bool negated = false;
  Compose compose = Compose::kOr;
  QueryKind kind = QueryKind::kUnknown;
  // Captured parts; which ones are set depends on the kind.
  std::string_view number;   // N of last N, popularity, coverage; year of since
  std::string_view browser;  // browser name as written
  std::string_view sign;     // >, >=, <, <=
  std::string_view from, to; // versions of a range; `from` alone for ray/version
  std::string_view month, day;
  std::string_view place;    // "my stats" / region of cover ... in
  std::string_view feature;  // caniuse feature of supports
  bool fully = false;        // "fully supports" rather than (partially) supports
};

// Appends the clauses of `queries` (each element one query text, as
// browserslist takes an array) to `out`. Queries that continue across an
// operator at their end are joined into `joined`, which must outlive `out`.
void parse_queries(std::span<const std::string_view> queries, std::vector<Clause>& out,
                   std::deque<std::string>& joined);

// Byte length of the JavaScript white space (\s) code point at s[i], or 0.
size_t js_space_at(std::string_view s, size_t i);

}  // namespace quarn::browsers
