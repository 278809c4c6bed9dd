// The resolver follows browserslist 4's own evaluation step by step (query
// kinds in its order, its number parsing, its sort), because the point is to
// give the very same list for the same query.
#include "lib/browsers/resolve.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <deque>
#include <limits>
#include <mutex>
#include <unordered_map>

#include "lib/browsers/browser_data.h"
#include "lib/browsers/caniuse_features.h"
#include "lib/browsers/js_compat.h"
#include "lib/browsers/query.h"

namespace quarn::browsers {

namespace {

using Id = uint16_t;  // index into data::kVersions: one agent's one version
// Negative, so it can't be mistaken for an index into `data::kAgents`. Code that indexes with an
// agent number must rule this value out first.
constexpr int kNoAgent = -1;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Per version, the numbers browserslist derives from its text.
struct Tables {
  // Eight bits hold the agent index, so the agent table may have at most 256 entries. All five
  // vectors here are indexed by `Id` and have one slot per entry of `data::kVersions`.
  std::vector<uint8_t> agent_of;
  // For a joined range this is the lower end and `latest_float_of` the upper: "15.2-15.3" gives
  // 15.2 here and 15.3 there. Text that doesn't start with a number, such as "TP", gives NaN,
  // which fails every ordered comparison and so drops out of range and ray queries.
  std::vector<double> float_of;         // parseFloat(v)
  std::vector<double> latest_float_of;  // parseFloat(v.split('-')[1] || v)
  std::vector<double> major_of;         // parseInt(v.split('.')[0])
  std::vector<std::array<double, 3>> semver_of;  // sort key of the range's first version
};

// Built on the first call and kept for the life of the process. Initialisation of a function-local
// static is thread-safe, so concurrent first callers wait for one build and afterwards read the
// vectors without a lock.
const Tables& tables() {
  static const Tables t = [] {
    Tables t;
    size_t n = data::kVersions.size();
    t.agent_of.resize(n);
    t.float_of.resize(n);
    t.latest_float_of.resize(n);
    t.major_of.resize(n);
    t.semver_of.resize(n);
    // Each agent owns one contiguous block of ids, `first` to `first + count - 1`. Throughout the
    // resolver an offset within an agent becomes an `Id` by adding `first`.
    for (size_t a = 0; a < data::kAgents.size(); ++a) {
      const data::Agent& agent = data::kAgents[a];
      for (size_t k = 0; k < agent.count; ++k) t.agent_of[agent.first + k] = static_cast<uint8_t>(a);
    }
    for (size_t id = 0; id < n; ++id) {
      std::string_view v = data::kVersions[id];
      t.float_of[id] = js::parse_float(v);
      size_t dash = v.find('-');
      // Mirrors `split('-')[1] || v`: `second` stays empty when there is no dash, and the whole
      // text is then parsed instead. The second search for a dash cuts off a third piece, which
      // the JavaScript split would also leave out.
      std::string_view second = dash == std::string_view::npos ? std::string_view() : v.substr(dash + 1);
      second = second.substr(0, second.find('-'));
      t.latest_float_of[id] = js::parse_float(second.empty() ? v : second);
      t.major_of[id] = js::parse_int(v.substr(0, v.find('.')));
      std::string_view first = v.substr(0, dash);
      std::array<std::string_view, 3> parts{};
      size_t count = 0, start = 0;
      // Takes up to three dot-separated pieces of the range's first version. Pieces that are
      // absent stay empty and count as 0 below, so "15.2-15.3" gets the sort key {15, 2, 0}.
      while (count < 3) {
        size_t dot = first.find('.', start);
        parts[count++] = first.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
      }
      t.semver_of[id] = {js::parse_int(parts[0]), js::parse_int(parts[1].empty() ? "0" : parts[1]),
                         js::parse_int(parts[2].empty() ? "0" : parts[2])};
    }
    return t;
  }();
  return t;
}

std::span<const std::string_view> versions_of(const data::Agent& a) { return data::kVersions.subspan(a.first, a.count); }

// Changes ASCII letters only and ignores the locale, so the bytes of UTF-8 text pass through
// untouched.
std::string lowercase(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// byName of browserslist: case-insensitive, aliases ("fx", "ios", ...) applied.
int agent_by_name(std::string_view name) {
  // The alias table and the agent names are both compared with the lowercased text, so their
  // entries must be lowercase to match. One alias is applied at most; its result is looked up as
  // an agent name and isn't expanded again.
  std::string lower = lowercase(name);
  for (const data::NameAlias& alias : data::kNameAliases) {
    if (alias.alias == lower) {
      lower = std::string(alias.name);
      break;
    }
  }
  for (size_t a = 0; a < data::kAgents.size(); ++a) {
    if (data::kAgents[a].name == lower) return static_cast<int>(a);
  }
  return kNoAgent;
}

// An exact, case-sensitive match within the block of one agent. `agent` must be a valid index,
// which callers ensure by checking the name first.
std::optional<Id> find_version(int agent, std::string_view version) {
  const data::Agent& a = data::kAgents[agent];
  for (size_t k = 0; k < a.count; ++k) {
    if (data::kVersions[a.first + k] == version) return static_cast<Id>(a.first + k);
  }
  return std::nullopt;
}

// `va.version` is an offset within the agent's block, not an `Id`, so `first` has to be added.
std::optional<Id> version_alias(int agent, std::string_view alias) {
  for (const data::VersionAlias& va : data::kVersionAliases) {
    if (va.agent == agent && va.alias == alias) return static_cast<Id>(data::kAgents[agent].first + va.version);
  }
  return std::nullopt;
}

// normalizeVersion: the version itself, its joined range, or the only
// version of a single-version agent.
std::optional<Id> normalize_version(int agent, std::string_view version) {
  // The order matters: an exact version wins over an alias, and the single-version fallback comes
  // last because it accepts any text at all.
  if (auto id = find_version(agent, version)) return id;
  if (auto id = version_alias(agent, version)) return id;
  const data::Agent& a = data::kAgents[agent];
  if (a.count == 1) return static_cast<Id>(a.first);
  return std::nullopt;
}

// The browserslist sort comparator (name, then version descending).
int compare_entries(Id x, Id y) {
  const Tables& t = tables();
  if (t.agent_of[x] != t.agent_of[y]) {
    std::string_view nx = data::kAgents[t.agent_of[x]].name, ny = data::kAgents[t.agent_of[y]].name;
    return nx < ny ? -1 : nx > ny ? 1 : 0;
  }
  // The operands are swapped on purpose: `a` is the key of `y` and `b` that of `x`, which turns an
  // ascending comparison into a descending one. With chrome 100 as `x` and 99 as `y`, 99 is
  // compared with 100, the result is negative and 100 sorts first.
  const auto& a = t.semver_of[y];
  const auto& b = t.semver_of[x];
  if (int c = js::compare(a[0], b[0])) return c;
  if (int c = js::compare(a[1], b[1])) return c;
  return js::compare(a[2], b[2]);
}

// An insertion-ordered set of versions: browserslist keeps duplicates until
// its final uniq, but filtering and appending commute with dropping them, and
// this keeps long queries from growing without bound.
class List {
 public:
  List() : present_(data::kVersions.size(), 0) {}
  void add(Id id) {
    if (!present_[id]) {
      present_[id] = 1;
      items_.push_back(id);
    }
  }
  // Keeps the entries whose flag equals `keep`: true intersects with the filter, false subtracts
  // it. The order of the survivors doesn't change. Dropped entries also lose their `present_`
  // mark; otherwise a later clause could not add them again.
  void keep_if(const std::vector<uint8_t>& in_filter, bool keep) {
    std::vector<Id> kept;
    for (Id id : items_) {
      if (static_cast<bool>(in_filter[id]) == keep) kept.push_back(id);
      else present_[id] = 0;
    }
    items_.swap(kept);
  }
  // Handed out as mutable so that the final sort can work in place. Adding or removing entries
  // through it would put `items_` and `present_` out of step.
  std::vector<Id>& items() { return items_; }

 private:
  std::vector<uint8_t> present_;
  std::vector<Id> items_;
};

// Evaluates clauses one after another. `resolve_list` asks `select` for the versions of each
// clause and merges them into the result, and `select` calls back into `resolve_list` for the
// queries that stand for a list of their own. A failure is reported as false with the text in
// `error_`, and it travels up through all levels.
class Resolver {
 public:
  explicit Resolver(const ResolveOptions& options) : options_(options) {}
  bool resolve_list(std::span<const std::string_view> queries, List& result);
  const std::string& error() const { return error_; }

 private:
  // Returns false so that callers can record the message and leave in one statement, `return
  // fail(...)`.
  bool fail(std::string message) {
    error_ = std::move(message);
    return false;
  }
  bool unsupported(const Clause& c, std::string_view why) {
    return fail("Unsupported browser query `" + std::string(c.query) + "`: " + std::string(why));
  }
  // Stores the lookup result in `agent` even when it fails, so `agent` may only be used as an
  // index after this has returned true.
  bool check_name(std::string_view name, int& agent) {
    agent = agent_by_name(name);
    if (agent == kNoAgent) return fail("Unknown browser " + std::string(name));
    return true;
  }
  // Puts the versions matched by one clause into `out`, ignoring its negation and its and/or,
  // which `resolve_list` applies. `out` must be empty on entry, since some kinds append and others
  // assign. Duplicates are allowed.
  bool select(const Clause& c, std::vector<Id>& out);
  bool select_unknown(const Clause& c);
  void last_versions(int agent, double n, bool major, std::vector<Id>& out);
  void filter_jumps(int agent, double n, std::vector<Id>& list);

  void released_since(double seconds, std::vector<Id>& out);

  // Held by reference, so the options must outlive the resolver.
  const ResolveOptions& options_;
  std::string error_;
  int depth_ = 0;
};

// filterByYear of browserslist: every version released at or after `seconds`.
void Resolver::released_since(double seconds, std::vector<Id>& out) {
  for (const data::Agent& a : data::kAgents) {
    for (const data::ReleaseDate& r : data::kReleaseDates.subspan(a.date_first, a.date_count)) {
      // Versions without a known date are left out whatever the bound is. A NaN bound selects
      // nothing, because the comparison is then false.
      if (r.seconds != data::kNoDate && static_cast<double>(r.seconds) >= seconds) {
        out.push_back(static_cast<Id>(a.first + r.version));
      }
    }
  }
}

bool Resolver::resolve_list(std::span<const std::string_view> queries, List& result) {
  // Only "defaults" and "dead" nest, and not into each other more than once.
  if (++depth_ > 4) return fail("Browser queries nest too deeply");
  std::vector<Clause> clauses;
  std::deque<std::string> joined;
  // The clauses hold views into `queries` and `joined`, so both have to stay alive until the loop
  // below is done.
  parse_queries(queries, clauses, joined);
  std::vector<Id> selected;
  // One flag per version, allocated once and reused by every clause. It must be all zero between
  // clauses.
  std::vector<uint8_t> in_filter(data::kVersions.size(), 0);
  for (size_t index = 0; index < clauses.size(); ++index) {
    const Clause& c = clauses[index];
    // A negation only removes from what was collected before it, so as the first clause it would
    // have nothing to work on.
    if (c.negated && index == 0) {
      return fail("Write any browsers query (for instance, `defaults`) before `" + std::string(c.query) + "`");
    }
    selected.clear();
    if (!select(c, selected)) return false;
    // Only a plain "or" clause adds versions. A negated clause subtracts whether it was joined by
    // "or" or "and", and a plain "and" clause intersects, so the order of the clauses affects the
    // result: a version removed by `not` comes back if a later clause selects it.
    if (!c.negated && c.compose == Compose::kOr) {
      for (Id id : selected) result.add(id);
      continue;
    }
    for (Id id : selected) in_filter[id] = 1;
    result.keep_if(in_filter, !c.negated);
    // Clears just the flags set above, which costs less than wiping the whole table for each
    // clause.
    for (Id id : selected) in_filter[id] = 0;
  }
  // The failing returns skip this, which does no harm: a failure ends the whole resolve, and the
  // counter isn't read again.
  --depth_;
  return true;
}

// Trims a list that `last_versions` has just built, and leaves agents other than these two alone.
// `jump` is the number of current releases that the jump stands for, so that they count towards
// `n` although the data lists one entry in their place.
void Resolver::filter_jumps(int agent, double n, std::vector<Id>& list) {
  // caniuse jumps from a legacy version straight to the current one for these.
  std::string_view name = data::kAgents[agent].name;
  double jump;
  if (name == "android") {
    int chrome = agent_by_name("chrome");
    const data::Agent& ch = data::kAgents[chrome];
    auto released = versions_of(ch).first(ch.released);
    double index = -1;
    for (size_t k = 0; k < released.size(); ++k) {
      if (released[k] == data::kAndroidEvergreenFirst) {
        index = static_cast<double>(k);
        break;
      }
    }
    // Counts the released Chrome versions from the first evergreen one to the newest, both
    // included. If that version isn't found, `index` is still -1 and the result is one more than
    // the number of released versions.
    jump = static_cast<double>(released.size()) - index;
  } else if (name == "op_mob") {
    const data::Agent& op = data::kAgents[agent];
    double major = op.released ? tables().major_of[op.first + op.released - 1] : kNaN;
    jump = major - data::kOpMobBlinkFirst + 1;
  } else {
    return;
  }
  // Up to `jump`, only the newest entry stays. Beyond it, `n + 1 - jump` entries stay, counted
  // from the end: with a jump of 60, n = 60 keeps one and n = 62 gives a start of -3, which keeps
  // three.
  size_t from = n <= jump ? js::slice_start(-1, list.size()) : js::slice_start(jump - 1 - n, list.size());
  list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(from));
}

// Appends the last `n` released versions of one agent, or all released versions belonging to its
// last `n` distinct majors. Unreleased versions never count, because the loops stop at
// `a.released`. The list is built separately so that `filter_jumps` can't touch what `out` already
// holds from other agents.
void Resolver::last_versions(int agent, double n, bool major, std::vector<Id>& out) {
  const data::Agent& a = data::kAgents[agent];
  std::vector<Id> list;
  if (!major) {
    for (size_t k = js::slice_start(-n, a.released); k < a.released; ++k) list.push_back(static_cast<Id>(a.first + k));
  } else if (a.released > 0) {
    // getMajorVersions: uniq() keeps every NaN, as indexOf never finds one.
    const Tables& t = tables();
    std::vector<double> majors;
    for (size_t k = 0; k < a.released; ++k) {
      double m = t.major_of[a.first + k];
      bool seen = false;
      for (double x : majors) seen = seen || x == m;
      if (!seen) majors.push_back(m);
    }
    // Finds the oldest major still wanted. With majors 10, 11, 12 and n = 2 the index is 1 and the
    // minimum 11. An index outside the list gives 0, which below means no limit, so asking for
    // more majors than exist returns every released version.
    double index = static_cast<double>(majors.size()) - n;
    double minimum = index >= 0 && index < static_cast<double>(majors.size()) ? majors[static_cast<size_t>(index)] : 0;
    size_t from = 0;
    // A minimum of 0 or NaN leaves `from` at 0 and takes the whole released list. Otherwise the
    // walk goes back from the newest version and stops at the first one whose major is below the
    // minimum. The negated comparison lets NaN majors pass instead of stopping there.
    if (minimum != 0 && !std::isnan(minimum)) {
      from = a.released;
      while (from > 0 && !(minimum > t.major_of[a.first + from - 1])) --from;
    }
    for (size_t k = from; k < a.released; ++k) list.push_back(static_cast<Id>(a.first + k));
  }
  filter_jumps(agent, n, list);
  out.insert(out.end(), list.begin(), list.end());
}

bool Resolver::select_unknown(const Clause& c) {
  // A bare browser name such as `chrome` is the more likely slip, so it gets a message of its own.
  // Both paths fail, so this never returns true.
  if (agent_by_name(c.query) != kNoAgent) {
    return fail("Specify versions in Browserslist query for browser " + std::string(c.query));
  }
  return fail("Unknown browser query `" + std::string(c.query) + "`. " +
              "Maybe you are using old Browserslist or made typo in query.");
}

bool Resolver::select(const Clause& c, std::vector<Id>& out) {
  using K = QueryKind;
  const Tables& t = tables();
  int agent = kNoAgent;
  auto all_agents = [&](auto&& each) {
    for (size_t a = 0; a < data::kAgents.size(); ++a) each(static_cast<int>(a), data::kAgents[a]);
  };
  switch (c.kind) {
    case K::kLastMajorVersions:
    case K::kLastVersions: {
      double n = js::digits_to_number(c.number);
      // The count applies to each agent separately: `last 2 versions` takes up to two from every
      // one of them, not two in total.
      all_agents([&](int a, const data::Agent&) { last_versions(a, n, c.kind == K::kLastMajorVersions, out); });
      return true;
    }
    case K::kLastBrowserMajorVersions:
    case K::kLastBrowserVersions:
      if (!check_name(c.browser, agent)) return false;
      last_versions(agent, js::digits_to_number(c.number), c.kind == K::kLastBrowserMajorVersions, out);
      return true;
    case K::kUnreleasedVersions:
      all_agents([&](int, const data::Agent& a) {
        // An agent's block holds its released versions first, so the unreleased ones are those
        // from offset `released` up to `count`.
        for (size_t k = a.released; k < a.count; ++k) out.push_back(static_cast<Id>(a.first + k));
      });
      return true;
    case K::kUnreleasedElectronVersions:
      return true;
    case K::kUnreleasedBrowserVersions: {
      if (!check_name(c.browser, agent)) return false;
      const data::Agent& a = data::kAgents[agent];
      for (size_t k = a.released; k < a.count; ++k) out.push_back(static_cast<Id>(a.first + k));
      return true;
    }
    case K::kSince: {
      double year = js::parse_int(c.number);
      // Months are zero-based, as in JavaScript's `Date.UTC`, hence the subtraction. A missing
      // month or day means the first one: `since 2020-05` becomes year 2020, month 4, day 1. The
      // result is in milliseconds and is divided by 1000 because release dates are kept in
      // seconds.
      double month = js::parse_int(c.month.empty() ? "01" : c.month) - 1;
      double day = js::parse_int(c.day.empty() ? "01" : c.day);
      released_since(js::date_utc(year, month, day) / 1000, out);
      return true;
    }
    case K::kLastYears: {
      // browserslist's year: 365.259641 days.
      constexpr double kYearMs = 365.259641 * 24 * 60 * 60 * 1000;
      // A caller-supplied time replaces the system clock, which makes the result of such a query
      // repeatable.
      double now = options_.now_ms ? *options_.now_ms
                                   : static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::system_clock::now().time_since_epoch())
                                                             .count());
      released_since((now - kYearMs * js::parse_float(c.number)) / 1000, out);
      return true;
    }
    case K::kPopularity: {
      double popularity = js::parse_float(c.number);
      for (const data::UsageShare& u : data::kGlobalUsage) {
        double p = u.percent;
        bool match = c.sign == "<" ? p < popularity : c.sign == "<=" ? p <= popularity
                   : c.sign == ">" ? p > popularity : p >= popularity;
        if (match) out.push_back(static_cast<Id>(data::kAgents[u.agent].first + u.version));
      }
      return true;
    }
    case K::kCover: {
      double coverage = js::parse_float(c.number);
      std::vector<const data::UsageShare*> order;
      for (const data::UsageShare& u : data::kGlobalUsage) order.push_back(&u);
      js::sort(order, [](const data::UsageShare* a, const data::UsageShare* b) {
        double d = b->percent - a->percent;
        return d < 0 ? -1 : d > 0 ? 1 : 0;
      });
      double covered = 0;
      for (const data::UsageShare* u : order) {
        // The shares are sorted in descending order, so from the first zero on there is nothing
        // more to gain, even if the coverage hasn't been reached.
        if (!(u->percent != 0)) break;
        covered += u->percent;
        out.push_back(static_cast<Id>(data::kAgents[u->agent].first + u->version));
        // Tested after the version has been added, so the one that crosses the threshold is
        // included. With shares of 40, 30 and 20, `cover 65%` takes the first two, 70 in total,
        // and even a coverage of 0 takes the top version.
        if (covered >= coverage) break;
      }
      return true;
    }
    case K::kBrowserRange: {
      if (!check_name(c.browser, agent)) return false;
      // A known version or alias is replaced by its stored text before parsing, so a bound that
      // belongs to a joined range becomes that range's lower end. An unknown version is parsed as
      // written and isn't an error here.
      auto bound = [&](std::string_view v) {
        auto id = normalize_version(agent, v);
        return js::parse_float(id ? data::kVersions[*id] : v);
      };
      double from = bound(c.from), to = bound(c.to);
      const data::Agent& a = data::kAgents[agent];
      for (size_t k = 0; k < a.released; ++k) {
        Id id = static_cast<Id>(a.first + k);
        // Compares the upper end of a stored range with `from` and its lower end with `to`, so an
        // entry counts as soon as it overlaps the requested range. An entry "10.0-10.2" is
        // therefore part of 10.1-11.
        if (t.latest_float_of[id] >= from && t.float_of[id] <= to) out.push_back(id);
      }
      return true;
    }
    case K::kBrowserRay: {
      if (!check_name(c.browser, agent)) return false;
      std::string version(c.from);
      // A joined range alias is only taken for "esr": taken for a number it
      // would move the bound to the range's other end.
      bool numeric = version.find_first_not_of("0123456789.") == std::string::npos;
      if (auto alias = version_alias(agent, lowercase(version)); alias && !numeric) {
        version = std::string(data::kVersions[*alias]);
      }
      // Runs after the alias lookup, so a word like `esr` passes if the agent has an alias for it,
      // while a word without any digit or dot is rejected.
      if (version.find_first_of("0123456789.") == std::string::npos) {
        return fail("Unknown version " + version + " of " + std::string(c.browser));
      }
      bool upper = c.sign[0] == '<';
      // If the bound is itself a joined range, `<` and `<=` use its lower end, while `>` and `>=`
      // use its upper end. For "15.2-15.3" that is 15.2 or 15.3.
      double bound = upper ? js::parse_float(version) : [&] {
        size_t dash = version.find('-');
        std::string_view second = dash == std::string::npos ? std::string_view() : std::string_view(version).substr(dash + 1);
        second = second.substr(0, second.find('-'));
        return js::parse_float(second.empty() ? std::string_view(version) : second);
      }();
      const data::Agent& a = data::kAgents[agent];
      for (size_t k = 0; k < a.released; ++k) {
        Id id = static_cast<Id>(a.first + k);
        // The upward signs look at the upper end of each stored range and the downward signs at
        // the lower end, so a range that lies partly on the wanted side is included.
        bool match = c.sign == ">" ? t.latest_float_of[id] > bound : c.sign == ">=" ? t.latest_float_of[id] >= bound
                   : c.sign == "<" ? t.float_of[id] < bound : t.float_of[id] <= bound;
        if (match) out.push_back(id);
      }
      return true;
    }
    case K::kFirefoxEsr:
      // Relies on the built-in data having a firefox agent with exactly this version. The same
      // goes for the fixed op_mini and safari versions in the next cases.
      out.push_back(*find_version(agent_by_name("firefox"), data::kFirefoxEsrVersion));
      return true;
    case K::kOperaMiniAll:
      out.push_back(*find_version(agent_by_name("op_mini"), "all"));
      return true;
    case K::kPhantomJs19:
      out.push_back(*find_version(agent_by_name("safari"), "5"));
      return true;
    case K::kPhantomJs21:
      out.push_back(*find_version(agent_by_name("safari"), "6"));
      return true;
    case K::kBrowserVersion: {
      std::string version(c.from);
      // Version lookup is case-sensitive, so any spelling of `tp` is brought to the stored form
      // first.
      if (lowercase(version) == "tp") version = "TP";
      if (!check_name(c.browser, agent)) return false;
      auto id = normalize_version(agent, version);
      if (!id) {
        // Second attempt with the trailing ".0" added or removed: "12" is tried as "12.0" and
        // "12.0" as "12". Other texts, such as "12.1", stay the same. The error message below
        // still shows the version from before this change.
        std::string alt = version.find('.') == std::string::npos ? version + ".0"
                          : version.ends_with(".0")               ? version.substr(0, version.size() - 2)
                                                                  : version;
        id = normalize_version(agent, alt);
      }
      if (!id) return fail("Unknown version " + version + " of " + std::string(c.browser));
      out.push_back(*id);
      return true;
    }
    case K::kSupports: {
      // A binary search, so `kCaniuseFeatures` must stay sorted by name in byte order. It returns
      // the first name not less than the wanted one, which is why equality is checked afterwards.
      auto it = std::lower_bound(data::kCaniuseFeatures.begin(), data::kCaniuseFeatures.end(), c.feature,
                                 [](const data::CaniuseFeature& f, std::string_view name) { return f.name < name; });
      if (it == data::kCaniuseFeatures.end() || it->name != c.feature) {
        return fail("Unknown feature name `" + std::string(c.feature) + "`.");
      }
      // `fully supports` asks for the lowest bit alone; the plain form accepts either of the two
      // lowest bits.
      const unsigned wanted = c.fully ? 1u : 3u;
      // Each letter stands for an agent by its position, 'a' being agent 0, so the letters depend
      // on the order of `kAgents`. The loop runs to `count`, so unreleased versions can match
      // here, unlike in ranges and rays.
      for (char letter : it->agents) {
        const data::Agent& a = data::kAgents[static_cast<size_t>(letter - 'a')];
        for (size_t k = 0; k < a.count; ++k) {
          if (data::caniuse_support_bits(*it, a.first + k) & wanted) out.push_back(static_cast<Id>(a.first + k));
        }
      }
      return true;
    }
    case K::kDefaults: {
      // Evaluated into a list of its own, so its `and` and `not` clauses can't affect what the
      // outer query has collected. The finished set then acts as the selection of this one clause.
      List nested;
      if (!resolve_list(data::kDefaultQueries, nested)) return false;
      out = nested.items();
      return true;
    }
    case K::kDead: {
      List nested;
      if (!resolve_list(data::kDeadQueries, nested)) return false;
      out = nested.items();
      return true;
    }
    case K::kPopularityInMyStats:
      return fail("Custom usage statistics was not provided");
    case K::kCoverInPlace:
      // "my stats" rather than a region (which is two letters or alt-xx)
      if (c.place.size() > 2 && lowercase(c.place).starts_with("my")) return fail("Custom usage statistics was not provided");
      return unsupported(c, "regional usage data is not built in.");
    case K::kPopularityInPlace:
      return unsupported(c, "regional usage data is not built in.");
    case K::kPopularityInConfigStats:
    case K::kCoverConfig:
      return unsupported(c, "usage statistics from a package are not read.");
    case K::kLastNodeMajorVersions:
    case K::kLastNodeVersions:
    case K::kNodeRange:
    case K::kNodeRay:
    case K::kNodeVersion:
    case K::kCurrentNode:
    case K::kMaintainedNode:
    case K::kLastElectronMajorVersions:
    case K::kLastElectronVersions:
    case K::kElectronRange:
    case K::kElectronRay:
    case K::kElectronVersion:
      // A config shared by a server and a client lists both; the server's
      // runtime prints no CSS, so it adds no browser and fails nothing.
      return true;
    case K::kBaseline:
      return unsupported(c, "Baseline data is not built in.");
    case K::kExtends:
      return unsupported(c, "a shared configuration is not loaded here; load it in JavaScript "
                            "(browserslist.loadConfig) and pass the queries it holds.");
    case K::kBrowserslistConfig:
      return unsupported(c, "configuration is not read.");
    case K::kUnknown:
      return select_unknown(c);
  }
  // Every enumerator has a case that returns, so only a value outside the enum would get here.
  return select_unknown(c);
}

// Reads one to three dot-separated numbers from the part before any dash; missing parts keep the
// defaults of `Version`. "15.2-15.3" is read as 15.2, while "TP", "all", an empty part or a fourth
// number give no value.
std::optional<Version> parse_version(std::string_view text) {
  text = text.substr(0, text.find('-'));
  Version v;
  uint32_t* parts[] = {&v.major, &v.minor, &v.patch};
  size_t count = 0, start = 0;
  for (;;) {
    size_t dot = text.find('.', start);
    std::string_view part = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // Nine digits are at most 999999999, which fits in 32 bits, so the accumulation below can't
    // overflow.
    if (count == 3 || part.empty() || part.size() > 9) return std::nullopt;
    uint32_t n = 0;
    for (char ch : part) {
      if (ch < '0' || ch > '9') return std::nullopt;
      n = n * 10 + static_cast<uint32_t>(ch - '0');
    }
    *parts[count++] = n;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return v;
}

}  // namespace

ResolveResult resolve(std::string_view query) {
  std::string_view queries[] = {query};
  return resolve(queries, ResolveOptions{});
}

ResolveResult resolve(std::span<const std::string_view> queries, const ResolveOptions& options) {
  Resolver resolver(options);
  List list;
  ResolveResult result;
  // On failure only the error is filled in; versions collected before the failing clause are
  // discarded.
  if (!resolver.resolve_list(queries, list)) {
    result.error = resolver.error();
    return result;
  }
  std::vector<Id>& items = list.items();
  js::sort(items, compare_entries);
  result.browsers.reserve(items.size());
  for (Id id : items) {
    result.browsers.push_back({std::string(data::kAgents[tables().agent_of[id]].name), std::string(data::kVersions[id])});
  }
  return result;
}

// Keeps the lowest version for each family, since output for the oldest target has to work there.
// Desktop and mobile agents can share a family: chrome 109 and and_chr 120 give chrome 109. Agents
// without a feed, and versions that aren't numeric, have no influence.
Targets reduce_to_families(const std::vector<BrowserVersion>& browsers) {
  Targets targets;
  struct Feed {
    std::string_view name;
    std::optional<Version> Targets::*family;
  };
  static constexpr Feed kFeeds[] = {
      {"android", &Targets::android}, {"chrome", &Targets::chrome},   {"and_chr", &Targets::chrome},
      {"edge", &Targets::edge},       {"firefox", &Targets::firefox}, {"and_ff", &Targets::firefox},
      {"ie", &Targets::ie},           {"ios_saf", &Targets::ios_saf}, {"opera", &Targets::opera},
      {"op_mob", &Targets::opera},    {"safari", &Targets::safari},   {"samsung", &Targets::samsung},
  };
  for (const BrowserVersion& b : browsers) {
    for (const Feed& feed : kFeeds) {
      if (feed.name != b.name) continue;
      std::optional<Version> v = parse_version(b.version);
      std::optional<Version>& slot = targets.*feed.family;
      if (v && (!slot || *v < *slot)) slot = v;
    }
  }
  return targets;
}

// Resolved once, on the first call. If that fails, the result is a `Targets` with nothing set
// instead of an error.
const Targets& default_targets() {
  static const Targets targets = [] {
    ResolveResult r = resolve("defaults");
    return r.ok() ? reduce_to_families(r.browsers) : Targets{};
  }();
  return targets;
}

// Looks the list up in a process-wide cache and resolves it on a miss. Failures are cached like
// successes, so a bad query isn't evaluated again while its entry exists. Results are returned by
// value, so callers never hold a reference into the shared map.
TargetsLookup targets_for(std::span<const std::string> queries) {
  // A list of queries is one key: its texts, each ended by a NUL (which no
  // query needs, so two lists never share a key).
  std::string key;
  for (const std::string& q : queries) {
    key += q;
    key += '\0';
  }
  // Bounded, so that a host passing ever new (or huge) queries cannot grow it
  // without limit; past the bounds a list is resolved on every call.
  constexpr size_t kMaxEntries = 256, kMaxKeyBytes = 4096;
  static std::mutex mutex;
  static std::unordered_map<std::string, TargetsLookup> cache;
  {
    // The lock covers the lookup only and is released before resolving, so a slow query doesn't
    // block other threads. Two threads may then resolve the same list at once; `emplace` keeps the
    // entry that got in first.
    std::lock_guard<std::mutex> lock(mutex);
    if (auto it = cache.find(key); it != cache.end()) return it->second;
  }
  std::vector<std::string_view> views(queries.begin(), queries.end());
  ResolveResult r = resolve(views, ResolveOptions{});
  TargetsLookup lookup;
  if (r.ok()) lookup.targets = reduce_to_families(r.browsers);
  else lookup.error = std::move(r.error);
  std::lock_guard<std::mutex> lock(mutex);
  // Entries are never evicted: once the map is full, the lists already in it go on being served
  // and new ones are resolved every time.
  if (cache.size() < kMaxEntries && key.size() <= kMaxKeyBytes) cache.emplace(std::move(key), lookup);
  return lookup;
}

std::string_view caniuse_lite_version() { return data::kCaniuseLiteVersion; }
std::string_view browserslist_version() { return data::kBrowserslistVersion; }

}  // namespace quarn::browsers
