// Properties and functions that older targets lack, rewritten into forms they
// read, as lightningcss rewrites them for the same targets: clamp() as
// max()/min(), the inset shorthand and the block-direction inset properties as
// physical ones, the logical shorthands as their longhands, and inline-start /
// inline-end, whose side depends on the direction, as left/right in a copy of
// the rule for :dir(ltr) and one for :dir(rtl) (which printing lowers to
// :lang() where :dir() is missing too).
#include <string_view>
#include <vector>

#include "lib/css/parser_internal.h"
#include "lib/css/passes.h"
#include "lib/css/token_build.h"

namespace quarn::css {
namespace {

constexpr uint32_t kMaxDepth = 512;

// A value is rewritten only when its meaning is known now: var(), env() and
// attr() are substituted later and may hold anything.
bool substituted_later(TokenList v) {
  for (const Token& t : v) {
    if (t.kind == TokenKind::kFunction &&
        (equals_ascii_ci(t.value, "var") || equals_ascii_ci(t.value, "env") || equals_ascii_ci(t.value, "attr"))) {
      return true;
    }
  }
  return false;
}

// The top-level component values of a value: single tokens or whole blocks.
struct Span {
  uint32_t from, to;  // [from, to)
};

std::vector<Span> components(TokenList v) {
  std::vector<Span> out;
  for (uint32_t i = 0; i < v.size;) {
    if (v[i].kind == TokenKind::kWhitespace) {
      ++i;
      continue;
    }
    uint32_t end = v[i].opens_block() ? block_end(v.data, v.size, i) + 1 : i + 1;
    if (end > v.size) end = v.size;
    out.push_back({i, end});
    i = end;
  }
  return out;
}

bool same_tokens(TokenList v, Span a, Span b, std::string_view text) {
  if (a.to - a.from != b.to - b.from) return false;
  for (uint32_t k = 0; k < a.to - a.from; ++k) {
    if (!same_token(v[a.from + k], v[b.from + k], text)) return false;
  }
  return true;
}

struct Lowering {
  Arena& arena;
  const PropertyLowering& what;
  std::string_view text;

  TokenList to_list(const std::vector<Token>& v) {
    Token* p = arena.allocate_array<Token>(v.size());
    for (size_t i = 0; i < v.size(); ++i) p[i] = v[i];
    return TokenList{p, static_cast<uint32_t>(v.size())};
  }

  TokenList slice(TokenList v, Span s) { return TokenList{v.data + s.from, s.to - s.from}; }

  // Copies t[from, to) to out with every clamp(a, b, c) written as
  // max(a, min(b, c)). A clamp() without exactly three arguments stays.
  void copy_lowering_clamp(const Token* t, uint32_t from, uint32_t to, std::vector<Token>& out, uint32_t depth) {
    for (uint32_t i = from; i < to; ++i) {
      if (depth < kMaxDepth && t[i].kind == TokenKind::kFunction && equals_ascii_ci(t[i].value, "clamp")) {
        uint32_t end = block_end(t, to, i);
        if (end < to) {
          uint32_t commas[3], n = 0;
          for (uint32_t j = i + 1; j < end; ++j) {
            if (t[j].opens_block()) {
              j = block_end(t, end, j);
              continue;
            }
            if (t[j].kind == TokenKind::kComma) {
              if (n == 3) break;
              commas[n++] = j;
            }
          }
          if (n == 2) {
            auto arg = [&](uint32_t a, uint32_t b) {
              while (a < b && t[a].kind == TokenKind::kWhitespace) ++a;
              while (b > a && t[b - 1].kind == TokenKind::kWhitespace) --b;
              copy_lowering_clamp(t, a, b, out, depth + 1);
            };
            auto separator = [&] {
              out.push_back(make_token(TokenKind::kComma));
              out.push_back(make_token(TokenKind::kWhitespace, " "));
            };
            out.push_back(make_token(TokenKind::kFunction, "max"));
            arg(i + 1, commas[0]);
            separator();
            out.push_back(make_token(TokenKind::kFunction, "min"));
            arg(commas[0] + 1, commas[1]);
            separator();
            arg(commas[1] + 1, end);
            out.push_back(make_token(TokenKind::kCloseParen));
            out.push_back(make_token(TokenKind::kCloseParen));
            i = end;
            continue;
          }
        }
      }
      out.push_back(t[i]);
    }
  }

  static bool has_clamp(TokenList v) {
    for (const Token& t : v) {
      if (t.kind == TokenKind::kFunction && equals_ascii_ci(t.value, "clamp")) return true;
    }
    return false;
  }

  // Declarations that go into the :dir(ltr) and :dir(rtl) copies of the rule.
  ArenaVector<Declaration> ltr, rtl;
  // Only a style rule can be copied per direction.
  bool sides = false;

  // start/end of the inline direction as physical sides: left/right in
  // left-to-right text, right/left in right-to-left text.
  void sided(const Declaration& d, std::string_view left, std::string_view right, TokenList start, TokenList end) {
    ltr.push_back(arena, longhand(d, left, start));
    ltr.push_back(arena, longhand(d, right, end));
    rtl.push_back(arena, longhand(d, left, end));
    rtl.push_back(arena, longhand(d, right, start));
  }

  Declaration longhand(const Declaration& d, std::string_view name, TokenList value) {
    Declaration out = d;
    out.name = name;
    out.value = value;
    return out;
  }

  // Appends the declarations that stand for `d`; false when it stays as written.
  // A value with var() (`late`) can be moved to another property but not
  // spread over several.
  bool expand(const Declaration& d, ArenaVector<Declaration>& out, bool late) {
    std::string_view n = d.name;
    bool inset = what.inset && equals_ascii_ci(n, "inset");
    bool logical = what.logical;
    std::vector<Span> parts = components(d.value);
    if (parts.empty()) return false;
    if (inset) {
      if (late || parts.size() > 4) return false;
      // top, right, bottom, left as the shorthand spreads them.
      Span top = parts[0], right = parts.size() > 1 ? parts[1] : top, bottom = parts.size() > 2 ? parts[2] : top,
           left = parts.size() > 3 ? parts[3] : right;
      out.push_back(arena, longhand(d, "top", slice(d.value, top)));
      out.push_back(arena, longhand(d, "bottom", slice(d.value, bottom)));
      out.push_back(arena, longhand(d, "left", slice(d.value, left)));
      out.push_back(arena, longhand(d, "right", slice(d.value, right)));
      return true;
    }
    // One inline side alone, where the longhand is missing.
    struct Side {
      std::string_view name, left, right;
      bool start;
      bool lowered;
    };
    const Side kSides[] = {
        {"inset-inline-start", "left", "right", true, what.inset_longhands},
        {"inset-inline-end", "left", "right", false, what.inset_longhands},
        {"margin-inline-start", "margin-left", "margin-right", true, what.margin_longhands},
        {"margin-inline-end", "margin-left", "margin-right", false, what.margin_longhands},
        {"padding-inline-start", "padding-left", "padding-right", true, what.margin_longhands},
        {"padding-inline-end", "padding-left", "padding-right", false, what.margin_longhands},
    };
    for (const Side& side : kSides) {
      if (!sides || !side.lowered || !equals_ascii_ci(n, side.name) || (!late && parts.size() != 1)) continue;
      ltr.push_back(arena, longhand(d, side.start ? side.left : side.right, d.value));
      rtl.push_back(arena, longhand(d, side.start ? side.right : side.left, d.value));
      return true;
    }
    // Borders of one inline side, whole or one part (width, style, colour): the
    // value moves as written, whatever it holds.
    struct BorderSide {
      std::string_view name, left, right;
    };
    static constexpr BorderSide kBorderSides[] = {
        {"border-inline-start", "border-left", "border-right"},
        {"border-inline-end", "border-right", "border-left"},
        {"border-inline-start-width", "border-left-width", "border-right-width"},
        {"border-inline-end-width", "border-right-width", "border-left-width"},
        {"border-inline-start-style", "border-left-style", "border-right-style"},
        {"border-inline-end-style", "border-right-style", "border-left-style"},
        {"border-inline-start-color", "border-left-color", "border-right-color"},
        {"border-inline-end-color", "border-right-color", "border-left-color"},
    };
    for (const BorderSide& side : kBorderSides) {
      if (!sides || !what.margin_longhands || !equals_ascii_ci(n, side.name)) continue;
      ltr.push_back(arena, longhand(d, side.left, d.value));
      rtl.push_back(arena, longhand(d, side.right, d.value));
      return true;
    }
    // Block-direction borders and sizes: one physical property in horizontal writing.
    struct Physical {
      std::string_view name, physical;
    };
    static constexpr Physical kPhysical[] = {
        {"border-block-start", "border-top"},
        {"border-block-end", "border-bottom"},
        {"border-block-start-width", "border-top-width"},
        {"border-block-end-width", "border-bottom-width"},
        {"border-block-start-style", "border-top-style"},
        {"border-block-end-style", "border-bottom-style"},
        {"border-block-start-color", "border-top-color"},
        {"border-block-end-color", "border-bottom-color"},
        {"inline-size", "width"},
        {"block-size", "height"},
        {"min-inline-size", "min-width"},
        {"min-block-size", "min-height"},
        {"max-inline-size", "max-width"},
        {"max-block-size", "max-height"},
    };
    for (const Physical& p : kPhysical) {
      if (!what.margin_longhands || !equals_ascii_ci(n, p.name)) continue;
      out.push_back(arena, longhand(d, p.physical, d.value));
      return true;
    }
    // Both sides with one border value.
    if (what.margin_longhands && !late && (equals_ascii_ci(n, "border-inline") || equals_ascii_ci(n, "border-block"))) {
      bool inline_axis = equals_ascii_ci(n, "border-inline");
      out.push_back(arena, longhand(d, inline_axis ? "border-left" : "border-top", d.value));
      out.push_back(arena, longhand(d, inline_axis ? "border-right" : "border-bottom", d.value));
      return true;
    }
    // A corner named by block and inline side: which physical corner it is
    // depends on the direction.
    struct Corner {
      std::string_view name, ltr, rtl;
    };
    static constexpr Corner kCorners[] = {
        {"border-start-start-radius", "border-top-left-radius", "border-top-right-radius"},
        {"border-start-end-radius", "border-top-right-radius", "border-top-left-radius"},
        {"border-end-start-radius", "border-bottom-left-radius", "border-bottom-right-radius"},
        {"border-end-end-radius", "border-bottom-right-radius", "border-bottom-left-radius"},
    };
    for (const Corner& corner : kCorners) {
      if (!sides || !what.border_radius || !equals_ascii_ci(n, corner.name) || (!late && parts.size() > 2)) continue;
      ltr.push_back(arena, longhand(d, corner.ltr, d.value));
      rtl.push_back(arena, longhand(d, corner.rtl, d.value));
      return true;
    }
    struct BlockSide {
      std::string_view name, physical;
    };
    static constexpr BlockSide kBlockSides[] = {
        {"margin-block-start", "margin-top"},   {"margin-block-end", "margin-bottom"},
        {"padding-block-start", "padding-top"}, {"padding-block-end", "padding-bottom"},
    };
    for (const BlockSide& side : kBlockSides) {
      if (!what.margin_longhands || !equals_ascii_ci(n, side.name)) continue;
      out.push_back(arena, longhand(d, side.physical, d.value));
      return true;
    }
    if ((late || parts.size() == 1) &&
        (equals_ascii_ci(n, "inset-block-start") || equals_ascii_ci(n, "inset-block-end")) && what.inset_longhands) {
      out.push_back(arena, longhand(d, equals_ascii_ci(n, "inset-block-start") ? "top" : "bottom", d.value));
      return true;
    }
    if (!logical || late) return false;
    // Both inline sides where the longhands are missing too.
    struct Inline {
      std::string_view name, left, right;
      bool lowered;
    };
    const Inline kInline[] = {
        {"margin-inline", "margin-left", "margin-right", what.margin_longhands},
        {"padding-inline", "padding-left", "padding-right", what.margin_longhands},
        {"inset-inline", "left", "right", true},
    };
    for (const Inline& in : kInline) {
      if (!in.lowered || !equals_ascii_ci(n, in.name) || parts.size() > 2) continue;
      Span first = parts[0], second = parts.size() > 1 ? parts[1] : first;
      // Start and end differ only with the direction; equal sides do not.
      if (!sides && !same_tokens(d.value, first, second, text)) return false;
      if (same_tokens(d.value, first, second, text)) {
        out.push_back(arena, longhand(d, in.left, slice(d.value, first)));
        out.push_back(arena, longhand(d, in.right, slice(d.value, first)));
      } else {
        sided(d, in.left, in.right, slice(d.value, first), slice(d.value, second));
      }
      return true;
    }
    struct Pair {
      std::string_view shorthand, start, end;
    };
    const Pair kPairs[] = {
        {"margin-inline", "margin-inline-start", "margin-inline-end"},
        {"margin-block", what.margin_longhands ? "margin-top" : "margin-block-start",
         what.margin_longhands ? "margin-bottom" : "margin-block-end"},
        {"padding-inline", "padding-inline-start", "padding-inline-end"},
        {"padding-block", what.margin_longhands ? "padding-top" : "padding-block-start",
         what.margin_longhands ? "padding-bottom" : "padding-block-end"},
        // In horizontal writing modes the block direction runs top to bottom.
        {"inset-block", "top", "bottom"},
    };
    for (const Pair& p : kPairs) {
      if (!equals_ascii_ci(n, p.shorthand)) continue;
      if (parts.size() > 2) return false;
      Span first = parts[0], second = parts.size() > 1 ? parts[1] : first;
      out.push_back(arena, longhand(d, p.start, slice(d.value, first)));
      out.push_back(arena, longhand(d, p.end, slice(d.value, second)));
      return true;
    }
    return false;
  }

  // The physical pair for inline-start and inline-end written one after the
  // other with the same value: the same in both directions, so no copies.
  // A border side's value may have several components (width, style, colour).
  struct InlinePair {
    std::string_view start, end, left, right;
    bool lowered, border;
  };
  bool equal_pair(const Declaration& a, const Declaration& b, std::string_view& left, std::string_view& right) const {
    const InlinePair kPairs[] = {
        {"inset-inline-start", "inset-inline-end", "left", "right", what.inset_longhands, false},
        {"margin-inline-start", "margin-inline-end", "margin-left", "margin-right", what.margin_longhands, false},
        {"padding-inline-start", "padding-inline-end", "padding-left", "padding-right", what.margin_longhands, false},
        {"border-inline-start", "border-inline-end", "border-left", "border-right", what.margin_longhands, true},
        {"border-inline-start-width", "border-inline-end-width", "border-left-width", "border-right-width",
         what.margin_longhands, true},
        {"border-inline-start-style", "border-inline-end-style", "border-left-style", "border-right-style",
         what.margin_longhands, true},
        {"border-inline-start-color", "border-inline-end-color", "border-left-color", "border-right-color",
         what.margin_longhands, true},
    };
    if (a.important != b.important || a.value.size != b.value.size || a.value.empty() || substituted_later(a.value))
      return false;
    const bool one_component = components(a.value).size() == 1;
    for (uint32_t i = 0; i < a.value.size; ++i) {
      if (!same_token(a.value[i], b.value[i], text)) return false;
    }
    for (const InlinePair& p : kPairs) {
      if (!p.lowered || (!p.border && !one_component)) continue;
      if ((equals_ascii_ci(a.name, p.start) && equals_ascii_ci(b.name, p.end)) ||
          (equals_ascii_ci(a.name, p.end) && equals_ascii_ci(b.name, p.start))) {
        left = p.left;
        right = p.right;
        return true;
      }
    }
    return false;
  }

  void declarations(ArenaVector<Declaration>& list) {
    ArenaVector<Declaration> out;
    bool changed = false;
    for (uint32_t i = 0; i < list.size(); ++i) {
      const Declaration& original = list[i];
      std::string_view left, right;
      if (i + 1 < list.size() && equal_pair(original, list[i + 1], left, right)) {
        out.push_back(arena, longhand(original, left, original.value));
        out.push_back(arena, longhand(original, right, original.value));
        changed = true;
        ++i;
        continue;
      }
      if (original.custom) {
        out.push_back(arena, original);
        continue;
      }
      const bool late = substituted_later(original.value);
      Declaration d = original;
      if (!late && what.clamp && has_clamp(d.value)) {
        std::vector<Token> lowered;
        copy_lowering_clamp(d.value.data, 0, d.value.size, lowered, 0);
        d.value = to_list(lowered);
        changed = true;
      }
      if (expand(d, out, late)) {
        changed = true;
        continue;
      }
      out.push_back(arena, d);
    }
    if (changed) list = out;
  }

  // `s` matching only in one direction: :dir() joins its last compound,
  // before a pseudo-element, which must stay last.
  Selector* with_direction(const Selector* s, bool right_to_left) {
    Selector* out = arena.make<Selector>();
    uint32_t at = s->parts.size();
    for (uint32_t i = s->parts.size(); i > 0; --i) {
      const Component& c = s->parts[i - 1];
      if (c.kind == SelKind::kCombinator) break;
      if (c.kind == SelKind::kPseudoElement) at = i - 1;
    }
    Component dir;
    dir.kind = SelKind::kPseudoClass;
    dir.name = "dir";
    dir.is_function = true;
    Token* arg = arena.allocate_array<Token>(1);
    arg[0] = make_token(TokenKind::kIdent, right_to_left ? "rtl" : "ltr");
    dir.args = TokenList{arg, 1};
    for (uint32_t i = 0; i < s->parts.size(); ++i) {
      if (i == at) out->parts.push_back(arena, dir);
      out->parts.push_back(arena, s->parts[i]);
    }
    if (at == s->parts.size()) out->parts.push_back(arena, dir);
    return out;
  }

  Rule* direction_copy(const Rule* r, ArenaVector<Declaration> decls, bool right_to_left) {
    Rule* copy = arena.make<Rule>(*r);
    copy->rules = {};
    copy->declarations = decls;
    copy->selectors = arena.make<SelectorList>();
    for (const Selector* s : r->selectors->items) copy->selectors->items.push_back(arena, with_direction(s, right_to_left));
    return copy;
  }

  void rules(ArenaVector<Rule*>& list, uint32_t depth) {
    if (depth > kMaxDepth) return;
    ArenaVector<Rule*> out;
    bool changed = false;
    for (Rule* r : list) {
      rules(r->rules, depth + 1);
      if (r->kind != RuleKind::kStyle && r->kind != RuleKind::kKeyframe && r->kind != RuleKind::kNestedDeclarations) {
        out.push_back(arena, r);
        continue;
      }
      ltr = {};
      rtl = {};
      sides = r->kind == RuleKind::kStyle && r->selectors;
      declarations(r->declarations);
      if (ltr.empty()) {
        out.push_back(arena, r);
        continue;
      }
      changed = true;
      if (!r->declarations.empty() || !r->rules.empty()) out.push_back(arena, r);
      out.push_back(arena, direction_copy(r, ltr, false));
      out.push_back(arena, direction_copy(r, rtl, true));
    }
    if (changed) list = out;
  }
};

}  // namespace

void lower_properties(Stylesheet& sheet, const PropertyLowering& what) {
  Lowering l{*sheet.arena, what, sheet.text, {}, {}, false};
  l.rules(sheet.rules, 0);
}

}  // namespace quarn::css
