// Selector lists with a selector some target cannot match. A browser drops a
// whole rule when one selector of its list is unknown to it, so such a list is
// either wrapped in the forgiving :is() (when every selector has the same
// specificity, so :is() changes none, and none has a pseudo-element) or split:
// the supported selectors keep the rule, each unsupported one gets a copy of
// it. This runs before nesting is flattened, on the lists as written, which is
// what lightningcss does with the same targets, so output of both tools
// minifies to the same rules.
#include <array>
#include <cstdint>
#include <string_view>

#include "lib/browsers/features.h"
#include "lib/css/parser_internal.h"
#include "lib/css/passes.h"

namespace quarn::css {
namespace {

constexpr int kMaxDepth = 256;

bool equals_ci(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

template <size_t N>
bool in(std::string_view name, const std::array<std::string_view, N>& names) {
  for (std::string_view n : names) {
    if (equals_ci(name, n)) return true;
  }
  return false;
}

// Pseudo-classes every browser of a current target set matches. Anything else
// (newer ones such as :user-valid or :popover-open, vendor-prefixed and unknown
// names) counts as unsupported, as lightningcss counts it.
constexpr std::array<std::string_view, 43> kPseudoClasses = {
    "active",       "checked",        "disabled",         "empty",        "enabled",      "first-child",
    "first-of-type", "focus",         "hover",            "last-child",   "last-of-type", "link",
    "nth-child",    "nth-last-child", "nth-of-type",      "nth-last-of-type", "only-child", "only-of-type",
    "root",         "target",         "visited",          "not",          "is",           "where",
    "has",          "lang",           "scope",            "default",      "indeterminate", "optional",
    "required",     "valid",          "invalid",          "in-range",     "out-of-range", "read-only",
    "read-write",   "placeholder-shown", "focus-visible", "focus-within", "any-link",     "host",
    "dir",
};

constexpr std::array<std::string_view, 18> kPseudoElements = {
    "before",          "after",                 "first-line",          "first-letter", "placeholder",
    "selection",
    "backdrop",        "cue",                   "cue-region",          "part",         "slotted",
    "highlight",       "view-transition",       "view-transition-group", "view-transition-image-pair",
    "view-transition-old", "view-transition-new", "target-text",
};

// A selector that can take the place of an :is() holding only it: one
// compound without a type or universal selector (those must lead a compound),
// a pseudo-element or "&". Browsers without :is() read it written inline.
bool inlinable(const Selector* s) {
  if (s->parts.empty()) return false;
  for (const Component& c : s->parts) {
    if (c.kind != SelKind::kClass && c.kind != SelKind::kId && c.kind != SelKind::kAttribute &&
        c.kind != SelKind::kPseudoClass)
      return false;
  }
  return true;
}

// After a pseudo-element only user-action pseudo-classes may follow.
bool inlinable(const Component& c, bool after_element) {
  if (!(c.kind == SelKind::kPseudoClass && c.is_function && equals_ci(c.name, "is") && c.selectors &&
        c.selectors->items.size() == 1 && inlinable(c.selectors->items[0])))
    return false;
  if (!after_element) return true;
  for (const Component& inner : c.selectors->items[0]->parts) {
    if (inner.is_function || !is_user_action(inner.name)) return false;
  }
  return true;
}

// Of those, the ones older browsers of a target set may lack.
struct VersionedPseudo {
  std::string_view name;
  SelKind kind;
  browsers::Feature feature;
};
constexpr VersionedPseudo kVersionedPseudos[] = {
    {"focus-visible", SelKind::kPseudoClass, browsers::Feature::kFocusVisibleSelector},
    {"read-only", SelKind::kPseudoClass, browsers::Feature::kReadOnlyWriteSelectors},
    {"read-write", SelKind::kPseudoClass, browsers::Feature::kReadOnlyWriteSelectors},
    {"backdrop", SelKind::kPseudoElement, browsers::Feature::kBackdropSelector},
    {"part", SelKind::kPseudoElement, browsers::Feature::kPartSelector},
    {"selection", SelKind::kPseudoElement, browsers::Feature::kSelectionSelector},
};

struct Checker {
  bool dir_supported = true;
  bool has_supported = true;
  std::array<bool, std::size(kVersionedPseudos)> missing{};
  bool lacks(const Component& c) const {
    for (size_t i = 0; i < missing.size(); ++i) {
      if (missing[i] && c.kind == kVersionedPseudos[i].kind && equals_ci(c.name, kVersionedPseudos[i].name)) return true;
    }
    return false;
  }
  // Without :is() and :where(), a selector keeps only the :is() that can be
  // written inline, and then what it holds decides.
  bool is_supported = true;
  bool supported(const SelectorList* l, int depth) const {
    if (depth > kMaxDepth) return true;
    for (const Selector* s : l->items) {
      if (!supported(s, depth + 1)) return false;
    }
    return true;
  }
  bool supported(const Selector* s, int depth) const {
    bool after_element = false;
    for (const Component& c : s->parts) {
      if (c.kind == SelKind::kCombinator) after_element = false;
      if (c.kind == SelKind::kPseudoElement) after_element = true;
      if (lacks(c)) return false;
      if (c.kind == SelKind::kPseudoClass) {
        if (!in(c.name, kPseudoClasses)) return false;
        if (!dir_supported && equals_ci(c.name, "dir")) return false;
        if (!has_supported && equals_ci(c.name, "has")) return false;
        if (!is_supported && (equals_ci(c.name, "is") || equals_ci(c.name, "where"))) {
          if (!inlinable(c, after_element) || !supported(c.selectors->items[0], depth + 1)) return false;
          continue;
        }
        // :is() and :where() take a forgiving list: what they hold never drops the rule.
        if (equals_ci(c.name, "is") || equals_ci(c.name, "where")) continue;
        // :nth-child(An+B of S)
        if ((equals_ci(c.name, "nth-child") || equals_ci(c.name, "nth-last-child")) && c.selectors) return false;
        if (c.selectors && !supported(c.selectors, depth + 1)) return false;
      } else if (c.kind == SelKind::kPseudoElement) {
        if (!in(c.name, kPseudoElements)) return false;
        if (c.selectors && !supported(c.selectors, depth + 1)) return false;
      }
    }
    return true;
  }
};

bool has_nesting(const SelectorList* l, int depth);

bool has_nesting(const Selector* s, int depth) {
  if (depth > kMaxDepth) return false;
  for (const Component& c : s->parts) {
    if (c.kind == SelKind::kNesting) return true;
    if (c.selectors && has_nesting(c.selectors, depth + 1)) return true;
  }
  return false;
}

bool has_nesting(const SelectorList* l, int depth) {
  for (const Selector* s : l->items) {
    if (has_nesting(s, depth)) return true;
  }
  return false;
}

bool has_pseudo_element(const Selector* s) {
  for (const Component& c : s->parts) {
    if (c.kind == SelKind::kPseudoElement) return true;
  }
  return false;
}

// (ids, classes, types) packed so that comparing the numbers compares them.
// `has_counts` false gives lightningcss's figure, which leaves :has() out; its
// wrap-or-split choice is made on that figure.
uint64_t specificity(const SelectorList* l, int depth, bool has_counts);

uint64_t specificity(const Selector* s, int depth, bool has_counts) {
  constexpr uint64_t kId = uint64_t{1} << 40, kClass = uint64_t{1} << 20, kType = 1;
  uint64_t total = 0;
  if (depth > kMaxDepth) return total;
  for (const Component& c : s->parts) {
    switch (c.kind) {
      case SelKind::kId: total += kId; break;
      case SelKind::kClass:
      case SelKind::kAttribute: total += kClass; break;
      case SelKind::kType: total += kType; break;
      case SelKind::kPseudoElement:
        total += kType;
        if (c.selectors) total += specificity(c.selectors, depth + 1, has_counts);
        break;
      case SelKind::kPseudoClass:
        if (equals_ci(c.name, "where")) break;
        if (equals_ci(c.name, "has")) {
          if (c.selectors && has_counts) total += specificity(c.selectors, depth + 1, has_counts);
          break;
        }
        if (equals_ci(c.name, "is") || equals_ci(c.name, "not")) {
          if (c.selectors) total += specificity(c.selectors, depth + 1, has_counts);
          break;
        }
        total += kClass;
        if (c.selectors) total += specificity(c.selectors, depth + 1, has_counts);
        break;
      case SelKind::kCombinator:
      case SelKind::kUniversal:
      case SelKind::kNesting: break;
    }
  }
  return total;
}

uint64_t specificity(const SelectorList* l, int depth, bool has_counts) {
  uint64_t best = 0;
  for (const Selector* s : l->items) {
    uint64_t v = specificity(s, depth, has_counts);
    if (v > best) best = v;
  }
  return best;
}

// A copy of the rule and everything below it: later passes edit rules in place.
Rule* clone(Arena& arena, const Rule* r, int depth) {
  Rule* c = arena.make<Rule>(*r);
  c->declarations.assign(arena, r->declarations.data(), r->declarations.size());
  c->rules = {};
  if (depth > kMaxDepth) return c;
  c->rules.reserve(arena, r->rules.size());
  for (const Rule* child : r->rules) c->rules.push_back(arena, clone(arena, child, depth + 1));
  return c;
}

SelectorList* single(Arena& arena, Selector* s) {
  SelectorList* l = arena.make<SelectorList>();
  l->items.push_back(arena, s);
  return l;
}

struct Splitter {
  Arena& arena;
  Checker check;
  bool is_supported;
  bool split_flat;

  // Inside :is() a nested selector is no longer relative to the parent, so
  // ".a" becomes "& .a" and "> .a" becomes "& > .a" first.
  SelectorList* explicit_nesting(SelectorList* l, int depth) {
    SelectorList* out = arena.make<SelectorList>();
    for (Selector* s : l->items) {
      out->items.push_back(arena, has_nesting(s, depth) ? s : with_leading_nesting(arena, s));
    }
    return out;
  }

  void rules(ArenaVector<Rule*>& list, int depth, bool nested = false) {
    if (depth > kMaxDepth) return;
    ArenaVector<Rule*> out;
    bool changed = false;
    for (Rule* r : list) {
      rules(r->rules, depth + 1, nested || r->kind == RuleKind::kStyle);
      // A nested list would need :is() around it once flattened under its
      // parent; without :is() each selector becomes a rule of its own, with
      // its nested rules after it, as lightningcss flattens it.
      if (nested && !is_supported && r->kind == RuleKind::kStyle && r->selectors && r->selectors->items.size() > 1) {
        changed = true;
        for (Selector* s : r->selectors->items) {
          Rule* copy = clone(arena, r, depth);
          copy->selectors = single(arena, s);
          out.push_back(arena, copy);
        }
        continue;
      }
      if (r->kind != RuleKind::kStyle || !r->selectors || r->selectors->items.size() < 2 ||
          check.supported(r->selectors, depth)) {
        out.push_back(arena, r);
        continue;
      }
      const ArenaVector<Selector*>& items = r->selectors->items;
      changed = true;
      // Wrapped only when both figures agree the specificities are equal:
      // lightningcss's alone would let :is() raise some selectors' weight.
      bool same_specificity = true, same_without_has = true, pseudo_element = false;
      uint64_t first = specificity(items[0], depth, true);
      uint64_t first_without_has = specificity(items[0], depth, false);
      for (const Selector* s : items) {
        if (specificity(s, depth, true) != first) same_specificity = false;
        if (specificity(s, depth, false) != first_without_has) same_without_has = false;
        if (has_pseudo_element(s)) pseudo_element = true;
      }
      if (is_supported && same_specificity && same_without_has && !pseudo_element) {
        Component is;
        is.kind = SelKind::kPseudoClass;
        is.name = "is";
        is.is_function = true;
        is.selectors = nested ? explicit_nesting(r->selectors, depth) : r->selectors;
        Selector* s = arena.make<Selector>();
        s->parts.push_back(arena, is);
        r->selectors = single(arena, s);
        out.push_back(arena, r);
        continue;
      }
      // A rule without nested rules is not split: lightningcss's minifier does
      // the same split on the printed rule, and when it merges that rule into
      // a neighbour it drops the split-off selectors, so splitting here would
      // only make the two outputs differ.
      if (r->rules.empty() && !split_flat) {
        out.push_back(arena, r);
        continue;
      }
      // The supported selectors keep the declarations first, then each
      // unsupported selector's copy with its nested rules, then the nested
      // rules of the supported ones.
      SelectorList* kept = arena.make<SelectorList>();
      for (Selector* s : items) {
        if (check.supported(s, depth)) kept->items.push_back(arena, s);
      }
      if (!kept->items.empty() && (!r->declarations.empty() || r->rules.empty())) {
        Rule* head = arena.make<Rule>(*r);
        head->selectors = kept;
        head->rules = {};
        out.push_back(arena, head);
      }
      for (Selector* s : items) {
        if (check.supported(s, depth)) continue;
        Rule* copy = clone(arena, r, depth);
        copy->selectors = single(arena, s);
        out.push_back(arena, copy);
      }
      if (!kept->items.empty() && !r->rules.empty()) {
        r->selectors = kept;
        r->declarations = {};
        out.push_back(arena, r);
      }
    }
    if (changed) list = out;
  }
};

}  // namespace

void split_unsupported_selectors(Stylesheet& sheet, const browsers::Targets& targets) {
  if (targets.empty()) return;
  const bool is_supported = targets_support(targets, LoweredFeature::kIsSelector);
  Splitter sp{*sheet.arena, {}, is_supported, !is_supported};
  sp.check.dir_supported = targets_support(targets, LoweredFeature::kDirSelector);
  sp.check.has_supported = targets_support(targets, LoweredFeature::kHasSelector);
  sp.check.is_supported = is_supported;
  for (size_t i = 0; i < std::size(kVersionedPseudos); ++i) {
    sp.check.missing[i] = !browsers::supported_by_all(targets, kVersionedPseudos[i].feature);
  }
  sp.rules(sheet.rules, 0);
}

namespace {

void inline_is(Arena& arena, SelectorList* l, int depth);

// Rebuilds the compound parts with each inlinable :is() replaced by what it
// holds (itself rebuilt the same way first).
void inline_is(Arena& arena, Selector* s, int depth) {
  if (depth > kMaxDepth) return;
  bool any = false, after_element = false;
  for (Component& c : s->parts) {
    if (c.selectors) inline_is(arena, c.selectors, depth + 1);
    if (c.kind == SelKind::kCombinator) after_element = false;
    if (c.kind == SelKind::kPseudoElement) after_element = true;
    any = any || inlinable(c, after_element);
  }
  if (!any) return;
  ArenaVector<Component> parts;
  after_element = false;
  for (const Component& c : s->parts) {
    if (c.kind == SelKind::kCombinator) after_element = false;
    if (c.kind == SelKind::kPseudoElement) after_element = true;
    if (!inlinable(c, after_element)) {
      parts.push_back(arena, c);
      continue;
    }
    for (const Component& inner : c.selectors->items[0]->parts) parts.push_back(arena, inner);
  }
  s->parts = parts;
}

void inline_is(Arena& arena, SelectorList* l, int depth) {
  for (Selector* s : l->items) inline_is(arena, s, depth);
}

void inline_is_rules(Arena& arena, ArenaVector<Rule*>& rules, int depth) {
  if (depth > kMaxDepth) return;
  for (Rule* r : rules) {
    if (r->kind == RuleKind::kStyle && r->selectors) inline_is(arena, r->selectors, depth);
    inline_is_rules(arena, r->rules, depth + 1);
  }
}

}  // namespace

void inline_single_is(Stylesheet& sheet) { inline_is_rules(*sheet.arena, sheet.rules, 0); }

}  // namespace quarn::css
