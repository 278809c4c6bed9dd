// Vendor prefixes for the targets: a declaration of a property some target
// reads only with a prefix gets the prefixed copies before it, so does a value
// keyword (position: sticky, the sizing keywords) and a transition naming such
// a property; a prefixed copy that no target needs goes when the standard one
// follows. A rule whose selectors hold a pseudo-class or -element some target
// reads only prefixed gets a copy per prefix before it, and :is() of compound
// selectors gets :-webkit-any() / :-moz-any() copies where targets lack :is().
// The version ranges are generated from lightningcss (prefix_data.cc), so both
// tools prefix alike.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/css/parser_internal.h"
#include "lib/css/passes.h"
#include "lib/css/prefix_data.h"
#include "lib/css/token_build.h"

namespace quarn::css {
namespace {

using browsers::Targets;
using browsers::Version;
using prefix_data::Entry;
using prefix_data::kMoz;
using prefix_data::kOrder;
using prefix_data::kWebkit;
using prefix_data::Prefix;

constexpr uint32_t kMaxDepth = 512;

constexpr Version v(uint32_t major, uint32_t minor = 0, uint32_t patch = 0) { return Version{major, minor, patch}; }

const Entry* find(const Entry* table, uint32_t count, std::string_view name) {
  for (uint32_t i = 0; i < count; ++i) {
    if (equals_ascii_ci(name, table[i].name)) return &table[i];
  }
  return nullptr;
}

// The entry one of whose prefixed spellings is `name`, and that prefix.
const Entry* find_spelled(const Entry* table, uint32_t count, std::string_view name, Prefix& prefix) {
  if (name.empty() || name[0] != '-') return nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    for (int k = 0; k < 4; ++k) {
      if (!table[i].spelled[k].empty() && equals_ascii_ci(name, table[i].spelled[k])) {
        prefix = kOrder[k];
        return &table[i];
      }
    }
  }
  return nullptr;
}

bool has_var(TokenList value) {
  for (const Token& t : value) {
    if (t.kind == TokenKind::kFunction && equals_ascii_ci(t.value, "var")) return true;
  }
  return false;
}

uint8_t needed_in(const Targets& targets, uint32_t first, uint32_t count) {
  uint8_t out = 0;
  for (uint32_t i = first; i < first + count; ++i) {
    const prefix_data::Range& r = prefix_data::kRanges[i];
    const std::optional<Version>& have = targets.*r.family;
    if (have && *have >= r.from && *have <= r.to) out |= r.prefix;
  }
  return out;
}

// The prefixes some target needs. For a value with var() lightningcss prints other copies
// (those of the shorthand for text-decoration-color, none for user-select): both sets, so a
// target that reads only the prefixed name keeps the declaration.
uint8_t needed(const Targets& targets, const Entry& e, bool with_var = false) {
  uint8_t out = needed_in(targets, e.first, e.count);
  if (with_var) out |= needed_in(targets, e.var_first, e.var_count);
  return out;
}

bool is_ident(const Token& t, std::string_view name) { return t.kind == TokenKind::kIdent && equals_ascii_ci(t.value, name); }

bool has_ident(TokenList value, std::string_view name) {
  for (const Token& t : value) {
    if (is_ident(t, name)) return true;
  }
  return false;
}

// The one meaningful token of a value (whitespace aside), or null.
const Token* single_token(TokenList value) {
  const Token* found = nullptr;
  for (const Token& t : value) {
    if (t.kind == TokenKind::kWhitespace) continue;
    if (found) return nullptr;
    found = &t;
  }
  return found;
}

// Properties whose sizing keywords (fit-content, stretch, ...) take a prefix.
bool is_sizing_property(std::string_view name) {
  static constexpr std::string_view kNames[] = {
      "width",          "height",         "min-width",      "min-height",     "max-width",      "max-height",
      "inline-size",    "block-size",     "min-inline-size", "min-block-size", "max-inline-size", "max-block-size"};
  for (std::string_view n : kNames) {
    if (equals_ascii_ci(name, n)) return true;
  }
  return false;
}

// A keyword entry belongs to its property, or to the sizing ones.
bool applies(const Entry& e, std::string_view property) {
  return e.property.empty() ? is_sizing_property(property) : equals_ascii_ci(e.property, property);
}

// The value keywords that take a prefix for this property, if any: its entry.
const Entry* value_entry(std::string_view property, TokenList value) {
  const Token* t = single_token(value);
  if (!t || t->kind != TokenKind::kIdent) return nullptr;
  for (uint32_t i = 0; i < prefix_data::kValuesCount; ++i) {
    const Entry& e = prefix_data::kValues[i];
    if (equals_ascii_ci(e.name, t->value) && applies(e, property)) return &e;
  }
  return nullptr;
}

// Text decoration lines alone are read unprefixed everywhere; a style or colour is not.
bool lines_only(TokenList value) {
  for (const Token& t : value) {
    if (t.kind == TokenKind::kWhitespace) continue;
    if (!(is_ident(t, "none") || is_ident(t, "underline") || is_ident(t, "overline") ||
          is_ident(t, "line-through") || is_ident(t, "blink")))
      return false;
  }
  return true;
}

// Whether this declaration of the property takes a prefixed copy at all.
bool prefixable(const Entry& e, TokenList value) {
  if (equals_ascii_ci(e.name, "background-clip")) return has_ident(value, "text");
  if (equals_ascii_ci(e.name, "text-decoration")) return !lines_only(value);
  return true;
}

// WebKit spells some values of the mask properties its own way.
std::string_view webkit_keyword(std::string_view property, std::string_view keyword) {
  if (equals_ascii_ci(property, "mask-composite")) {
    if (equals_ascii_ci(keyword, "add")) return "source-over";
    if (equals_ascii_ci(keyword, "subtract")) return "source-out";
    if (equals_ascii_ci(keyword, "intersect")) return "source-in";
    if (equals_ascii_ci(keyword, "exclude")) return "xor";
  } else if (equals_ascii_ci(property, "mask-mode")) {
    if (equals_ascii_ci(keyword, "match-source")) return "auto";
  }
  return {};
}

// lightningcss keeps a prefixed declaration whose value it does not read (a CSS-wide
// keyword, var()) even where no target needs it; so do we.
bool kept_as_written(TokenList value) {
  const Token* t = single_token(value);
  if (t && (is_ident(*t, "inherit") || is_ident(*t, "initial") || is_ident(*t, "unset") || is_ident(*t, "revert") ||
            is_ident(*t, "revert-layer")))
    return true;
  return has_var(value);
}

bool same_value(TokenList a, TokenList b, std::string_view text) {
  if (a.size != b.size) return false;
  for (uint32_t i = 0; i < a.size; ++i) {
    if (!same_token(a[i], b[i], text)) return false;
  }
  return true;
}

struct Prefixer {
  Arena& arena;
  const Targets& targets;
  std::string_view text;
  uint8_t any_prefixes;  // :-webkit-any / :-moz-any wanted
  // How the printer writes :dir() and :lang() lists for these targets.
  bool lower_dir, lang_list, lower_not_list;

  TokenList to_list(const std::vector<Token>& v) {
    Token* p = arena.allocate_array<Token>(v.size());
    for (size_t i = 0; i < v.size(); ++i) p[i] = v[i];
    return TokenList{p, static_cast<uint32_t>(v.size())};
  }

  // The value the prefixed property reads for this standard value.
  TokenList prefixed_value(const Entry& e, Prefix p, TokenList value) {
    if (p != kWebkit) return value;
    std::vector<Token> out;
    bool changed = false;
    for (const Token& t : value) {
      std::string_view mapped = t.kind == TokenKind::kIdent ? webkit_keyword(e.name, t.value) : std::string_view{};
      if (mapped.empty()) {
        out.push_back(t);
      } else {
        out.push_back(make_token(TokenKind::kIdent, mapped));
        changed = true;
      }
    }
    return changed ? to_list(out) : value;
  }

  // A later declaration in `list` (after i) is the standard one of this prefixed copy.
  bool standard_follows(const ArenaVector<Declaration>& list, uint32_t i, const Entry& e, Prefix p) {
    const Declaration& d = list[i];
    for (uint32_t k = i + 1; k < list.size(); ++k) {
      const Declaration& s = list[k];
      if (s.important != d.important || !equals_ascii_ci(s.name, e.name)) continue;
      if (same_value(prefixed_value(e, p, s.value), d.value, text)) return true;
    }
    return false;
  }

  // The same for a prefixed value keyword: `position: -webkit-sticky` before `position: sticky`.
  static bool keyword_follows(const ArenaVector<Declaration>& list, uint32_t i, const Entry& e) {
    const Declaration& d = list[i];
    for (uint32_t k = i + 1; k < list.size(); ++k) {
      const Declaration& s = list[k];
      if (s.important != d.important || !equals_ascii_ci(s.name, d.name)) continue;
      const Token* t = single_token(s.value);
      if (t && is_ident(*t, e.name)) return true;
    }
    return false;
  }

  // Declarations before i already spell this name (or this keyword for this property).
  static bool written_before(const ArenaVector<Declaration>& list, uint32_t i, std::string_view name) {
    for (uint32_t k = 0; k < i; ++k) {
      if (equals_ascii_ci(list[k].name, name)) return true;
    }
    return false;
  }
  static bool keyword_before(const ArenaVector<Declaration>& list, uint32_t i, std::string_view keyword) {
    for (uint32_t k = 0; k < i; ++k) {
      const Token* t = single_token(list[k].value);
      if (equals_ascii_ci(list[k].name, list[i].name) && t && is_ident(*t, keyword)) return true;
    }
    return false;
  }

  // transition / transition-property: each item naming a property some target
  // reads prefixed gets the prefixed items before it; a prefixed item no target
  // needs goes when the list names the standard property too.
  bool transition_list(Declaration& d) {
    std::vector<std::pair<uint32_t, uint32_t>> items;  // [from, to) token spans between commas
    uint32_t from = 0, level = 0;
    for (uint32_t i = 0; i < d.value.size; ++i) {
      const Token& t = d.value[i];
      if (t.opens_block()) ++level;
      else if (is_closer_kind(t.kind) && level) --level;
      else if (!level && t.kind == TokenKind::kComma) {
        items.push_back({from, i});
        from = i + 1;
      }
    }
    items.push_back({from, d.value.size});
    // The property an item names: its top-level ident with an entry, prefixed or not.
    struct Named {
      const Entry* entry = nullptr;
      Prefix prefix = static_cast<Prefix>(0);  // 0: the standard name
      uint32_t at = 0;
    };
    std::vector<Named> named(items.size());
    for (size_t n = 0; n < items.size(); ++n) {
      uint32_t depth = 0;
      for (uint32_t i = items[n].first; i < items[n].second; ++i) {
        const Token& t = d.value[i];
        if (t.opens_block()) ++depth;
        else if (is_closer_kind(t.kind) && depth) --depth;
        if (depth || t.kind != TokenKind::kIdent) continue;
        Prefix p = static_cast<Prefix>(0);
        const Entry* e = find(prefix_data::kProperties, prefix_data::kPropertiesCount, t.value);
        if (!e) e = find_spelled(prefix_data::kProperties, prefix_data::kPropertiesCount, t.value, p);
        if (e) {
          named[n] = {e, p, i};
          break;
        }
      }
    }
    auto lists = [&](const Entry* e, Prefix p) {
      for (const Named& m : named) {
        if (m.entry == e && m.prefix == p) return true;
      }
      return false;
    };
    std::vector<Token> out;
    bool changed = false;
    bool first = true;
    auto emit = [&](size_t n, std::string_view replacement) {
      if (!first) {
        out.push_back(make_token(TokenKind::kComma));
        out.push_back(make_token(TokenKind::kWhitespace, " "));
      }
      first = false;
      uint32_t a = items[n].first, b = items[n].second;
      while (a < b && d.value[a].kind == TokenKind::kWhitespace) ++a;
      while (b > a && d.value[b - 1].kind == TokenKind::kWhitespace) --b;
      for (uint32_t i = a; i < b; ++i) {
        if (i == named[n].at && !replacement.empty()) out.push_back(make_token(TokenKind::kIdent, replacement));
        else out.push_back(d.value[i]);
      }
    };
    for (size_t n = 0; n < items.size(); ++n) {
      const Named& m = named[n];
      if (m.entry && m.prefix) {
        if (!(needed(targets, *m.entry) & m.prefix) && lists(m.entry, static_cast<Prefix>(0))) {
          changed = true;
          continue;
        }
      } else if (m.entry) {
        uint8_t wanted = needed(targets, *m.entry);
        for (int k = 0; k < 4; ++k) {
          if (!(wanted & kOrder[k]) || m.entry->spelled[k].empty() || lists(m.entry, kOrder[k])) continue;
          emit(n, m.entry->spelled[k]);
          changed = true;
        }
      }
      emit(n, {});
    }
    if (changed) d.value = to_list(out);
    return changed;
  }

  // An older prefixed name of a property (the 2009 flexbox ones, IE 10's) that no target
  // needs, before a declaration of the standard property.
  bool legacy_unneeded(const ArenaVector<Declaration>& list, uint32_t i) const {
    const Declaration& d = list[i];
    if (d.name.empty() || d.name[0] != '-' || kept_as_written(d.value)) return false;
    for (uint32_t n = 0; n < prefix_data::kLegacyCount; ++n) {
      const Entry& e = prefix_data::kLegacy[n];
      for (int k = 0; k < 4; ++k) {
        if (e.spelled[k].empty() || !equals_ascii_ci(e.spelled[k], d.name) || (needed(targets, e) & kOrder[k])) continue;
        for (uint32_t j = i + 1; j < list.size(); ++j) {
          if (equals_ascii_ci(list[j].name, e.name) && list[j].important == d.important) return true;
        }
      }
    }
    return false;
  }

  void declarations(ArenaVector<Declaration>& list) {
    ArenaVector<Declaration> out;
    bool changed = false;
    for (uint32_t i = 0; i < list.size(); ++i) {
      Declaration d = list[i];
      if (d.custom) {
        out.push_back(arena, d);
        continue;
      }
      if (equals_ascii_ci(d.name, "transition") || equals_ascii_ci(d.name, "transition-property")) {
        changed = transition_list(d) || changed;
      }
      Prefix prefix = static_cast<Prefix>(0);
      const Entry* e = find(prefix_data::kProperties, prefix_data::kPropertiesCount, d.name);
      if (!e) e = find_spelled(prefix_data::kProperties, prefix_data::kPropertiesCount, d.name, prefix);
      if (e && prefix) {
        // A prefixed copy of a standard declaration later in the block that no target needs.
        if (!(needed(targets, *e) & prefix) && !kept_as_written(d.value) && standard_follows(list, i, *e, prefix)) {
          changed = true;
          continue;
        }
      } else if (!e && legacy_unneeded(list, i)) {
        changed = true;
        continue;
      } else if (e && prefixable(*e, d.value)) {
        uint8_t wanted = needed(targets, *e, has_var(d.value));
        for (int k = 0; k < 4; ++k) {
          if (!(wanted & kOrder[k]) || e->spelled[k].empty() || written_before(list, i, e->spelled[k])) continue;
          Declaration copy = d;
          copy.name = e->spelled[k];
          copy.value = prefixed_value(*e, kOrder[k], d.value);
          out.push_back(arena, copy);
          changed = true;
        }
      }
      // Value keywords.
      const Token* t = single_token(d.value);
      Prefix vprefix = static_cast<Prefix>(0);
      const Entry* ve = nullptr;
      for (uint32_t k = 0; t && t->kind == TokenKind::kIdent && k < prefix_data::kValuesCount && !ve; ++k) {
        for (int j = 0; j < 4; ++j) {
          const Entry& x = prefix_data::kValues[k];
          if (!x.spelled[j].empty() && equals_ascii_ci(x.spelled[j], t->value) && applies(x, d.name)) {
            ve = &x;
            vprefix = kOrder[j];
          }
        }
      }
      for (uint32_t k = 0; t && t->kind == TokenKind::kIdent && k < prefix_data::kLegacyValuesCount && !ve; ++k) {
        for (int j = 0; j < 4; ++j) {
          const Entry& x = prefix_data::kLegacyValues[k];
          if (!x.spelled[j].empty() && equals_ascii_ci(x.spelled[j], t->value) && applies(x, d.name)) {
            ve = &x;
            vprefix = kOrder[j];
          }
        }
      }
      if (ve) {
        if (!(needed(targets, *ve) & vprefix) && keyword_follows(list, i, *ve)) {
          changed = true;
          continue;
        }
      } else if (const Entry* kw = value_entry(d.name, d.value)) {
        uint8_t wanted = needed(targets, *kw);
        for (int k = 0; k < 4; ++k) {
          if (!(wanted & kOrder[k]) || kw->spelled[k].empty() || keyword_before(list, i, kw->spelled[k])) continue;
          Declaration copy = d;
          std::vector<Token> value;
          for (const Token& x : d.value) value.push_back(&x == t ? make_token(TokenKind::kIdent, kw->spelled[k]) : x);
          copy.value = to_list(value);
          out.push_back(arena, copy);
          changed = true;
        }
      }
      out.push_back(arena, d);
    }
    if (changed) list = out;
  }

  // Every selector of the list is one compound (what :-webkit-any() takes).
  static bool compound_only(const SelectorList* l) {
    if (!l || l->items.empty()) return false;
    for (const Selector* s : l->items) {
      for (const Component& part : s->parts) {
        if (part.kind == SelKind::kCombinator || part.kind == SelKind::kPseudoElement || part.kind == SelKind::kNesting)
          return false;
      }
    }
    return true;
  }

  // What the printer writes as an :is(): :is() itself, and for these targets :dir(),
  // a :lang() list and a :not() list.
  enum class IsLike : uint8_t { kNo, kIs, kLowered };
  IsLike is_like(const Component& c) const {
    if (c.kind != SelKind::kPseudoClass || !c.is_function) return IsLike::kNo;
    if (equals_ascii_ci(c.name, "is")) return IsLike::kIs;
    if (equals_ascii_ci(c.name, "not")) {
      return lower_not_list && c.args.empty() && c.selectors && c.selectors->items.size() > 1 ? IsLike::kLowered
                                                                                              : IsLike::kNo;
    }
    uint32_t idents = 0;
    std::string_view dir;
    for (const Token& t : c.args) {
      if (t.kind == TokenKind::kIdent) dir = t.value;
      idents += t.kind == TokenKind::kIdent || t.kind == TokenKind::kString;
    }
    if (equals_ascii_ci(c.name, "lang")) return !lang_list && idents >= 2 ? IsLike::kLowered : IsLike::kNo;
    if (!equals_ascii_ci(c.name, "dir") || !lower_dir || lang_list) return IsLike::kNo;
    return equals_ascii_ci(dir, "rtl") || (equals_ascii_ci(dir, "ltr") && lower_not_list) ? IsLike::kLowered
                                                                                          : IsLike::kNo;
  }

  // Every :is() in the selector, at any depth, holds compound selectors only; `found` counts them.
  bool any_safe(const Selector* s, uint32_t& found, uint32_t depth) const {
    if (depth > kMaxDepth) return false;
    for (const Component& c : s->parts) {
      IsLike like = is_like(c);
      if (like != IsLike::kNo) {
        ++found;
        bool lowered_lang = like == IsLike::kLowered && !equals_ascii_ci(c.name, "not");
        if (!lowered_lang && !compound_only(c.selectors)) return false;
      }
      if (c.selectors) {
        for (const Selector* inner : c.selectors->items) {
          if (!any_safe(inner, found, depth + 1)) return false;
        }
      }
    }
    return true;
  }

  // A copy of the selector with every :is() (at any depth) printed as `any_name` (unless
  // empty) and the pseudos some target reads prefixed spelled with prefix `k` (unless -1).
  Selector* copy_for(const Selector* s, std::string_view any_name, int k, uint32_t depth = 0) {
    Selector* out = arena.make<Selector>();
    if (depth > kMaxDepth) {
      out->parts = s->parts;
      return out;
    }
    for (Component c : s->parts) {
      IsLike like = any_name.empty() ? IsLike::kNo : is_like(c);
      if (like == IsLike::kIs) c.name = any_name;
      else if (like == IsLike::kLowered) c.is_name = any_name;
      const Entry* e = k >= 0 ? prefixed_pseudo(c) : nullptr;
      if (e && !e->spelled[k].empty()) c.name = e->spelled[k];
      if (c.selectors) {
        SelectorList* list = arena.make<SelectorList>();
        for (const Selector* inner : c.selectors->items) {
          list->items.push_back(arena, copy_for(inner, any_name, k, depth + 1));
        }
        c.selectors = list;
      }
      out->parts.push_back(arena, c);
    }
    return out;
  }

  // The entry of a pseudo-class or -element some target reads only prefixed.
  static const Entry* prefixed_pseudo(const Component& c) {
    if (c.is_function || (c.kind != SelKind::kPseudoClass && c.kind != SelKind::kPseudoElement)) return nullptr;
    const Entry* e = find(prefix_data::kPseudos, prefix_data::kPseudosCount, c.name);
    if (!e) return nullptr;
    // fullscreen and any-link are classes, the others elements.
    bool is_class = equals_ascii_ci(e->name, "fullscreen") || equals_ascii_ci(e->name, "any-link");
    return is_class == (c.kind == SelKind::kPseudoClass) ? e : nullptr;
  }

  // Prefixes the pseudos of this selector (at any depth) need, of those every one of them
  // has a spelling for.
  void pseudo_prefixes(const Selector* s, uint8_t& wanted, uint8_t& spelled, bool& any, uint32_t depth) const {
    if (depth > kMaxDepth) return;
    for (const Component& c : s->parts) {
      if (const Entry* e = prefixed_pseudo(c)) {
        any = true;
        wanted |= needed(targets, *e);
        uint8_t has = 0;
        for (int k = 0; k < 4; ++k) has |= e->spelled[k].empty() ? 0 : kOrder[k];
        spelled &= has;
      }
      if (c.selectors) {
        for (const Selector* inner : c.selectors->items) pseudo_prefixes(inner, wanted, spelled, any, depth + 1);
      }
    }
  }
  uint8_t pseudo_prefixes(const Selector* s) const {
    uint8_t wanted = 0, spelled = 0xff;
    bool any = false;
    pseudo_prefixes(s, wanted, spelled, any, 0);
    return any ? (wanted & spelled) : 0;
  }

  // The copies of a style rule before it, one per prefix: where targets lack :is(), some
  // selector holds one and every :is() holds what :-webkit-any() / :-moz-any() can take,
  // all selectors with it renamed; and the selectors with a pseudo some target reads prefixed, spelled so.
  void prefixed_copies(const Rule* r, ArenaVector<Rule*>& out) {
    // Every selector safe in an any(), and one at least with an :is().
    bool any_rule = any_prefixes != 0;
    uint32_t found = 0;
    for (const Selector* s : r->selectors->items) any_rule = any_rule && any_safe(s, found, 0);
    any_rule = any_rule && found;
    for (int k = 0; k < 4; ++k) {
      Prefix p = kOrder[k];
      std::string_view any_name;
      if (any_rule && (any_prefixes & p)) any_name = p == kWebkit ? "-webkit-any" : p == kMoz ? "-moz-any" : "";
      SelectorList* list = nullptr;
      for (const Selector* s : r->selectors->items) {
        bool pseudo = pseudo_prefixes(s) & p;
        if (any_name.empty() && !pseudo) continue;
        if (!list) list = arena.make<SelectorList>();
        list->items.push_back(arena, copy_for(s, any_name, pseudo ? k : -1));
      }
      if (!list) continue;
      Rule* copy = arena.make<Rule>(*r);
      copy->selectors = list;
      out.push_back(arena, copy);
    }
  }

  // The same selector, but for the prefixed pseudos of `a` that `b` spells unprefixed; those
  // must be ones no target needs.
  bool same_but_prefix(const Selector* a, const Selector* b, bool& prefixed, uint32_t depth) const {
    if (depth > kMaxDepth || a->parts.size() != b->parts.size()) return false;
    for (uint32_t i = 0; i < a->parts.size(); ++i) {
      const Component& x = a->parts[i];
      const Component& y = b->parts[i];
      if (x.kind != y.kind || x.combinator != y.combinator || x.attr_op != y.attr_op || x.attr_flag != y.attr_flag ||
          x.is_function != y.is_function || x.ns != y.ns || x.value != y.value || !same_value(x.args, y.args, text))
        return false;
      if (!equals_ascii_ci(x.name, y.name)) {
        Prefix p = static_cast<Prefix>(0);
        const Entry* e = find_spelled(prefix_data::kPseudos, prefix_data::kPseudosCount, x.name, p);
        if (!e || !equals_ascii_ci(e->name, y.name) || (needed(targets, *e) & p)) return false;
        prefixed = true;
      }
      if (!x.selectors != !y.selectors) return false;
      if (x.selectors) {
        if (x.selectors->items.size() != y.selectors->items.size()) return false;
        for (uint32_t k = 0; k < x.selectors->items.size(); ++k) {
          if (!same_but_prefix(x.selectors->items[k], y.selectors->items[k], prefixed, depth + 1)) return false;
        }
      }
    }
    return true;
  }

  // A rule with a prefixed pseudo no target needs, right before the same rule with the
  // standard pseudo: lightningcss merges the two into the standard one, so do we.
  bool unneeded_pseudo_rule(const Rule* r, const Rule* next) const {
    if (r->kind != RuleKind::kStyle || !next || next->kind != RuleKind::kStyle || !r->selectors || !next->selectors ||
        r->selectors->items.size() != next->selectors->items.size() || !r->rules.empty() || !next->rules.empty() ||
        r->declarations.size() != next->declarations.size())
      return false;
    bool prefixed = false;
    for (uint32_t k = 0; k < r->selectors->items.size(); ++k) {
      if (!same_but_prefix(r->selectors->items[k], next->selectors->items[k], prefixed, 0)) return false;
    }
    if (!prefixed) return false;
    for (uint32_t k = 0; k < r->declarations.size(); ++k) {
      const Declaration& a = r->declarations[k];
      const Declaration& b = next->declarations[k];
      if (a.name != b.name || a.important != b.important || !same_value(a.value, b.value, text)) return false;
    }
    return true;
  }

  // @-webkit-keyframes (and the other prefixes) that no target needs, before @keyframes of
  // the same name.
  bool unneeded_keyframes(const ArenaVector<Rule*>& list, uint32_t i) const {
    const Rule* r = list[i];
    const Entry* animation = find(prefix_data::kProperties, prefix_data::kPropertiesCount, "animation");
    if (!animation) return false;
    for (int k = 0; k < 4; ++k) {
      std::string_view spelled = animation->spelled[k];
      if (spelled.empty() || !spelled.ends_with("-animation")) continue;
      std::string_view prefix = spelled.substr(0, spelled.size() - std::string_view("animation").size());
      if (r->name.size() != prefix.size() + 9 || !equals_ascii_ci(r->name.substr(0, prefix.size()), prefix) ||
          !equals_ascii_ci(r->name.substr(prefix.size()), "keyframes"))
        continue;
      if (needed(targets, *animation) & kOrder[k]) return false;
      for (uint32_t j = i + 1; j < list.size(); ++j) {
        const Rule* other = list[j];
        if (other->kind == RuleKind::kKeyframes && equals_ascii_ci(other->name, "keyframes") &&
            same_value(other->prelude, r->prelude, text))
          return true;
      }
    }
    return false;
  }

  void rules(ArenaVector<Rule*>& list, uint32_t depth) {
    if (depth > kMaxDepth) return;
    ArenaVector<Rule*> out;
    bool changed = false;
    for (uint32_t i = 0; i < list.size(); ++i) {
      Rule* r = list[i];
      if ((r->kind == RuleKind::kKeyframes && unneeded_keyframes(list, i)) ||
          unneeded_pseudo_rule(r, i + 1 < list.size() ? list[i + 1] : nullptr)) {
        changed = true;
        continue;
      }
      rules(r->rules, depth + 1);
      if (r->kind == RuleKind::kStyle || r->kind == RuleKind::kKeyframe) declarations(r->declarations);
      if (r->kind == RuleKind::kStyle && r->selectors && !r->selectors->items.empty()) {
        uint32_t before = out.size();
        prefixed_copies(r, out);
        changed = changed || out.size() != before;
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
  Prefixer p{*sheet.arena,
             targets,
             sheet.text,
             any,
             !targets_support(targets, LoweredFeature::kDirSelector),
             targets_support(targets, LoweredFeature::kLangSelectorList),
             !targets_support(targets, LoweredFeature::kNotSelectorList)};
  p.rules(sheet.rules, 0);
}

}  // namespace quarn::css
