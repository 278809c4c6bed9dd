// Vendor prefixes for the targets: a declaration of a property some target
// reads only with a prefix gets the prefixed copies before it, a prefixed
// declaration that no target needs goes when the standard one follows, and
// :is() of compound selectors gets :-webkit-any() / :-moz-any() copies of its
// rule where targets lack :is(). The version ranges are the browser data
// lightningcss prefixes by, so both tools prefix alike.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "lib/css/parser_internal.h"
#include "lib/css/passes.h"
#include "lib/css/token_build.h"

namespace quarn::css {
namespace {

using browsers::Targets;
using browsers::Version;
using Family = std::optional<Version> Targets::*;

constexpr uint32_t kMaxDepth = 512;
constexpr Version kAny{0xffffffff, 0, 0};

enum Prefix : uint8_t { kWebkit = 1, kMoz = 2, kMs = 4, kO = 8 };

// A family's versions in [from, to] need `prefix`.
struct Range {
  Family family;
  Version from, to;
  Prefix prefix;
};

constexpr Version v(uint32_t major, uint32_t minor = 0, uint32_t patch = 0) { return Version{major, minor, patch}; }

struct PrefixedProperty {
  std::string_view name;
  std::array<Range, 10> ranges;  // unused slots have no family
};

// clang-format off
const PrefixedProperty kProperties[] = {
    {"user-select", {{{&Targets::android, v(2, 1), v(4, 4, 3), kWebkit}, {&Targets::chrome, v(4), v(53), kWebkit},
                      {&Targets::ios_saf, v(3, 2), kAny, kWebkit}, {&Targets::opera, v(15), v(40), kWebkit},
                      {&Targets::safari, v(3, 1), kAny, kWebkit}, {&Targets::samsung, v(4), v(5), kWebkit},
                      {&Targets::firefox, v(2), v(68), kMoz}, {&Targets::edge, v(12), v(18), kMs},
                      {&Targets::ie, v(10), kAny, kMs}}}},
    {"backdrop-filter", {{{&Targets::edge, v(17), v(18), kWebkit}, {&Targets::ios_saf, v(9), v(17, 6), kWebkit},
                          {&Targets::safari, v(9), v(17, 6), kWebkit}}}},
    {"hyphens", {{{&Targets::edge, v(12), v(18), kMs}, {&Targets::ie, v(10), kAny, kMs},
                  {&Targets::firefox, v(6), v(42), kMoz}, {&Targets::ios_saf, v(4, 2), v(16, 6), kWebkit},
                  {&Targets::safari, v(5, 1), v(16, 6), kWebkit}}}},
    {"text-size-adjust", {{{&Targets::firefox, v(0), kAny, kMoz}, {&Targets::edge, v(12), v(18), kMs},
                           {&Targets::ie, v(10), kAny, kMs}, {&Targets::ios_saf, v(5), kAny, kWebkit}}}},
    {"tab-size", {{{&Targets::firefox, v(4), v(90), kMoz}, {&Targets::opera, v(10, 6), v(12, 1), kO}}}},
    {"box-decoration-break", {{{&Targets::android, v(4, 4), v(4, 4, 3), kWebkit}, {&Targets::chrome, v(22), v(129), kWebkit},
                               {&Targets::edge, v(79), v(129), kWebkit}, {&Targets::ios_saf, v(7), kAny, kWebkit},
                               {&Targets::opera, v(15), kAny, kWebkit}, {&Targets::safari, v(6, 1), kAny, kWebkit},
                               {&Targets::samsung, v(4), kAny, kWebkit}}}},
    {"clip-path", {{{&Targets::android, v(4, 4), v(4, 4, 3), kWebkit}, {&Targets::chrome, v(24), v(54), kWebkit},
                    {&Targets::ios_saf, v(7), v(9), kWebkit}, {&Targets::opera, v(15), v(41), kWebkit},
                    {&Targets::safari, v(7), v(9), kWebkit}, {&Targets::samsung, v(4), v(5), kWebkit}}}},
    {"text-decoration", {{{&Targets::ios_saf, v(8), v(26, 1), kWebkit}, {&Targets::safari, v(8), v(26, 1), kWebkit}}}},
    {"backface-visibility", {{{&Targets::android, v(3), v(4, 4, 3), kWebkit}, {&Targets::chrome, v(12), v(35), kWebkit},
                              {&Targets::firefox, v(10), v(15), kMoz}, {&Targets::ios_saf, v(3, 2), v(15, 2), kWebkit},
                              {&Targets::opera, v(15), v(22), kWebkit}, {&Targets::safari, v(4), v(15, 2), kWebkit}}}},
};
// clang-format on

// The mask properties share one range list.
constexpr std::array<std::string_view, 8> kMaskProperties = {"mask",          "mask-image",  "mask-size",
                                                             "mask-position", "mask-repeat", "mask-clip",
                                                             "mask-origin",   "mask-composite"};
const std::array<Range, 10> kMaskRanges = {{{&Targets::android, v(2, 1), v(4, 4, 3), kWebkit},
                                            {&Targets::chrome, v(4), v(119), kWebkit},
                                            {&Targets::edge, v(79), v(119), kWebkit},
                                            {&Targets::ios_saf, v(3, 2), v(15, 2), kWebkit},
                                            {&Targets::opera, v(15), v(105), kWebkit},
                                            {&Targets::safari, v(4), v(15, 2), kWebkit},
                                            {&Targets::samsung, v(4), v(24), kWebkit}}};

const std::array<Range, 10>* ranges_of(std::string_view name) {
  for (const PrefixedProperty& p : kProperties) {
    if (equals_ascii_ci(name, p.name)) return &p.ranges;
  }
  for (std::string_view m : kMaskProperties) {
    if (equals_ascii_ci(name, m)) return &kMaskRanges;
  }
  return nullptr;
}

uint8_t needed(const Targets& targets, const std::array<Range, 10>& ranges) {
  uint8_t out = 0;
  for (const Range& r : ranges) {
    if (!r.family) continue;
    const std::optional<Version>& have = targets.*r.family;
    if (have && *have >= r.from && *have <= r.to) out |= r.prefix;
  }
  return out;
}

constexpr std::pair<Prefix, std::string_view> kPrefixNames[] = {
    {kWebkit, "-webkit-"}, {kMoz, "-moz-"}, {kMs, "-ms-"}, {kO, "-o-"}};

// "-webkit-user-select" -> kWebkit and "user-select"; 0 when unprefixed.
Prefix split_prefix(std::string_view name, std::string_view& base) {
  for (const auto& [prefix, text] : kPrefixNames) {
    if (name.size() > text.size() && equals_ascii_ci(name.substr(0, text.size()), text)) {
      base = name.substr(text.size());
      return prefix;
    }
  }
  base = name;
  return static_cast<Prefix>(0);
}

bool same_value(const Declaration& a, const Declaration& b, std::string_view text) {
  if (a.important != b.important || a.value.size != b.value.size) return false;
  for (uint32_t i = 0; i < a.value.size; ++i) {
    if (!same_token(a.value[i], b.value[i], text)) return false;
  }
  return true;
}

struct Prefixer {
  Arena& arena;
  const Targets& targets;
  std::string_view text;
  uint8_t any_prefixes;  // :-webkit-any / :-moz-any wanted

  void declarations(ArenaVector<Declaration>& list) {
    ArenaVector<Declaration> out;
    bool changed = false;
    for (uint32_t i = 0; i < list.size(); ++i) {
      const Declaration& d = list[i];
      if (d.custom) {
        out.push_back(arena, d);
        continue;
      }
      std::string_view base;
      Prefix prefix = split_prefix(d.name, base);
      const std::array<Range, 10>* ranges = ranges_of(base);
      if (!ranges) {
        out.push_back(arena, d);
        continue;
      }
      uint8_t wanted = needed(targets, *ranges);
      if (prefix) {
        // A prefixed copy of a standard declaration later in the block that
        // no target needs.
        bool standard_follows = false;
        for (uint32_t k = i + 1; k < list.size(); ++k) {
          standard_follows = standard_follows || (equals_ascii_ci(list[k].name, base) && same_value(list[k], d, text));
        }
        if (standard_follows && !(wanted & prefix)) {
          changed = true;
          continue;
        }
        out.push_back(arena, d);
        continue;
      }
      for (const auto& [p, name] : kPrefixNames) {
        if (!(wanted & p)) continue;
        // Already written by the author just before.
        bool written = false;
        for (uint32_t k = 0; k < i; ++k) {
          std::string_view other;
          written = written || (split_prefix(list[k].name, other) == p && equals_ascii_ci(other, base));
        }
        if (written) continue;
        Declaration copy = d;
        copy.name = arena.copy(std::string(name) + std::string(base));
        out.push_back(arena, copy);
        changed = true;
      }
      out.push_back(arena, d);
    }
    if (changed) list = out;
  }

  // :is() whose selectors are all compound (what :-webkit-any() takes).
  static bool any_safe(const Component& c) {
    if (!c.selectors || c.selectors->items.empty()) return false;
    for (const Selector* s : c.selectors->items) {
      for (const Component& part : s->parts) {
        if (part.kind == SelKind::kCombinator || part.kind == SelKind::kPseudoElement || part.kind == SelKind::kNesting)
          return false;
      }
    }
    return true;
  }

  static bool has_any_safe_is(const Selector* s) {
    bool found = false;
    for (const Component& c : s->parts) {
      if (c.kind != SelKind::kPseudoClass || !equals_ascii_ci(c.name, "is")) continue;
      if (!any_safe(c)) return false;
      found = true;
    }
    return found;
  }

  Rule* renamed(const Rule* r, std::string_view name) {
    Rule* copy = arena.make<Rule>(*r);
    copy->selectors = arena.make<SelectorList>();
    for (const Selector* s : r->selectors->items) {
      Selector* out = arena.make<Selector>();
      for (Component c : s->parts) {
        if (c.kind == SelKind::kPseudoClass && equals_ascii_ci(c.name, "is")) c.name = name;
        out->parts.push_back(arena, c);
      }
      copy->selectors->items.push_back(arena, out);
    }
    return copy;
  }

  void rules(ArenaVector<Rule*>& list, uint32_t depth) {
    if (depth > kMaxDepth) return;
    ArenaVector<Rule*> out;
    bool changed = false;
    for (Rule* r : list) {
      rules(r->rules, depth + 1);
      if (r->kind == RuleKind::kStyle || r->kind == RuleKind::kKeyframe) declarations(r->declarations);
      if (any_prefixes && r->kind == RuleKind::kStyle && r->selectors && !r->selectors->items.empty()) {
        bool all = true;
        for (const Selector* s : r->selectors->items) all = all && has_any_safe_is(s);
        if (all) {
          if (any_prefixes & kWebkit) out.push_back(arena, renamed(r, "-webkit-any"));
          if (any_prefixes & kMoz) out.push_back(arena, renamed(r, "-moz-any"));
          changed = true;
        }
      }
      out.push_back(arena, r);
    }
    if (changed) list = out;
  }
};

}  // namespace

void add_prefixes(Stylesheet& sheet, const Targets& targets) {
  if (targets.empty()) return;
  // Who lacks :is() reads the prefixed any() of its engine.
  uint8_t any = 0;
  if (!targets_support(targets, LoweredFeature::kIsSelector)) {
    auto below = [](const std::optional<Version>& have, Version first) { return have && *have < first; };
    if (below(targets.chrome, v(88)) || below(targets.android, v(88)) || below(targets.edge, v(88)) ||
        below(targets.opera, v(74)) || below(targets.samsung, v(15)) || below(targets.safari, v(14)) ||
        below(targets.ios_saf, v(14)))
      any |= kWebkit;
    if (below(targets.firefox, v(78))) any |= kMoz;
  }
  Prefixer p{*sheet.arena, targets, sheet.text, any};
  p.rules(sheet.rules, 0);
}

}  // namespace quarn::css
