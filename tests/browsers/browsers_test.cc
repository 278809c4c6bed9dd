/*
 * Checks the path from a browser query to a decision about a feature: resolve turns query text
 * into browser versions, reduce_to_families keeps the lowest version of each family as Targets,
 * and supported_by_all compares those Targets with a feature. targets_for must give the same
 * Targets as the first two steps, also when several threads call it. Results are flattened to text
 * so that the case tables can hold plain strings. The last tests cover the helpers that parse
 * numbers, build dates, clamp slice indexes and sort the way JavaScript does.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "lib/browsers/features.h"
#include "lib/browsers/js_compat.h"
#include "lib/browsers/resolve.h"

namespace quarn::browsers {
namespace {

// Writes the families that are set, in a fixed order and with all three version parts, so that
// Targets can be compared as text: chrome 109 becomes "chrome 109.0.0". Families that are not set
// leave no trace, and an empty Targets reads "(none)".
std::string describe(const Targets& t) {
  std::string out;
  auto add = [&](const char* name, const std::optional<Version>& v) {
    if (!v) return;
    out += (out.empty() ? "" : " ") + std::string(name) + " " + std::to_string(v->major) + "." +
           std::to_string(v->minor) + "." + std::to_string(v->patch);
  };
  add("android", t.android);
  add("chrome", t.chrome);
  add("edge", t.edge);
  add("firefox", t.firefox);
  add("ie", t.ie);
  add("ios_saf", t.ios_saf);
  add("opera", t.opera);
  add("safari", t.safari);
  add("samsung", t.samsung);
  return out.empty() ? "(none)" : out;
}

// Splits at the first space, so "op_mini all" becomes the name op_mini with version "all". An
// entry with no space, or with nothing after it as in "chrome ", gets an empty version.
std::vector<BrowserVersion> browsers(std::initializer_list<const char*> entries) {
  std::vector<BrowserVersion> out;
  for (const char* e : entries) {
    std::string s(e);
    size_t sp = s.find(' ');
    out.push_back({s.substr(0, sp), sp == std::string::npos ? "" : s.substr(sp + 1)});
  }
  return out;
}

TEST(DefaultTargets, MatchBrowserslistDefaults) {
  const Targets& t = default_targets();
  std::printf("reduced \"defaults\" (caniuse-lite %s, browserslist %s): %s\n", std::string(caniuse_lite_version()).c_str(),
              std::string(browserslist_version()).c_str(), describe(t).c_str());
  // These numbers follow the browser data whose versions are printed above, so a data update can
  // change them.
  EXPECT_EQ(describe(t),
            "android 159.0.0 chrome 109.0.0 edge 156.0.0 firefox 153.0.0 ios_saf 18.5.0 opera 80.0.0 "
            "safari 26.6.0 samsung 30.0.0");
  // The same address on a second call: the defaults are one shared object, not a new one per call.
  EXPECT_EQ(&t, &default_targets());
}

using Member = std::optional<Version> Targets::*;
// Pointers to members let a case name just the families it needs; the others stay unset. If a
// family is listed twice, the later version stays.
Targets targets(std::initializer_list<std::pair<Member, Version>> entries) {
  Targets t;
  for (const auto& [member, version] : entries) t.*member = version;
  return t;
}

struct ReduceCase {
  std::vector<BrowserVersion> input;
  const char* expected;
};

TEST(ReduceToFamilies, LowestVersionPerFamily) {
  // Several browser names can feed one family, and the lowest version wins: chrome 120, and_chr
  // 159 and chrome 109 give chrome 109.0.0. A range counts by its lower end, so 15.2-15.3 becomes
  // 15.2.0. An entry whose version cannot be read is left out and does not disturb the others, as
  // with safari TP beside safari 17.1.
  const ReduceCase cases[] = {
      {browsers({"chrome 120", "and_chr 159", "chrome 109"}), "chrome 109.0.0"},
      {browsers({"and_chr 159"}), "chrome 159.0.0"},
      {browsers({"firefox 162", "and_ff 140"}), "firefox 140.0.0"},
      {browsers({"opera 142", "op_mob 80"}), "opera 80.0.0"},
      {browsers({"ios_saf 16.0", "ios_saf 15.2-15.3"}), "ios_saf 15.2.0"},
      {browsers({"android 159", "android 4.4.3-4.4.4"}), "android 4.4.3"},
      // Numbers, not text: 15.10 is newer than 15.9.
      {browsers({"safari 15.9", "safari 15.10"}), "safari 15.9.0"},
      {browsers({"safari 16", "safari 15.6"}), "safari 15.6.0"},
      {browsers({"ie 11", "ie 5.5", "edge 18"}), "edge 18.0.0 ie 5.5.0"},
      {browsers({"samsung 4", "samsung 5.0-5.4"}), "samsung 4.0.0"},
      // Names outside the families, and versions that are not numbers.
      {browsers({"op_mini all", "kaios 2.5", "and_uc 15.5", "and_qq 14.9", "baidu 13.52", "bb 10", "ie_mob 11"}), "(none)"},
      {browsers({"safari TP", "safari 17.1"}), "safari 17.1.0"},
      {browsers({"chrome ", "chrome x", "chrome 1..2", "chrome 1.2.3.4", "Chrome 10"}), "(none)"},
      {{}, "(none)"},
  };
  for (const auto& c : cases) {
    std::string input;
    for (const auto& b : c.input) input += b.name + " " + b.version + ", ";
    EXPECT_EQ(describe(reduce_to_families(c.input)), c.expected) << input;
  }
}

TEST(SupportedByAll, ComparesEveryTargetedFamily) {
  Targets none;
  // With no family set there is nothing that could lack the feature, so the answer is true.
  for (int f = 0; f < static_cast<int>(Feature::kCount); ++f) EXPECT_TRUE(supported_by_all(none, static_cast<Feature>(f)));
  // kCount is the end marker, not a feature, and is refused even for empty targets.
  EXPECT_FALSE(supported_by_all(none, Feature::kCount));

  struct Case {
    Targets targets;
    Feature feature;
    bool expected;
  };
  // Many cases sit on either side of the first supporting version: nesting passes at chrome 120
  // and fails at 119.9.9, passes at safari 17.2 and fails at 17.1.5. One family that falls short
  // is enough to fail, as safari 17.1 does beside chrome 130. A feature can also be missing from a
  // family at any version tried, as kLangSelectorList is for chrome 200.
  const Case cases[] = {
      {targets({{&Targets::chrome, Version{120}}}), Feature::kCssNesting, true},
      {targets({{&Targets::chrome, Version{119, 9, 9}}}), Feature::kCssNesting, false},
      {targets({{&Targets::safari, Version{17, 2}}}), Feature::kCssNesting, true},
      {targets({{&Targets::safari, Version{17, 1, 5}}}), Feature::kCssNesting, false},
      {targets({{&Targets::chrome, Version{130}}, {&Targets::safari, Version{17, 1}}}), Feature::kCssNesting, false},
      {targets({{&Targets::ie, Version{11}}}), Feature::kMediaRangeSyntax, false},
      {targets({{&Targets::firefox, Version{102}}}), Feature::kMediaRangeSyntax, true},
      {targets({{&Targets::firefox, Version{101}}}), Feature::kMediaRangeSyntax, false},  // only the one-sided form before
      {targets({{&Targets::ios_saf, Version{16, 4}}}), Feature::kMediaRangeSyntax, true},
      {targets({{&Targets::chrome, Version{88}}}), Feature::kIsSelector, true},
      {targets({{&Targets::safari, Version{13, 1}}}), Feature::kClampFunction, true},
      {targets({{&Targets::ios_saf, Version{13, 3}}}), Feature::kClampFunction, false},
      {targets({{&Targets::chrome, Version{200}}}), Feature::kLangSelectorList, false},
      {targets({{&Targets::safari, Version{9}}}), Feature::kLangSelectorList, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(supported_by_all(c.targets, c.feature), c.expected)
        << describe(c.targets) << " feature " << static_cast<int>(c.feature);
  }
  // The loop asserts that each feature has a name; the list of features the defaults lack is
  // printed for information and not compared.
  std::string lowered;
  for (int f = 0; f < static_cast<int>(Feature::kCount); ++f) {
    auto feature = static_cast<Feature>(f);
    EXPECT_FALSE(feature_name(feature).empty()) << f;
    if (!supported_by_all(default_targets(), feature)) lowered += " " + std::string(feature_name(feature));
  }
  std::printf("not supported by every \"defaults\" target:%s\n", lowered.c_str());
  EXPECT_EQ(feature_name(Feature::kCssNesting), "kCssNesting");
  EXPECT_EQ(feature_name(Feature::kCount), "");
  // The defaults still include Chrome 109 and Opera Mobile 80.
  EXPECT_FALSE(supported_by_all(default_targets(), Feature::kCssNesting));
  EXPECT_FALSE(supported_by_all(default_targets(), Feature::kMediaRangeSyntax));
  EXPECT_TRUE(supported_by_all(default_targets(), Feature::kHexAlphaColors));
}

struct QueryCase {
  const char* query;
  const char* expected;  // "name version" comma-joined, or "!" and the error
};

// Joins the browsers in the order resolve returns them, so the tables check order as well as
// content. An error becomes "!" and its message, which keeps a failed query apart from a valid one
// that selects nothing and gives "".
std::string run(std::string_view query) {
  ResolveResult r = resolve(query);
  if (!r.ok()) return "!" + *r.error;
  std::string out;
  for (const auto& b : r.browsers) out += (out.empty() ? "" : ",") + b.name + " " + b.version;
  return out;
}

TEST(Resolve, SmallQueries) {
  // Order and duplicates matter here: "samsung 4, ie 9 or ie 9" gives "ie 9,samsung 4", and "ie
  // 6-8" lists the newest first. A version inside a joined range selects the whole range, so ios
  // 15.2 and ios_saf 15.3 both give 15.2-15.3. For chrome 118-121, "supports css-nesting" keeps
  // all four versions, while "fully supports" drops 118 and 119.
  const QueryCase cases[] = {
      {"Firefox ESR", "firefox 153"},
      {"firefox esr, fx esr", "firefox 153"},
      {"ios 15.2", "ios_saf 15.2-15.3"},
      {"IOS_SAF 15.3", "ios_saf 15.2-15.3"},
      {"op_mini all", "op_mini all"},
      {"and_chr 1", "and_chr 159"},
      {"chrome 100.0", "chrome 100"},
      {"Explorer 11, ie 10", "ie 11,ie 10"},
      {"ie 6-8", "ie 8,ie 7,ie 6"},
      {"ie >= 10 and ie <= 11", "ie 11,ie 10"},
      {"ie 11, not ie 11", ""},
      {"phantomjs 2.1", "safari 6"},
      {"unreleased electron versions", ""},
      {"", ""},
      {"samsung 4, ie 9 or ie 9", "ie 9,samsung 4"},
      {"fully supports css-nesting and ie > 0", ""},
      {"supports css-nesting and chrome 118-121", "chrome 121,chrome 120,chrome 119,chrome 118"},
      {"fully supports css-nesting and chrome 118-121", "chrome 121,chrome 120"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.query), c.expected) << c.query;
}

TEST(Resolve, ErrorsReadLikeBrowserslist) {
  // Names and query parts are quoted as typed, so Chrome 1000 keeps its capital in the message.
  // One bad part fails the whole list: "defaults, not xyz" reports just `not xyz`. The empty part
  // in "defaults,," is an error, although a wholly empty query is not.
  const QueryCase cases[] = {
      {"xyz", "!Unknown browser query `xyz`. Maybe you are using old Browserslist or made typo in query."},
      {"defaults, not xyz", "!Unknown browser query `not xyz`. Maybe you are using old Browserslist or made typo in query."},
      {"defaults,,", "!Unknown browser query ``. Maybe you are using old Browserslist or made typo in query."},
      {"chrome", "!Specify versions in Browserslist query for browser chrome"},
      {"not dead", "!Write any browsers query (for instance, `defaults`) before `not dead`"},
      {"chrome 100.1", "!Unknown version 100.1 of chrome"},
      {"Chrome 1000", "!Unknown version 1000 of Chrome"},
      {"foo >= 10", "!Unknown browser foo"},
      {"last 2 foo versions", "!Unknown browser foo"},
      {"chrome >= esr", "!Unknown version esr of chrome"},
      {"> 5% in my stats", "!Custom usage statistics was not provided"},
      {"cover 50% in my stats", "!Custom usage statistics was not provided"},
      {"> 5% in US", "!Unsupported browser query `> 5% in US`: regional usage data is not built in."},
      {"cover 50% in my", "!Unsupported browser query `cover 50% in my`: regional usage data is not built in."},
      {"baseline widely available", "!Unsupported browser query `baseline widely available`: Baseline data is not built in."},
      {"supports no-such-feature", "!Unknown feature name `no-such-feature`."},
      {"extends my-config", "!Unsupported browser query `extends my-config`: a shared configuration is not loaded "
                            "here; load it in JavaScript (browserslist.loadConfig) and pass the queries it holds."},
      // Not browsers: they select nothing and fail nothing.
      {"maintained node versions", ""},
      {"electron 30", ""},
      {"node 99", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.query), c.expected) << c.query;
  // Node and Electron parts add no browsers to a mixed list and do not make it fail.
  EXPECT_EQ(run("defaults, node 20, last 2 electron versions"), run("defaults"));
}

TEST(Resolve, LastYearsCountFromTheGivenDate) {
  // One year before 2020-06-10: what was released since then.
  quarn::browsers::ResolveOptions options;
  // Midnight UTC on 2020-06-10. Fixing the clock keeps the result independent of the day the test
  // runs.
  options.now_ms = 1591747200000.0;
  std::string_view one_year[] = {"last 1 year"};
  auto r = quarn::browsers::resolve(one_year, options);
  ASSERT_TRUE(r.ok()) << *r.error;
  auto has = [&](std::string_view name, std::string_view version) {
    for (const auto& b : r.browsers) {
      if (b.name == name && b.version == version) return true;
    }
    return false;
  };
  EXPECT_TRUE(has("chrome", "83"));   // May 2020
  EXPECT_TRUE(has("chrome", "76"));   // July 2019
  EXPECT_FALSE(has("chrome", "75"));  // 2019-06-04, before the year
}

TEST(Resolve, TargetsForResolvesOncePerListOnAnyThread) {
  const std::vector<std::string> older = {"safari 13", "chrome 80"};
  const std::vector<std::string> broken = {"defaults", "chrome 1000"};
  // Both vectors get their full size before the threads start, and each thread writes its own
  // index, so no lock is needed; the results are read after the joins.
  std::vector<quarn::browsers::TargetsLookup> seen(8), failed(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&, i] {
      seen[i] = quarn::browsers::targets_for(older);
      failed[i] = quarn::browsers::targets_for(broken);
    });
  }
  for (auto& t : threads) t.join();
  std::string_view both[] = {"safari 13", "chrome 80"};
  // The same list taken through resolve and reduce_to_families directly, as the value that each
  // thread's lookup must match.
  const auto expected = quarn::browsers::reduce_to_families(quarn::browsers::resolve(both, {}).browsers);
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_FALSE(seen[i].error);
    EXPECT_EQ(seen[i].targets, expected);
    // An ASSERT, because the next line dereferences the error. The valid "defaults" in the broken
    // list does not count: one bad entry leaves the targets empty.
    ASSERT_TRUE(failed[i].error);
    EXPECT_EQ(*failed[i].error, "Unknown version 1000 of chrome");
    EXPECT_TRUE(failed[i].targets.empty());
  }
}

TEST(Resolve, HostileInputsEndQuickly) {
  // 50,001 parts that name just two versions, to exercise a long list and the removal of
  // duplicates.
  std::string many;
  for (int i = 0; i < 50000; ++i) many += "chrome 100, ";
  many += "chrome 101";
  std::string popular;
  for (int i = 0; i < 5000; ++i) popular += "> 0%, ";
  popular += "> 0%";
  // One MiB of spaces, tried alone and around the operators, where matching that backtracks over
  // blanks would become very slow.
  const std::string spaces(1 << 20, ' ');
  // The string with a NUL inside passes its length, 11, or it would end after "chrome". Two
  // literals are split in the middle because a \x escape takes all hex digits that follow: the d
  // of "dead" and the "9" would otherwise join the escape before them.
  const std::vector<std::string> inputs = {
      many,
      popular,
      spaces,
      spaces + "and" + spaces + "chrome 100",
      "chrome 100" + spaces + "or" + spaces + "op_mini" + spaces + "all",
      "\xff\xfe\xfd chrome 100",
      std::string("chrome\0 100", 11),
      "chrome \xe2\x80\xa8 100",
      "not\xc2\xa0" "dead",
      "last 99999999999999999999999999999999999999999999 versions",
      "last 99999999999999999999999999999999999999999999 major versions",
      "since 99999999999999999999999999999-99999999999999999-9999999999999",
      "chrome >= 999999999999999999999999999999999999999999999999999999999999.5",
      "> 99999999999999999999999999999999999999999999999999999999999999999%",
      "phantomjs 1\xf0\x9f\x98\x80" "9",
      std::string(200000, ',') + "x",
  };
  for (const auto& input : inputs) {
    auto start = std::chrono::steady_clock::now();
    ResolveResult r = resolve(input);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // Shown, not asserted: timings on shared machines are noise; a hang hits the test's timeout.
    if (ms > 100) std::printf("  slow hostile query (%lld ms): %s\n", static_cast<long long>(ms), input.substr(0, 40).c_str());
    // Accepting and refusing are both fine, but a refusal must carry a message.
    EXPECT_TRUE(r.ok() || !r.error->empty());
  }
  EXPECT_EQ(run(many), "chrome 101,chrome 100");

  // Random soup of query words, operators and bytes: never a crash.
  const char* words[] = {"last", "2", "versions", "major", "chrome", ">=", "<", "%", "0.5", ",", " and ", " or ", "not ",
                         "cover", "since", "2020-01", "-", "ios", "15.2", "tp", "esr", "firefox", "dead", "defaults",
                         "\xe3\x80\x80", "\xc3", ".", "op_mini all", "unreleased", "in", "my stats", "alt-as"};
  // The fixed seed produces the same queries on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (int i = 0; i < 3000; ++i) {
    std::string q;
    int n = static_cast<int>(rng() % 8);
    for (int k = 0; k < n; ++k) {
      // About one piece in ten is a random single byte, the others come from the word list. The
      // space after a piece is added half the time, so words also run into each other.
      q += rng() % 10 == 0 ? std::string(1, static_cast<char>(rng() % 256)) : words[rng() % std::size(words)];
      if (rng() % 2) q += ' ';
    }
    ResolveResult r = resolve(q);
    EXPECT_TRUE(r.ok() || !r.error->empty()) << q;
  }
}

TEST(JsCompat, NumbersAndDatesAsJavaScriptReadsThem) {
  struct FloatCase {
    const char* text;
    double expected;
  };
  // The longest numeric prefix counts and the rest is ignored: "4.4.3-4.4.4" stops at the second
  // point and gives 4.4, and "1e3x" gives 1000. Leading blanks are skipped. Text with no digits
  // before anything else, such as "e5", gives NaN.
  const FloatCase floats[] = {{"4.4.3-4.4.4", 4.4}, {".5", 0.5}, {"5.", 5}, {"1e3x", 1000}, {"15.2-15.3", 15.2},
                              {"100", 100},         {"0.1", 0.1}, {"-2.5", -2.5}, {"  7", 7}};
  for (const auto& c : floats) EXPECT_EQ(js::parse_float(c.text), c.expected) << c.text;
  for (const char* nan : {"TP", "all", "", ".", "-", "e5"}) EXPECT_TRUE(std::isnan(js::parse_float(nan))) << nan;

  EXPECT_EQ(js::parse_int("4"), 4);
  EXPECT_EQ(js::parse_int("0x1f"), 31);
  EXPECT_TRUE(std::isnan(js::parse_int("TP")));

  struct DateCase {
    double year, month, day, expected;
  };
  // Months count from 0, so month 12 of 2024 is January 2025 and month -1 is December 2023. Day 0
  // is the day before the first, here 2023-12-31. Years 0 to 99 have 1900 added, so year 0 means
  // 1900, while -1 is taken as it is.
  const DateCase dates[] = {
      {2024, 0, 1, 1704067200000.0},   {99, 0, 1, 915148800000.0},       // two-digit years are 19xx
      {2024, 12, 1, 1735689600000.0},  {2024, -1, 1, 1701388800000.0},   // months carry into years
      {2024, 0, 0, 1703980800000.0},   {0, 0, 1, -2208988800000.0},     {-1, 0, 1, -62198755200000.0},
      {275760, 8, 13, 8.64e15},
  };
  for (const auto& c : dates) EXPECT_EQ(js::date_utc(c.year, c.month, c.day), c.expected) << c.year << "-" << c.month;
  // 8.64e15 ms, reached on 13 September 275760, is the last time a JavaScript Date can hold; one
  // day more gives NaN.
  EXPECT_TRUE(std::isnan(js::date_utc(275760, 8, 14)));
  EXPECT_TRUE(std::isnan(js::date_utc(1e6, 0, 1)));
  EXPECT_TRUE(std::isnan(js::date_utc(1e30, 0, 1)));

  // Negative starts count from the end, 5 - 2 = 3, and stop at 0. NaN gives 0, and a start past
  // the end gives the length.
  EXPECT_EQ(js::slice_start(-2, 5), 3u);
  EXPECT_EQ(js::slice_start(-0.0, 5), 0u);
  EXPECT_EQ(js::slice_start(-1e20, 5), 0u);
  EXPECT_EQ(js::slice_start(std::nan(""), 5), 0u);
  EXPECT_EQ(js::slice_start(9, 5), 5u);
}

TEST(JsCompat, SortIsStableForConsistentComparators) {
  std::mt19937 rng(3);
  for (int n : {0, 1, 2, 5, 63, 64, 65, 200, 1000, 5000}) {
    std::vector<std::pair<int, int>> items;
    // Keys take just 17 values, so the larger inputs are full of ties. The second member is the
    // starting position, so comparing whole pairs shows when tied items have changed places.
    for (int i = 0; i < n; ++i) items.push_back({static_cast<int>(rng() % 17), i});
    auto expected = items;
    std::stable_sort(expected.begin(), expected.end(), [](auto a, auto b) { return a.first < b.first; });
    // The comparator returns a negative, zero or positive number as in JavaScript, not the bool
    // that std::stable_sort takes.
    js::sort(items, [](auto a, auto b) { return a.first - b.first; });
    EXPECT_EQ(items, expected) << n;
  }
}

}  // namespace
}  // namespace quarn::browsers
