#pragma once
// A browserslist-compatible query resolver over data built into the library
// (caniuse-lite's agents and global usage, browserslist's constants). Reads no
// file and no environment; the answers match browserslist 4 with the
// caniuse-lite version named in browser_data.cc.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/browsers/targets.h"

namespace quarn::browsers {

// One resolved browser, as browserslist prints it: "chrome" "109",
// "ios_saf" "18.5-18.7", "op_mini" "all".
struct BrowserVersion {
  std::string name, version;
  friend bool operator==(const BrowserVersion&, const BrowserVersion&) = default;
};

struct ResolveResult {
  // Sorted as browserslist sorts: by name, then version descending.
  std::vector<BrowserVersion> browsers;
  // Set when the query could not be resolved; the message reads like
  // browserslist's ("Unknown browser query `xyz`. ...").
  std::optional<std::string> error;

  bool ok() const { return !error; }
};

struct ResolveOptions {
  // The current time for `last N years`, in milliseconds since the Unix
  // epoch; unset reads the system clock.
  std::optional<double> now_ms;
};

ResolveResult resolve(std::string_view query);
// Several queries, as browserslist takes an array of them.
ResolveResult resolve(std::span<const std::string_view> queries, const ResolveOptions& options);

// The lowest version per family: android <- android; chrome <- chrome,
// and_chr; edge; firefox <- firefox, and_ff; ie; ios_saf; opera <- opera,
// op_mob; safari; samsung. Other names and unreadable versions are ignored; a
// range such as "15.2-15.3" counts by its first version.
Targets reduce_to_families(const std::vector<BrowserVersion>& browsers);

// reduce_to_families(resolve("defaults")), computed once per process.
const Targets& default_targets();

struct TargetsLookup {
  Targets targets;                   // empty when the queries did not resolve
  std::optional<std::string> error;  // the resolver's message
};

// The reduced targets of a list of queries, each distinct list resolved once
// per process (thread-safe); the clock is read at that first resolution.
TargetsLookup targets_for(std::span<const std::string> queries);

// Data versions built in.
std::string_view caniuse_lite_version();
std::string_view browserslist_version();

}  // namespace quarn::browsers
