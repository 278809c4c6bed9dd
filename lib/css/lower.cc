// Nesting flattening and feature support decisions.
#include "lib/css/passes.h"
#include "lib/css/color.h"
#include "lib/css/parser_internal.h"
#include "lib/css/token_build.h"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#if __has_include("lib/browsers/features.h")
#include "lib/browsers/features.h"
#endif

namespace quarn::css {

bool targets_support(const browsers::Targets& targets, LoweredFeature feature) {
  if (targets.empty()) return true;
  switch (feature) {
    case LoweredFeature::kNesting: return browsers::supported_by_all(targets, browsers::Feature::kCssNesting);
    case LoweredFeature::kMediaRangeSyntax:
      return browsers::supported_by_all(targets, browsers::Feature::kMediaRangeSyntax);
    case LoweredFeature::kIsSelector: return browsers::supported_by_all(targets, browsers::Feature::kIsSelector);
    case LoweredFeature::kDirSelector: return browsers::supported_by_all(targets, browsers::Feature::kDirSelector);
    case LoweredFeature::kLightDark: return browsers::supported_by_all(targets, browsers::Feature::kLightDark);
    case LoweredFeature::kLabColors: return browsers::supported_by_all(targets, browsers::Feature::kLabColors);
    case LoweredFeature::kOklabColors: return browsers::supported_by_all(targets, browsers::Feature::kOklabColors);
    case LoweredFeature::kColorFunction: return browsers::supported_by_all(targets, browsers::Feature::kColorFunction);
    case LoweredFeature::kDisplayP3WithoutLab:
      return browsers::supported_by_some_without(targets, browsers::Feature::kDisplayP3Colors,
                                                 browsers::Feature::kLabColors);
    case LoweredFeature::kHwbColors: return browsers::supported_by_all(targets, browsers::Feature::kHwbColors);
    case LoweredFeature::kColorMix: return browsers::supported_by_all(targets, browsers::Feature::kColorMix);
    case LoweredFeature::kRelativeColors:
      return browsers::supported_by_all(targets, browsers::Feature::kRelativeColors);
    case LoweredFeature::kHasSelector: return browsers::supported_by_all(targets, browsers::Feature::kHasSelector);
    case LoweredFeature::kLangSelectorList:
      return browsers::supported_by_all(targets, browsers::Feature::kLangSelectorList);
    case LoweredFeature::kLogicalInsetLonghands:
      return browsers::supported_by_all(targets, browsers::Feature::kLogicalInsetLonghands);
    case LoweredFeature::kLogicalMarginPaddingLonghands:
      return browsers::supported_by_all(targets, browsers::Feature::kLogicalMarginPaddingLonghands);
    case LoweredFeature::kSpaceSeparatedColors:
      return browsers::supported_by_all(targets, browsers::Feature::kSpaceSeparatedColors);
    case LoweredFeature::kLogicalBorderRadius:
      return browsers::supported_by_all(targets, browsers::Feature::kLogicalBorderRadius);
    case LoweredFeature::kDisplayP3Colors:
      return browsers::supported_by_all(targets, browsers::Feature::kDisplayP3Colors);
    case LoweredFeature::kNotSelectorList:
      return browsers::supported_by_all(targets, browsers::Feature::kNotSelectorList);
    case LoweredFeature::kClamp: return browsers::supported_by_all(targets, browsers::Feature::kClampFunction);
    case LoweredFeature::kInset: return browsers::supported_by_all(targets, browsers::Feature::kInsetProperty);
    case LoweredFeature::kLogicalProperties:
      return browsers::supported_by_all(targets, browsers::Feature::kLogicalProperties);
  }
  return true;
}

namespace {

void census_of(ArenaVector<Rule*>& rules, ValueCensus& c, uint32_t depth) {
  // Deeper than any pass walks: what lies below changes nothing.
  if (depth > 600) return;
  for (Rule* r : rules) {
    for (Declaration& d : r->declarations) {
      if (!d.custom && d.name.size() == 12 && equals_ascii_ci(d.name, "color-scheme")) c.light_dark = true;
      uint8_t holds = kCensusTaken;
      for (const Token& t : d.value) {
        if (t.kind == TokenKind::kIdent) {
          if (t.value.size() == 4 && equals_ascii_ci(t.value, "from")) holds |= kCensusComputable;
          continue;
        }
        if (t.kind != TokenKind::kFunction) continue;
        std::string_view n = t.value;
        switch (n.size()) {
          case 3:
            if (equals_ascii_ci(n, "lab") || equals_ascii_ci(n, "lch")) holds |= kCensusLab;
            else if (equals_ascii_ci(n, "hwb")) holds |= kCensusComputable;
            break;
          case 5:
            if (equals_ascii_ci(n, "color") || equals_ascii_ci(n, "oklab") || equals_ascii_ci(n, "oklch")) {
              holds |= kCensusLab;
            }
            break;
          case 9:
            if (equals_ascii_ci(n, "color-mix")) holds |= kCensusComputable;
            break;
          case 10:
            if (equals_ascii_ci(n, "light-dark")) holds |= kCensusLightDark;
            break;
          default:
            break;
        }
      }
      d.census = holds;
      c.lab_family = c.lab_family || (holds & kCensusLab);
      c.computable = c.computable || (holds & kCensusComputable);
      c.light_dark = c.light_dark || (holds & kCensusLightDark);
    }
    census_of(r->rules, c, depth + 1);
  }
}

}  // namespace

ValueCensus take_value_census(Stylesheet& sheet) {
  ValueCensus c;
  census_of(sheet.rules, c, 0);
  return c;
}

namespace {

bool has_nesting(const SelectorList* l);

bool has_nesting(const Selector* s) {
  for (const Component& c : s->parts) {
    if (c.kind == SelKind::kNesting) return true;
    if (c.selectors && has_nesting(c.selectors)) return true;
  }
  return false;
}

bool has_nesting(const SelectorList* l) {
  for (const Selector* s : l->items) {
    if (has_nesting(s)) return true;
  }
  return false;
}

bool is_simple(const Selector* s) {
  for (const Component& c : s->parts) {
    if (c.kind == SelKind::kCombinator) return false;
  }
  return true;
}

bool has_type(const Selector* s) {
  for (const Component& c : s->parts) {
    if (c.kind == SelKind::kType || c.kind == SelKind::kUniversal) return true;
  }
  return false;
}

// Whether `rest` may follow a selector that ends in a pseudo-element: only
// user-action pseudo-classes (and scrollbar states after ::-webkit-scrollbar*)
// can. Anything else would make an invalid selector once the parent is
// written in place of "&".
bool may_follow_pseudo_element(const Selector* parent, const Component* rest, size_t count) {
  const Component* last = nullptr;
  for (const Component& c : parent->parts) {
    if (c.kind == SelKind::kPseudoElement) last = &c;
    else if (c.kind == SelKind::kCombinator) last = nullptr;
  }
  if (!last) return true;
  bool scrollbar = is_scrollbar_element(last->name);
  if (!scrollbar && !is_known_pseudo_element(last->name) && !in_list(last->name, {"part", "slotted"})) return true;
  for (size_t i = 0; i < count; ++i) {
    const Component& c = rest[i];
    if (c.kind != SelKind::kPseudoClass) return false;
    if (is_user_action(c.name)) continue;
    if (c.is_function && in_list(c.name, {"not", "is", "where"})) continue;
    if (scrollbar && !c.is_function && is_scrollbar_class(c.name)) continue;
    return false;
  }
  return true;
}
// Every "&" copies its parent, so each level of "& &" or of a list inside a list doubles
// the printed selector: 30 levels in 150 bytes would print gigabytes. The parts that the
// flat selectors print, summed over the stylesheet, are bounded instead (real stylesheets
// stay far below: all of Bootstrap prints about 50 000).
constexpr uint64_t kMaxFlatSelectorParts = uint64_t{1} << 22;

}  // namespace

Selector* with_leading_nesting(Arena& arena, const Selector* s) {
  Selector* e = arena.make<Selector>();
  Component amp;
  amp.kind = SelKind::kNesting;
  e->parts.push_back(arena, amp);
  if (s->parts.empty() || s->parts[0].kind != SelKind::kCombinator) {
    Component d;
    d.kind = SelKind::kCombinator;
    d.combinator = Combinator::kDescendant;
    e->parts.push_back(arena, d);
  }
  for (const Component& c : s->parts) e->parts.push_back(arena, c);
  return e;
}

namespace {

struct Flattener {
  Flattener(Arena& a, const browsers::Targets& t)
      : arena(a), targets(t), is_supported(targets_support(t, LoweredFeature::kIsSelector)) {}
  Arena& arena;
  const browsers::Targets& targets;
  const bool is_supported;
  uint64_t parts_left = kMaxFlatSelectorParts;
  bool too_large = false;
  Position too_large_at;
  // Printed parts of a selector list, including those of its nested lists; lists are
  // shared between rules after substitution, so sizes are cached by address.
  std::unordered_map<const SelectorList*, uint64_t> sizes;

  uint64_t size_of(const SelectorList* l) {
    if (!l) return 0;
    auto it = sizes.find(l);
    if (it != sizes.end()) return it->second;
    uint64_t n = 0;
    for (const Selector* s : l->items) n = std::min(n + size_of(s), kMaxFlatSelectorParts + 1);
    sizes.emplace(l, n);
    return n;
  }
  uint64_t size_of(const Selector* s) {
    uint64_t n = 0;
    for (const Component& c : s->parts) n = std::min(n + 1 + size_of(c.selectors), kMaxFlatSelectorParts + 1);
    return n;
  }
  // Takes `n` parts from the budget; false (and the flattening stops) once it is spent.
  bool spend(uint64_t n) {
    if (too_large) return false;
    if (n <= parts_left) {
      parts_left -= n;
      return true;
    }
    too_large = true;
    return false;
  }

  // Replaces every "&" in `s` by `parent` (null parent: ":scope").
  Selector* substitute(const Selector* s, const SelectorList* parent, bool top) {
    Selector* out = arena.make<Selector>();
    bool first = top;
    for (size_t k = 0; k < s->parts.size(); ++k) {
      Component c = s->parts[k];
      if (too_large) return out;
      if (c.kind == SelKind::kNesting) {
        if (!spend(1 + size_of(parent))) return out;
        if (!parent) {
          Component scope;
          scope.kind = SelKind::kPseudoClass;
          scope.name = "scope";
          out->parts.push_back(arena, scope);
        } else if (parent->items.size() == 1 &&
                   (first || (!has_type(parent->items[0]) && is_simple(parent->items[0]))) &&
                   may_follow_pseudo_element(parent->items[0], s->parts.data() + k + 1, s->parts.size() - k - 1)) {
          for (const Component& p : parent->items[0]->parts) out->parts.push_back(arena, p);
        } else {
          Component is;
          is.kind = SelKind::kPseudoClass;
          is.name = "is";
          is.is_function = true;
          is.selectors = const_cast<SelectorList*>(parent);
          out->parts.push_back(arena, is);
        }
        first = false;
        continue;
      }
      first = false;
      if (c.selectors && has_nesting(c.selectors)) {
        SelectorList* l = arena.make<SelectorList>();
        // An argument that starts with "&" takes the parent as written, as at
        // the top; a parent list stays one argument, wrapped in :is().
        for (const Selector* inner : c.selectors->items) l->items.push_back(arena, substitute(inner, parent, true));
        c.selectors = l;
      }
      out->parts.push_back(arena, c);
    }
    return out;
  }

  // Without :is(), "&" standing for one complex selector of two compounds `X c B`,
  // after a combinator, is written out as the selectors that together match exactly
  // what `L d :is(X c B)` matches: the element matched by L's last compound (call it G)
  // and the one matched by X (F) are either the same element or stand in an order the
  // two relations allow. Each selector holds the same parts, so the weight is kept.
  // False (and nothing added) for any other form; it then keeps its :is().
  bool lower_complex_parent(const Selector* s, const SelectorList* parent, SelectorList* out) {
    if (!parent || parent->items.size() != 1) return false;
    const Selector* p = parent->items[0];
    size_t join = 0, joins = 0;
    for (size_t i = 0; i < p->parts.size(); ++i) {
      const Component& c = p->parts[i];
      if (c.kind == SelKind::kCombinator) {
        join = i;
        ++joins;
      } else if (c.kind == SelKind::kPseudoElement || c.kind == SelKind::kNesting) {
        return false;
      }
    }
    if (joins != 1 || join == 0 || join + 1 >= p->parts.size()) return false;
    const Combinator cp = p->parts[join].combinator;
    const Component* x = p->parts.data();
    const size_t x_size = join;
    const Component* b = p->parts.data() + join + 1;
    const size_t b_size = p->parts.size() - join - 1;

    // One "&", at the top of `s`, in a compound after a combinator.
    size_t amp = s->parts.size();
    for (size_t i = 0; i < s->parts.size(); ++i) {
      const Component& c = s->parts[i];
      if (c.selectors && has_nesting(c.selectors)) return false;
      if (c.kind == SelKind::kNesting) {
        if (amp != s->parts.size()) return false;
        amp = i;
      }
    }
    if (amp == s->parts.size()) return false;
    size_t start = amp, end = amp + 1;
    while (start > 0 && s->parts[start - 1].kind != SelKind::kCombinator) --start;
    while (end < s->parts.size() && s->parts[end].kind != SelKind::kCombinator) ++end;
    for (size_t i = start; i < end; ++i) {
      const Component& c = s->parts[i];
      if (c.kind == SelKind::kType || c.kind == SelKind::kUniversal) return false;
      if (i < amp && c.kind == SelKind::kPseudoElement) return false;
    }
    if (start == 1) return false;
    // "&" in the first compound: nothing before X.
    const bool no_l = start == 0;
    const Combinator d = no_l ? Combinator::kDescendant : s->parts[start - 1].combinator;
    const size_t l_size = no_l ? 0 : start - 1;
    size_t ln = l_size;
    while (ln > 0 && s->parts[ln - 1].kind != SelKind::kCombinator) --ln;
    const bool l_compound = ln == 0;

    // G and F as one element: X's parts join L's last compound, the type first. Two
    // types: the same name is written once, a "*" gives way; two names no element has
    // both leave that selector out; anything else (namespaces, names differing in case
    // only) is not lowered.
    const Component* l_type = nullptr;
    const Component* x_type = nullptr;
    bool l_element = false;
    for (size_t i = ln; i < l_size; ++i) {
      const Component& c = s->parts[i];
      if (c.kind == SelKind::kType || c.kind == SelKind::kUniversal) l_type = &c;
      if (c.kind == SelKind::kPseudoElement) l_element = true;
    }
    for (size_t i = 0; i < x_size; ++i) {
      if (x[i].kind == SelKind::kType || x[i].kind == SelKind::kUniversal) x_type = &x[i];
    }
    bool can_merge = !l_element && ln < l_size, never_same = false;
    const Component* dropped_type = nullptr;  // left out of the merged compound
    if (l_type && x_type) {
      if (l_type->has_namespace || x_type->has_namespace) {
        can_merge = false;
      } else if (x_type->kind == SelKind::kUniversal) {
        dropped_type = x_type;
      } else if (l_type->kind == SelKind::kUniversal) {
        dropped_type = l_type;
      } else if (l_type->name == x_type->name) {
        dropped_type = x_type;
      } else if (equals_ascii_ci(l_type->name, x_type->name)) {
        can_merge = false;
      } else {
        never_same = true;
      }
    }

    // Pieces of an output selector.
    enum Piece : uint8_t { kL, kX, kMerged, kDesc, kChild, kNext, kLater, kEnd };
    auto comb_piece = [](Combinator c) {
      switch (c) {
        case Combinator::kDescendant: return kDesc;
        case Combinator::kChild: return kChild;
        case Combinator::kNextSibling: return kNext;
        case Combinator::kSubsequentSibling: return kLater;
      }
      return kDesc;
    };
    const Piece pd = comb_piece(d), pc = comb_piece(cp);
    // Up to three selectors of up to five pieces; B' and what follows it close each one.
    Piece forms[3][6];
    size_t count = 0;
    bool ok = true;
    auto add = [&](std::initializer_list<Piece> f) {
      size_t i = 0;
      for (Piece q : f) forms[count][i++] = q;
      forms[count][i] = kEnd;
      ++count;
    };
    // G = F: one compound, then the relation of F to B.
    auto same = [&](Piece rel) {
      if (!can_merge) ok = false;
      else if (!never_same) add({kMerged, rel});
    };
    // F beyond G (L moves after X): only where L is one compound.
    auto x_first = [&](std::initializer_list<Piece> f) {
      if (!l_compound) ok = false;
      else add(f);
    };
    const bool d_tree = d == Combinator::kDescendant || d == Combinator::kChild;
    const bool c_tree = cp == Combinator::kDescendant || cp == Combinator::kChild;
    if (no_l) {
      add({kX, pc});
    } else if (d_tree && !c_tree) {
      // Siblings share their parent and ancestors.
      add({kL, pd, kX, pc});
    } else if (d == Combinator::kDescendant && cp == Combinator::kChild) {
      same(kChild);
      add({kL, kDesc, kX, kChild});
    } else if (d == Combinator::kDescendant && cp == Combinator::kDescendant) {
      same(kDesc);
      add({kL, kDesc, kX, kDesc});
      x_first({kX, kDesc, kL, kDesc});
    } else if (d == Combinator::kChild && cp == Combinator::kChild) {
      same(kChild);
    } else if (d == Combinator::kChild && cp == Combinator::kDescendant) {
      same(kChild);
      x_first({kX, kDesc, kL, kChild});
    } else if (!d_tree && c_tree) {
      // The parent or ancestor of B is also that of its sibling G.
      x_first({kX, pc, kL, pd});
    } else if (d == Combinator::kNextSibling && cp == Combinator::kNextSibling) {
      same(kNext);
    } else if (d == Combinator::kNextSibling) {  // F before G
      same(kNext);
      x_first({kX, kLater, kL, kNext});
    } else if (cp == Combinator::kNextSibling) {  // G before F
      same(kNext);
      add({kL, kLater, kX, kNext});
    } else {
      same(kLater);
      add({kL, kLater, kX, kLater});
      x_first({kX, kLater, kL, kLater});
    }
    if (!ok || count == 0) return false;

    for (size_t f = 0; f < count; ++f) {
      Selector* sel = arena.make<Selector>();
      auto push_comb = [&](Combinator c) {
        Component j;
        j.kind = SelKind::kCombinator;
        j.combinator = c;
        sel->parts.push_back(arena, j);
      };
      for (const Piece* q = forms[f]; *q != kEnd; ++q) {
        switch (*q) {
          case kL:
            for (size_t i = 0; i < l_size; ++i) sel->parts.push_back(arena, s->parts[i]);
            break;
          case kX:
            for (size_t i = 0; i < x_size; ++i) sel->parts.push_back(arena, x[i]);
            break;
          case kMerged:
            for (size_t i = 0; i < ln; ++i) sel->parts.push_back(arena, s->parts[i]);
            if (x_type && x_type != dropped_type) {
              for (size_t i = 0; i < x_size; ++i) sel->parts.push_back(arena, x[i]);
              for (size_t i = ln; i < l_size; ++i) {
                if (&s->parts[i] != dropped_type) sel->parts.push_back(arena, s->parts[i]);
              }
            } else {
              for (size_t i = ln; i < l_size; ++i) sel->parts.push_back(arena, s->parts[i]);
              for (size_t i = 0; i < x_size; ++i) {
                if (&x[i] != dropped_type) sel->parts.push_back(arena, x[i]);
              }
            }
            break;
          case kDesc: push_comb(Combinator::kDescendant); break;
          case kChild: push_comb(Combinator::kChild); break;
          case kNext: push_comb(Combinator::kNextSibling); break;
          case kLater: push_comb(Combinator::kSubsequentSibling); break;
          case kEnd: break;
        }
      }
      // B, then the rest of the compound "&" stood in (the parts before "&" too), then the rest.
      for (size_t i = 0; i < b_size; ++i) sel->parts.push_back(arena, b[i]);
      for (size_t i = start; i < end; ++i) {
        if (i != amp) sel->parts.push_back(arena, s->parts[i]);
      }
      for (size_t i = end; i < s->parts.size(); ++i) sel->parts.push_back(arena, s->parts[i]);
      if (!spend(sel->parts.size())) return true;
      out->items.push_back(arena, sel);
    }
    return true;
  }

  // Lists written out by lower_complex_parent, or from one of them: their selectors share
  // one weight, so ":is(list)" in place of "&" is the same as one selector per item.
  std::unordered_set<const SelectorList*> expanded;

  static bool one_nesting(const Selector* s) {
    int n = 0;
    for (const Component& c : s->parts) {
      if (c.selectors && has_nesting(c.selectors)) return false;
      if (c.kind == SelKind::kNesting) ++n;
    }
    return n == 1;
  }

  // `s` with "&" written without :is() where that means the same; false: not done.
  bool expand(const Selector* s, const SelectorList* parent, SelectorList* out) {
    if (!parent || !one_nesting(s)) return false;
    if (parent->items.size() == 1) return lower_complex_parent(s, parent, out);
    if (!expanded.count(parent)) return false;
    for (Selector* p : parent->items) {
      SelectorList* one = arena.make<SelectorList>();
      one->items.push_back(arena, p);
      if (!lower_complex_parent(s, one, out)) out->items.push_back(arena, substitute(s, one, true));
      if (too_large) return true;
    }
    return true;
  }

  // Selectors of a rule nested in `parent` (null at the top or inside @scope).
  SelectorList* resolve(const SelectorList* own, const SelectorList* parent, bool implicit_nesting) {
    if (!(implicit_nesting && parent) && !has_nesting(own)) {
      // Nothing to replace: the list stays (shared, as lists already are after substitution).
      return const_cast<SelectorList*>(own);
    }
    SelectorList* out = arena.make<SelectorList>();
    for (const Selector* s : own->items) {
      const Selector* src = s;
      if (implicit_nesting && parent && !has_nesting(s)) src = with_leading_nesting(arena, s);
      if (has_nesting(src)) {
        if (!is_supported && own->items.size() == 1 && expand(src, parent, out)) {
          expanded.insert(out);
          continue;
        }
        out->items.push_back(arena, substitute(src, parent, true));
      } else {
        out->items.push_back(arena, const_cast<Selector*>(src));
      }
    }
    return out;
  }

  static bool is_group(RuleKind k) {
    return k == RuleKind::kMedia || k == RuleKind::kSupports || k == RuleKind::kContainer ||
           k == RuleKind::kLayerBlock || k == RuleKind::kStartingStyle || k == RuleKind::kMozDocument ||
           k == RuleKind::kScope;
  }

  // Appends the flat form of `rules` to `out`. `parent` is the resolved
  // selector list of the enclosing style rule, if any.
  void flatten(const ArenaVector<Rule*>& rules, const SelectorList* parent, ArenaVector<Rule*>& out,
               bool implicit_nesting) {
    for (Rule* r : rules) {
      if (too_large) return;
      if (r->kind == RuleKind::kStyle) {
        SelectorList* sel = resolve(r->selectors, parent, implicit_nesting);
        if (too_large) {
          too_large_at = r->loc;
          return;
        }
        // A flat rule at the top keeps its place as it is: no copy.
        if (!parent && sel == r->selectors && r->rules.empty()) {
          out.push_back(arena, r);
          continue;
        }
        Rule* flat = arena.make<Rule>(*r);
        flat->selectors = sel;
        flat->rules = {};
        // Unknown at-rules stay inside the rule, where they were written.
        ArenaVector<Rule*> nested;
        for (Rule* c : r->rules) {
          if (c->kind == RuleKind::kUnknown) flat->rules.push_back(arena, c);
          else nested.push_back(arena, c);
        }
        // A rule that only held nested rules disappears once they move out; a
        // rule written empty stays, as printing without optimisation keeps it.
        if (!r->declarations.empty() || !flat->rules.empty() || r->rules.empty()) out.push_back(arena, flat);
        flatten(nested, sel, out, true);
        continue;
      }
      if (r->kind == RuleKind::kNestedDeclarations) {
        if (r->declarations.empty()) continue;
        Rule* flat = arena.make<Rule>(*r);
        flat->kind = RuleKind::kStyle;
        if (parent) {
          flat->selectors = const_cast<SelectorList*>(parent);
          flat->from_nested_declarations = true;
        } else {
          // Declarations directly in a top-level group rule apply to ":scope".
          SelectorList* l = arena.make<SelectorList>();
          Selector* s = arena.make<Selector>();
          Component scope;
          scope.kind = SelKind::kPseudoClass;
          scope.name = "scope";
          s->parts.push_back(arena, scope);
          l->items.push_back(arena, s);
          flat->selectors = l;
        }
        out.push_back(arena, flat);
        continue;
      }
      if (is_group(r->kind)) {
        Rule* g = arena.make<Rule>(*r);
        g->rules = {};
        g->declarations = {};
        if (r->kind == RuleKind::kScope && parent) {
          // "&" in a nested @scope prelude is the parent rule's selector.
          if (g->selectors && has_nesting(g->selectors)) g->selectors = resolve(g->selectors, parent, false);
          if (g->scope_end && has_nesting(g->scope_end)) g->scope_end = resolve(g->scope_end, parent, false);
          if (too_large) {
            too_large_at = r->loc;
            return;
          }
        }
        if (!r->declarations.empty()) {
          Rule* own = arena.make<Rule>();
          own->kind = RuleKind::kNestedDeclarations;
          own->declarations = r->declarations;
          own->loc = r->loc;
          ArenaVector<Rule*> one;
          one.push_back(arena, own);
          flatten(one, r->kind == RuleKind::kScope ? nullptr : parent, g->rules, false);
        }
        // Inside @scope, rules are relative to the scope root, not to a parent.
        const SelectorList* inner_parent = r->kind == RuleKind::kScope ? nullptr : parent;
        flatten(r->rules, inner_parent, g->rules, r->kind != RuleKind::kScope && parent != nullptr);
        out.push_back(arena, g);
        continue;
      }
      out.push_back(arena, r);
    }
  }
};

}  // namespace

namespace {

// Whether flattening would change anything: a selector with "&", a style rule holding rules,
// or declarations outside a style rule, in the rules that flattening walks (group rules and
// their contents). Most stylesheets are written flat, and copying every rule to find that
// out costs a walk over all of them and their memory.
bool needs_flattening(const ArenaVector<Rule*>& rules, uint32_t depth) {
  if (depth > 600) return true;  // deep enough to let the flattening itself decide
  for (const Rule* r : rules) {
    switch (r->kind) {
      case RuleKind::kStyle:
        if (!r->rules.empty() || (r->selectors && has_nesting(r->selectors))) return true;
        break;
      case RuleKind::kNestedDeclarations:
        return true;
      case RuleKind::kMedia:
      case RuleKind::kSupports:
      case RuleKind::kContainer:
      case RuleKind::kLayerBlock:
      case RuleKind::kStartingStyle:
      case RuleKind::kMozDocument:
      case RuleKind::kScope:
        if (!r->declarations.empty()) return true;
        if (r->kind == RuleKind::kScope &&
            ((r->selectors && has_nesting(r->selectors)) || (r->scope_end && has_nesting(r->scope_end)))) {
          return true;
        }
        if (needs_flattening(r->rules, depth + 1)) return true;
        break;
      default:
        break;
    }
  }
  return false;
}

}  // namespace

bool flatten_nesting(Stylesheet& sheet, const browsers::Targets& targets, Error& error) {
  if (!needs_flattening(sheet.rules, 0)) return true;
  Flattener f{*sheet.arena, targets};
  ArenaVector<Rule*> out;
  f.flatten(sheet.rules, nullptr, out, false);
  if (f.too_large) {
    error.message = "Nested selectors expand to more than " + std::to_string(kMaxFlatSelectorParts) + " parts";
    error.has_location = true;
    error.location = f.too_large_at;
    return false;
  }
  sheet.rules = out;
  return true;
}

}  // namespace quarn::css

// ---- light-dark() and color-scheme for browsers without light-dark() ----

namespace quarn::css {
namespace {

bool name_is(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (x != b[i]) return false;
  }
  return true;
}

// What one light-dark() argument is, as a colour.
enum class Arm { kOther, kSrgb, kModern, kColor };

Arm classify_arm(const Token* t, uint32_t n, uint8_t rgba[4]) {
  if (n == 0) return Arm::kOther;
  if (read_srgb_color(t, n, rgba)) return Arm::kSrgb;
  if (n == 1 && t[0].kind == TokenKind::kIdent && name_is(t[0].value, "currentcolor")) return Arm::kColor;
  if (t[0].kind != TokenKind::kFunction || block_end(t, n, 0) != n - 1) return Arm::kOther;
  ParsedColor c;
  if (read_color(t, n, c)) return c.space == ParsedColor::kColor ? Arm::kColor : Arm::kModern;
  return Arm::kOther;
}

// light-dark(A, B) -> var(--lightningcss-light, A) var(--lightningcss-dark, B).
// When A and B are both colours they are read as colours: sRGB ones print as
// hex, or as lab() next to an oklch()/lab() one so that both sides lower
// alike. Otherwise the colours inside stay as written.
void lower_light_dark(Arena& arena, const Token* t, uint32_t n, std::vector<Token>& out, uint32_t depth,
                      bool keep_colors) {
  for (uint32_t i = 0; i < n; ++i) {
    if (depth < 64 && t[i].kind == TokenKind::kFunction && name_is(t[i].value, "light-dark")) {
      uint32_t j = block_end(t, n, i), comma = 0;
      uint32_t level = 0;
      for (uint32_t k = i + 1; k < j; ++k) {
        if (t[k].opens_block()) ++level;
        else if (is_closer_kind(t[k].kind)) --level;
        else if (level == 0 && t[k].kind == TokenKind::kComma && !comma) comma = k;
      }
      if (comma) {
        uint32_t from[2] = {i + 1, comma + 1}, to[2] = {comma, j};
        uint8_t rgba[2][4];
        Arm arm[2];
        for (int a = 0; a < 2; ++a) {
          while (from[a] < to[a] && t[from[a]].kind == TokenKind::kWhitespace) ++from[a];
          while (to[a] > from[a] && t[to[a] - 1].kind == TokenKind::kWhitespace) --to[a];
          arm[a] = classify_arm(t + from[a], to[a] - from[a], rgba[a]);
        }
        bool typed = arm[0] != Arm::kOther && arm[1] != Arm::kOther;
        bool modern = typed && (arm[0] == Arm::kModern || arm[1] == Arm::kModern);
        for (int a = 0; a < 2; ++a) {
          out.push_back(make_token(TokenKind::kFunction, "var"));
          out.push_back(make_token(TokenKind::kIdent, a == 0 ? "--lightningcss-light" : "--lightningcss-dark"));
          out.push_back(make_token(TokenKind::kComma));
          out.push_back(make_token(TokenKind::kWhitespace, " "));
          if (typed && arm[a] == Arm::kSrgb && modern) {
            float lab[3];
            srgb_to_lab_values(rgba[a], lab);
            append_color_function(out, "lab", {}, lab, true, rgba[a][3] < 255 ? rgba[a][3] / 255.0f : 1);
          } else if (typed && arm[a] == Arm::kSrgb) {
            std::string text;
            srgb_to_css(rgba[a], text);
            std::string_view v = arena.copy(text);
            if (v[0] == '#') out.push_back(make_token(TokenKind::kHash, v.substr(1)));
            else out.push_back(make_token(TokenKind::kIdent, v));
          } else {
            lower_light_dark(arena, t + from[a], to[a] - from[a], out, depth + 1, keep_colors || !typed);
          }
          out.push_back(make_token(TokenKind::kCloseParen));
          if (a == 0) out.push_back(make_token(TokenKind::kWhitespace, " "));
        }
        i = j;
        continue;
      }
    }
    out.push_back(t[i]);
    if (keep_colors && t[i].kind == TokenKind::kFunction) out.back().as_written = true;
  }
}

bool mentions_light_dark(TokenList v) {
  for (const Token& t : v) {
    if (t.kind == TokenKind::kFunction && name_is(t.value, "light-dark")) return true;
  }
  return false;
}

struct SchemeLowering {
  Arena& arena;

  TokenList list(std::initializer_list<Token> toks) {
    Token* p = arena.allocate_array<Token>(toks.size());
    uint32_t k = 0;
    for (const Token& t : toks) p[k++] = t;
    return TokenList{p, k};
  }

  Declaration custom(std::string_view name, bool on, bool important) {
    Declaration d;
    d.name = name;
    d.custom = true;
    d.important = important;
    if (on) d.value = list({make_token(TokenKind::kIdent, "initial")});
    return d;
  }

  // Adds the custom properties that light-dark() reads before each
  // color-scheme declaration; returns true when a dark variant is needed.
  bool declarations(ArenaVector<Declaration>& decls) {
    bool any = false;
    for (const Declaration& d : decls) {
      if ((!d.custom && name_is(d.name, "color-scheme")) ||
          (may_hold(d, kCensusLightDark) && mentions_light_dark(d.value))) {
        any = true;
        break;
      }
    }
    if (!any) return false;
    bool needs_dark = false;
    ArenaVector<Declaration> out;
    for (Declaration& d : decls) {
      if (may_hold(d, kCensusLightDark) && mentions_light_dark(d.value)) {
        std::vector<Token> v;
        lower_light_dark(arena, d.value.data, d.value.size, v, 0, false);
        Token* p = arena.allocate_array<Token>(v.size());
        for (size_t i = 0; i < v.size(); ++i) p[i] = v[i];
        d.value = TokenList{p, static_cast<uint32_t>(v.size())};
        d.census |= kCensusLab;  // a modern colour's arm is written as lab()
      }
      if (!d.custom && name_is(d.name, "color-scheme")) {
        bool light = false, dark = false, other = false;
        for (const Token& t : d.value) {
          if (t.kind == TokenKind::kIdent) {
            if (name_is(t.value, "light")) light = true;
            else if (name_is(t.value, "dark")) dark = true;
          } else if (t.kind != TokenKind::kWhitespace) {
            other = true;
          }
        }
        if (!other && (light || dark)) {
          out.push_back(arena, custom("--lightningcss-light", light, d.important));
          out.push_back(arena, custom("--lightningcss-dark", !light, d.important));
          if (light && dark) needs_dark = true;
        }
      }
      out.push_back(arena, d);
    }
    decls = out;
    return needs_dark;
  }

  Rule* dark_media(const Rule* style) {
    Rule* m = arena.make<Rule>();
    m->kind = RuleKind::kMedia;
    m->name = "media";
    m->has_block = true;
    m->media = arena.make<MediaQueryList>();
    MediaQuery* q = arena.make<MediaQuery>();
    q->condition = arena.make<MediaCondition>();
    q->condition->kind = MediaCondition::Kind::kFeature;
    q->condition->feature.form = MediaFeature::Form::kPlain;
    q->condition->feature.name = "prefers-color-scheme";
    q->condition->feature.value = list({make_token(TokenKind::kIdent, "dark")});
    m->media->queries.push_back(arena, q);
    Rule* r = arena.make<Rule>();
    r->kind = RuleKind::kStyle;
    r->has_block = true;
    r->selectors = style->selectors;
    r->declarations.push_back(arena, custom("--lightningcss-light", false, false));
    r->declarations.push_back(arena, custom("--lightningcss-dark", true, false));
    m->rules.push_back(arena, r);
    return m;
  }

  void rules(ArenaVector<Rule*>& list, uint32_t depth) {
    if (depth > 512) return;
    // A new list only once a rule is added to it.
    ArenaVector<Rule*> out;
    bool grown = false;
    for (uint32_t i = 0; i < list.size(); ++i) {
      Rule* r = list[i];
      bool dark = declarations(r->declarations);
      rules(r->rules, depth + 1);
      if (dark && r->kind == RuleKind::kStyle) {
        if (!grown) {
          for (uint32_t k = 0; k < i; ++k) out.push_back(arena, list[k]);
          grown = true;
        }
        out.push_back(arena, r);
        out.push_back(arena, dark_media(r));
      } else if (grown) {
        out.push_back(arena, r);
      }
    }
    if (grown) list = out;
  }
};

}  // namespace

void lower_light_dark(Stylesheet& sheet) {
  SchemeLowering s{*sheet.arena};
  s.rules(sheet.rules, 0);
}

}  // namespace quarn::css

// ---- lab(), lch(), oklab(), oklch(), color() for browsers without them ----

namespace quarn::css {
namespace {

struct ColorLowering {
  Arena& arena;
  bool lower_lab, lower_oklab, lower_color;
  // Some target shows color(display-p3 ...) but not lab(): a display-p3
  // declaration goes between the sRGB fallback and the lab() one.
  bool p3_middle = false;
  // Every target shows display-p3: it replaces the sRGB fallback.
  bool p3_all = false;

  bool wanted(const ParsedColor& c) const {
    switch (c.space) {
      case ParsedColor::kOklch:
      case ParsedColor::kOklab: return lower_oklab;
      case ParsedColor::kLab:
      case ParsedColor::kLch: return lower_lab;
      case ParsedColor::kColor: return lower_color;
    }
    return false;
  }

  TokenList to_list(const std::vector<Token>& v) {
    Token* p = arena.allocate_array<Token>(v.size());
    for (size_t i = 0; i < v.size(); ++i) p[i] = v[i];
    return TokenList{p, static_cast<uint32_t>(v.size())};
  }

  // Builds the sRGB fallback value and the modern value (oklab/oklch as
  // lab()); false when the value has no colour to lower.
  bool rewrite(TokenList v, TokenList& fallback, TokenList& modern, bool* p3 = nullptr, TokenList* middle = nullptr) {
    std::vector<Token> fb, md, mid;
    bool any = false, any_mid = false;
    for (uint32_t i = 0; i < v.size; ++i) {
      const Token& t = v[i];
      if (t.kind == TokenKind::kFunction) {
        uint32_t level = 1, j = i + 1;
        for (; j < v.size; ++j) {
          if (v[j].opens_block()) ++level;
          else if (is_closer_kind(v[j].kind) && --level == 0) break;
        }
        uint32_t n = (j < v.size ? j + 1 : v.size) - i;
        ParsedColor c;
        if (!t.as_written && read_color(v.data + i, n, c) && wanted(c)) {
          any = true;
          if (p3 && c.space == ParsedColor::kColor) *p3 = true;
          std::string hex, text;
          color_to_srgb_hex(c, hex);
          uint8_t rgba[4];
          Token h;
          h.value = std::string_view(hex).substr(1);
          h.kind = TokenKind::kHash;
          if (read_srgb_color(&h, 1, rgba)) srgb_to_css(rgba, text);
          else text = hex;
          std::string_view shown = arena.copy(text);
          if (shown[0] == '#') h.value = shown.substr(1);
          else h = make_token(TokenKind::kIdent, shown);
          fb.push_back(h);
          if (middle && !(c.space == ParsedColor::kColor && c.rgb_space == ColorSpace::kDisplayP3)) {
            float rgb[3];
            color_to_space(c, ColorSpace::kDisplayP3, rgb);
            append_color_function(mid, "color", "display-p3", rgb, false, c.alpha);
            any_mid = true;
          } else if (middle) {
            for (uint32_t k = i; k < i + n; ++k) mid.push_back(v[k]);
          }
          if (c.space == ParsedColor::kOklch || c.space == ParsedColor::kOklab) {
            float lab[3];
            color_to_lab_values(c, lab);
            append_color_function(md, "lab", {}, lab, true, c.alpha);
          } else {
            for (uint32_t k = i; k < i + n; ++k) md.push_back(v[k]);
          }
          i += n - 1;
          continue;
        }
      }
      fb.push_back(t);
      md.push_back(t);
      if (middle) mid.push_back(t);
    }
    if (!any) return false;
    fallback = to_list(fb);
    modern = to_list(md);
    if (middle) *middle = any_mid ? to_list(mid) : TokenList{};
    return true;
  }

  static bool has_earlier(const ArenaVector<Declaration>& decls, uint32_t i) {
    const Declaration& d = decls[i];
    for (uint32_t k = 0; k < i; ++k) {
      const Declaration& e = decls[k];
      if (!e.custom && !e.important && !d.important && equals_ascii_ci(e.name, d.name)) return true;
    }
    return false;
  }

  // Returns the @supports rule to place after `r`, if its custom properties
  // need one.
  // Rules to place after `r`: @supports copies of its custom properties.
  // Values with var() or syntax a typed reader would not take (interpolation
  // in gradients) are treated like custom properties: the fallback stays in
  // place and the modern value goes into an @supports rule.
  static bool kept_as_tokens(TokenList v) {
    uint32_t gradient_depth = 0, depth = 0;
    for (const Token& t : v) {
      if (t.opens_block()) {
        ++depth;
        if (t.kind == TokenKind::kFunction) {
          if (name_is(t.value, "env") || name_is(t.value, "attr")) return true;
          // light-dark() lowered from two colours reads as a colour still.
          if (name_is(t.value, "var") && !(&t + 1 < v.data + v.size && (&t)[1].kind == TokenKind::kIdent &&
                                           ((&t)[1].value == "--lightningcss-light" ||
                                            (&t)[1].value == "--lightningcss-dark"))) {
            return true;
          }
          std::string_view n = t.value;
          if (!gradient_depth && n.size() > 8 && n.substr(n.size() - 8) == "gradient") gradient_depth = depth;
        }
      } else if (is_closer_kind(t.kind)) {
        if (depth == gradient_depth) gradient_depth = 0;
        if (depth) --depth;
      } else if (gradient_depth && t.kind == TokenKind::kIdent && name_is(t.value, "in")) {
        return true;
      }
    }
    return false;
  }

  static bool mentions_color_function(TokenList v) {
    for (const Token& t : v) {
      if (t.kind == TokenKind::kFunction &&
          (name_is(t.value, "color") || name_is(t.value, "lab") || name_is(t.value, "lch") ||
           name_is(t.value, "oklab") || name_is(t.value, "oklch"))) {
        return true;
      }
    }
    return false;
  }

  std::pair<Rule*, Rule*> declarations(Rule* r) {
    bool any = false;
    for (const Declaration& d : r->declarations) any = any || (may_hold(d, kCensusLab) && mentions_color_function(d.value));
    if (!any) return {nullptr, nullptr};
    ArenaVector<Declaration> out;
    ArenaVector<Declaration> lab, p3;
    for (uint32_t i = 0; i < r->declarations.size(); ++i) {
      Declaration& d = r->declarations[i];
      if (!may_hold(d, kCensusLab)) {
        out.push_back(arena, d);
        continue;
      }
      TokenList fallback, modern;
      bool uses_p3 = false;
      bool as_tokens = d.custom || kept_as_tokens(d.value);
      // An earlier declaration of the same property is the author's own
      // fallback: the modern value stays as written after it.
      if (!as_tokens && has_earlier(r->declarations, i)) {
        out.push_back(arena, d);
        continue;
      }
      TokenList middle;
      if (!rewrite(d.value, fallback, modern, &uses_p3, p3_middle ? &middle : nullptr)) {
        out.push_back(arena, d);
        continue;
      }
      if (p3_all) {
        // Nothing but display-p3 colours, which every target shows.
        if (!middle.size) {
          out.push_back(arena, d);
          continue;
        }
        fallback = middle;
        middle = {};
      }
      Declaration f = d;
      f.value = fallback;
      Declaration m = d;
      m.value = modern;
      out.push_back(arena, f);
      Declaration p = d;
      p.value = middle;
      if (as_tokens && middle.size) {
        p3.push_back(arena, p);
        lab.push_back(arena, m);
        continue;
      }
      if (middle.size) out.push_back(arena, p);
      if (as_tokens) (uses_p3 ? p3 : lab).push_back(arena, m);
      else out.push_back(arena, m);
    }
    r->declarations = out;
    // Declarations that sat inside a nested rule keep the fallback only, as
    // lightningcss prints them.
    if (r->kind != RuleKind::kStyle || r->from_nested_declarations) return {nullptr, nullptr};
    Rule* lab_rule = lab.empty() ? nullptr : supports_rule(r, lab, false);
    Rule* p3_rule = p3.empty() ? nullptr : supports_rule(r, p3, true);
    // Where display-p3 is the step below lab(), its copy comes first.
    if (p3_middle) return {p3_rule, lab_rule};
    return {lab_rule, p3_rule};
  }

  // @supports (color: lab(0% 0 0)) or (color: color(display-p3 0 0 0)).
  Rule* supports_rule(const Rule* r, ArenaVector<Declaration> decls, bool p3) {
    Rule* s = arena.make<Rule>();
    s->kind = RuleKind::kSupports;
    s->name = "supports";
    s->has_block = true;
    std::vector<Token> p;
    p.push_back(make_token(TokenKind::kOpenParen));
    p.push_back(make_token(TokenKind::kIdent, "color"));
    p.push_back(make_token(TokenKind::kColon));
    p.push_back(make_token(TokenKind::kWhitespace, " "));
    if (p3) {
      p.push_back(make_token(TokenKind::kFunction, "color"));
      p.push_back(make_token(TokenKind::kIdent, "display-p3"));
      p.push_back(make_token(TokenKind::kWhitespace, " "));
    } else {
      p.push_back(make_token(TokenKind::kFunction, "lab"));
    }
    p.push_back(computed_number(0, p3 ? TokenKind::kNumber : TokenKind::kPercentage));
    p.push_back(make_token(TokenKind::kWhitespace, " "));
    p.push_back(computed_number(0));
    p.push_back(make_token(TokenKind::kWhitespace, " "));
    p.push_back(computed_number(0));
    p.push_back(make_token(TokenKind::kCloseParen));
    p.push_back(make_token(TokenKind::kCloseParen));
    s->prelude = to_list(p);
    Rule* inner = arena.make<Rule>();
    inner->kind = RuleKind::kStyle;
    inner->has_block = true;
    inner->selectors = r->selectors;
    inner->declarations = decls;
    s->rules.push_back(arena, inner);
    return s;
  }

  static bool guards_colors(TokenList l) {
    for (const Token& t : l) {
      if (t.kind == TokenKind::kFunction &&
          (name_is(t.value, "color") || name_is(t.value, "lab") || name_is(t.value, "lch") ||
           name_is(t.value, "oklab") || name_is(t.value, "oklch"))) {
        return true;
      }
    }
    return false;
  }

  void rules(ArenaVector<Rule*>& list, uint32_t depth) {
    if (depth > 512) return;
    // A new list only once a rule is added to it.
    ArenaVector<Rule*> out;
    bool grown = false;
    for (uint32_t i = 0; i < list.size(); ++i) {
      Rule* r = list[i];
      // Rules already guarded by @supports for these colours stay as they are.
      if (r->kind == RuleKind::kSupports && guards_colors(r->prelude)) {
        if (grown) out.push_back(arena, r);
        continue;
      }
      auto extra = declarations(r);
      rules(r->rules, depth + 1);
      if ((extra.first || extra.second) && !grown) {
        for (uint32_t k = 0; k < i; ++k) out.push_back(arena, list[k]);
        grown = true;
      }
      if (!grown) continue;
      out.push_back(arena, r);
      if (extra.first) out.push_back(arena, extra.first);
      if (extra.second) out.push_back(arena, extra.second);
    }
    if (grown) list = out;
  }
};

}  // namespace

void lower_colors(Stylesheet& sheet, bool lab, bool oklab, bool color_function, bool p3_middle, bool p3_all) {
  ColorLowering c{*sheet.arena, lab, oklab, color_function, p3_middle, p3_middle && p3_all};
  c.rules(sheet.rules, 0);
}

}  // namespace quarn::css
