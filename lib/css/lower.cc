// Nesting flattening and feature support decisions.
#include "lib/css/passes.h"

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
  }
  return true;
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

struct Flattener {
  Arena& arena;
  const browsers::Targets& targets;

  // Replaces every "&" in `s` by `parent` (null parent: ":scope").
  Selector* substitute(const Selector* s, const SelectorList* parent, bool top) {
    Selector* out = arena.make<Selector>();
    bool first = top;
    for (const Component& c0 : s->parts) {
      Component c = c0;
      if (c.kind == SelKind::kNesting) {
        if (!parent) {
          Component scope;
          scope.kind = SelKind::kPseudoClass;
          scope.name = "scope";
          out->parts.push_back(arena, scope);
        } else if (parent->items.size() == 1 &&
                   (first || (!has_type(parent->items[0]) && is_simple(parent->items[0])))) {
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
        for (const Selector* inner : c.selectors->items) l->items.push_back(arena, substitute(inner, parent, false));
        c.selectors = l;
      }
      out->parts.push_back(arena, c);
    }
    return out;
  }

  // Selectors of a rule nested in `parent` (null at the top or inside @scope).
  SelectorList* resolve(const SelectorList* own, const SelectorList* parent, bool implicit_nesting) {
    SelectorList* out = arena.make<SelectorList>();
    for (const Selector* s : own->items) {
      const Selector* src = s;
      if (implicit_nesting && parent && !has_nesting(s)) {
        // A relative selector: "& " in front (or "&" before a leading combinator).
        Selector* rel = arena.make<Selector>();
        Component amp;
        amp.kind = SelKind::kNesting;
        rel->parts.push_back(arena, amp);
        if (s->parts.empty() || s->parts[0].kind != SelKind::kCombinator) {
          Component d;
          d.kind = SelKind::kCombinator;
          d.combinator = Combinator::kDescendant;
          rel->parts.push_back(arena, d);
        }
        for (const Component& c : s->parts) rel->parts.push_back(arena, c);
        src = rel;
      }
      if (has_nesting(src)) {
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
      if (r->kind == RuleKind::kStyle) {
        SelectorList* sel = resolve(r->selectors, parent, implicit_nesting);
        Rule* flat = arena.make<Rule>(*r);
        flat->selectors = sel;
        flat->rules = {};
        if (!r->declarations.empty()) out.push_back(arena, flat);
        flatten(r->rules, sel, out, true);
        continue;
      }
      if (r->kind == RuleKind::kNestedDeclarations) {
        if (r->declarations.empty()) continue;
        Rule* flat = arena.make<Rule>(*r);
        flat->kind = RuleKind::kStyle;
        if (parent) {
          flat->selectors = const_cast<SelectorList*>(parent);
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

void flatten_nesting(Stylesheet& sheet, const browsers::Targets& targets) {
  Flattener f{*sheet.arena, targets};
  ArenaVector<Rule*> out;
  f.flatten(sheet.rules, nullptr, out, false);
  sheet.rules = out;
}

}  // namespace quarn::css
