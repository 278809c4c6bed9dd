// Class scoping (CSS modules) and the export map.
#include <cstring>
#include <unordered_map>

#include "lib/css/parser_internal.h"
#include "lib/css/passes.h"

namespace quarn::css {

// Entries appended by add() reach the index here, on the next lookup, which is why a const method
// may change it. try_emplace keeps the first position of a repeated local name: if "a" sits at 0
// and 3, lookups answer with 0.
void ExportMap::catch_up() const {
  for (; indexed_ < entries.size(); ++indexed_) index_.try_emplace(entries[indexed_].first, indexed_);
}

const ExportedName* ExportMap::find(std::string_view local) const {
  catch_up();
  auto it = index_.find(std::string(local));
  return it == index_.end() ? nullptr : &entries[it->second].second;
}

// Finds the entry of `local` or appends one. For a name that exists, `generated` is ignored and
// the entry keeps the generated name it has.
ExportedName& ExportMap::get(std::string_view local, std::string_view generated) {
  catch_up();
  // entries.size() is the position the new entry is about to take, so one lookup serves both the
  // search and the insertion.
  auto [it, inserted] = index_.try_emplace(std::string(local), entries.size());
  if (inserted) {
    entries.emplace_back(std::string(local), ExportedName{std::string(generated), {}, false});
    indexed_ = entries.size();
  }
  return entries[it->second].second;
}

// Appends without looking for a duplicate and without touching the index, which find() and get()
// bring up to date later. Scoper calls it once per local name, having checked its own table first.
ExportedName& ExportMap::add(std::string_view local, std::string_view generated) {
  entries.emplace_back(std::string(local), ExportedName{std::string(generated), {}, false});
  return entries.back().second;
}

bool is_wide_keyword(std::string_view v) {
  return in_list(v, {"initial", "inherit", "unset", "revert", "revert-layer", "default"});
}

namespace {

// `none`, `inside` and `outside` are no counter styles, but they can stand in the `list-style`
// shorthand, which is filtered through this same list. A word missing from it would be scoped as a
// counter style name.
bool is_counter_style_keyword(std::string_view v) {
  return in_list(v, {"none", "inside", "outside", "disc", "circle", "square", "decimal", "decimal-leading-zero",
                     "lower-roman", "upper-roman", "lower-greek", "lower-alpha", "lower-latin", "upper-alpha",
                     "upper-latin", "armenian", "georgian", "lower-armenian", "upper-armenian", "hebrew",
                     "cjk-ideographic", "hiragana", "katakana", "hiragana-iroha", "katakana-iroha",
                     "disclosure-open", "disclosure-closed", "cjk-decimal", "cjk-earthly-branch",
                     "cjk-heavenly-stem", "japanese-informal", "japanese-formal", "korean-hangul-formal",
                     "korean-hanja-informal", "korean-hanja-formal", "simp-chinese-informal",
                     "simp-chinese-formal", "trad-chinese-informal", "trad-chinese-formal", "ethiopic-numeric",
                     "arabic-indic", "bengali", "cambodian", "khmer", "devanagari", "gujarati", "gurmukhi",
                     "kannada", "lao", "malayalam", "mongolian", "myanmar", "oriya", "persian", "tamil", "telugu",
                     "thai", "tibetan", "lower-hexadecimal", "upper-hexadecimal", "octal", "binary"});
}

// Holds the keywords of the shorthand's timing, count, direction, fill and play state parts
// together, since animation() takes the first identifier outside this list as the animation's
// name.
bool is_animation_keyword(std::string_view v) {
  return in_list(v, {"none", "linear", "ease", "ease-in", "ease-out", "ease-in-out", "step-start", "step-end",
                     "infinite", "normal", "reverse", "alternate", "alternate-reverse", "forwards", "backwards",
                     "both", "running", "paused", "auto"}) ||
         is_wide_keyword(v);
}

// Rewrites one stylesheet in place: names in selectors, declaration values and preludes become
// `prefix_name`, and each new name gets an export entry. The references belong to the caller and
// have to outlive the pass, while new strings and token arrays go to `arena`.
struct Scoper {
  Arena& arena;
  const std::string& prefix;
  ExportMap& exports;
  Error& error;
  bool failed = false;

  // Generated names already made, by local name: open addressing in a power-of-two table,
  // since every class and id of the stylesheet is looked up here.
  struct Made {
    std::string_view local;  // empty: a free slot (an empty name is never scoped twice apart)
    std::string_view generated;
    uint32_t hash = 0;
    // An index rather than a pointer, as the entries may move when the export map grows. Nothing
    // may remove or reorder entries during the pass.
    uint32_t entry = 0;  // index in the export map
    // The probe loops test this flag rather than the text, so an empty local name can occupy a
    // slot.
    bool used = false;
  };
  std::vector<Made> made;
  uint32_t made_count = 0;

  static uint32_t hash_name(std::string_view s) {
    uint32_t h = 2166136261u;  // FNV-1a
    for (char c : s) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return h;
  }

  // Returns null while the table has no slots; otherwise the slot holding `local`, or the free
  // slot where it would go, so callers have to test `used`. The loop has no other end than these
  // two, so the table must keep a free slot, which scoped() ensures by growing it before it is
  // more than half full.
  Made* find_made(std::string_view local, uint32_t h) {
    if (made.empty()) return nullptr;
    const size_t mask = made.size() - 1;
    // With 16 slots, a hash of 35 starts at slot 3 and goes on to 4, 5 and so on, wrapping from 15
    // to 0.
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      Made& m = made[i];
      if (!m.used) return &m;
      if (m.hash == h && m.local == local) return &m;
    }
  }

  void grow_made() {
    std::vector<Made> old = std::move(made);
    made.assign(old.empty() ? 16 : old.size() * 2, Made{});  // most stylesheets scope a few names
    const size_t mask = made.size() - 1;
    for (const Made& m : old) {
      if (!m.used) continue;
      size_t i = m.hash & mask;
      while (made[i].used) i = (i + 1) & mask;
      made[i] = m;
    }
  }

  // The first use of a name builds it, stores it and exports it; later uses return the same text.
  // With prefix "m1", "btn" becomes "m1_btn". `referenced` marks the export as used by a value,
  // and a later call with false does not clear the mark.
  std::string_view scoped(std::string_view local, bool referenced) {
    const uint32_t h = hash_name(local);
    Made* m = find_made(local, h);
    if (!m || !m->used) {
      // At most half full, so that probes stay short.
      if ((made_count + 1) * 2 > made.size()) {
        // The first name finds no slots (2 > 0) and gets 16; the ninth (18 > 16) doubles them to
        // 32.
        grow_made();
        // The earlier result was null or pointed into the replaced table, so the slot is looked up
        // again.
        m = find_made(local, h);
      }
      size_t n = prefix.size() + 1 + local.size();
      char* g = static_cast<char*>(arena.allocate(n, 1));
      std::memcpy(g, prefix.data(), prefix.size());
      g[prefix.size()] = '_';
      // An empty view may carry a null pointer, which memcpy does not accept even for zero bytes.
      if (!local.empty()) std::memcpy(g + prefix.size() + 1, local.data(), local.size());
      m->local = arena.copy(local);
      m->generated = std::string_view(g, n);
      m->hash = h;
      // Read before add() appends, so the size is the index the new entry gets.
      m->entry = static_cast<uint32_t>(exports.entries.size());
      m->used = true;
      ++made_count;
      exports.add(local, m->generated);
    }
    if (referenced) exports.entries[m->entry].second.referenced = true;
    return m->generated;
  }

  // The export entry of a generated name, as `composes` meets its class already scoped.
  const Made* made_by_generated(std::string_view generated) {
    // Undoes scoped(): "m1_btn" loses "m1_" and "btn" is looked up. The size test comes first
    // because it keeps the index of the "_" test in range.
    if (generated.size() <= prefix.size() || generated.substr(0, prefix.size()) != prefix ||
        generated[prefix.size()] != '_') {
      return nullptr;
    }
    std::string_view local = generated.substr(prefix.size() + 1);
    const Made* m = find_made(local, hash_name(local));
    return m && m->used ? m : nullptr;
  }

  bool fail(std::string m, Position at) {
    if (failed) return false;
    failed = true;
    error.message = std::move(m);
    error.has_location = true;
    error.location = at;
    return false;
  }

  // ---- selectors ----

  void selector_list(SelectorList* l, bool global) {
    if (!l) return;
    for (Selector* s : l->items) selector(s, global);
  }

  // ::highlight(name) and ::view-transition-*(name): the name is a custom
  // identifier of this stylesheet, scoped like the others.
  void pseudo_element_name(Component& c) {
    if (c.kind != SelKind::kPseudoElement || !c.is_function ||
        !in_list(c.name, {"highlight", "view-transition-group", "view-transition-image-pair", "view-transition-old",
                          "view-transition-new"})) {
      return;
    }
    uint32_t at = c.args.size;
    for (uint32_t i = 0; i < c.args.size; ++i) {
      const Token& t = c.args[i];
      if (t.kind == TokenKind::kWhitespace) continue;
      // A token other than an identifier, or a second one, leaves the argument as written, so
      // `::view-transition-old(*)` keeps its `*`.
      if (t.kind != TokenKind::kIdent || at != c.args.size) return;
      at = i;
    }
    if (at == c.args.size) return;
    Token* p = mutable_copy(c.args);
    p[at].value = scoped(p[at].value, false);
  }

  // `global` says that names keep their text, as inside :global(). The first loop looks for a
  // :global() or :local() wrapper, since removing one can change the number of components and
  // needs a rebuilt list.
  void selector(Selector* s, bool global) {
    bool unwrap = false;
    for (const Component& c : s->parts) {
      if (c.kind == SelKind::kPseudoClass && c.is_function && c.selectors &&
          (equals_ascii_ci(c.name, "global") || equals_ascii_ci(c.name, "local"))) {
        unwrap = true;
        break;
      }
    }
    if (!unwrap) {
      // Names are replaced in place; nothing moves.
      for (Component& c : s->parts) {
        if ((c.kind == SelKind::kClass || c.kind == SelKind::kId)) {
          // The mark stays with the component when it is moved into an outer selector, and the
          // branches that scope names pass over it.
          if (global) c.global_scope = true;
          else if (!c.global_scope) c.name = scoped(c.name, false);
        }
        if (!global) pseudo_element_name(c);
        bool outside = c.kind == SelKind::kPseudoClass && equals_ascii_ci(c.name, "host-context");
        if (c.selectors) selector_list(c.selectors, global || outside);
      }
      return;
    }
    ArenaVector<Component> out;
    bool changed = false;
    for (Component c : s->parts) {
      if (c.kind == SelKind::kPseudoClass && c.is_function && c.selectors &&
          (equals_ascii_ci(c.name, "global") || equals_ascii_ci(c.name, "local"))) {
        bool g = equals_ascii_ci(c.name, "global");
        // Inner names are settled before they are spliced in, because the outer loop does not
        // visit them again. `:global(.a).b` thus becomes `.a` followed by the scoped form of `.b`.
        selector_list(c.selectors, g);
        if (c.selectors->items.size() == 1) {
          for (const Component& inner : c.selectors->items[0]->parts) out.push_back(arena, inner);
        } else {
          // A list of several selectors cannot be spliced into one, so it stays a list under
          // :is().
          c.name = "is";
          out.push_back(arena, c);
        }
        changed = true;
        continue;
      }
      if (!global && (c.kind == SelKind::kClass || c.kind == SelKind::kId) && !c.global_scope) {
        c.name = scoped(c.name, false);
      }
      if (global && (c.kind == SelKind::kClass || c.kind == SelKind::kId)) c.global_scope = true;
      if (!global) pseudo_element_name(c);
      // :host-context() names the host's surroundings, outside this stylesheet.
      bool outside = c.kind == SelKind::kPseudoClass && equals_ascii_ci(c.name, "host-context");
      if (c.selectors) selector_list(c.selectors, global || outside);
      out.push_back(arena, c);
    }
    (void)changed;
    s->parts = out;
  }

  // ---- values ----

  Token* mutable_copy(TokenList& l) {
    // Gives the list an array of its own in the arena and returns it for writing. The old array is
    // left as it was, so references into it, like the `x` and `t` held by callers, can still be
    // read after the switch. Copying bytes relies on Token being trivially copyable.
    Token* p = arena.allocate_array<Token>(l.size);
    if (l.size) std::memcpy(static_cast<void*>(p), l.data, l.size * sizeof(Token));
    l.data = p;
    return p;
  }

  // Scopes the top-level identifiers of a value up to `limit`, leaving those `skip` accepts and
  // those that start with `--`. The array is copied at the first rename, so a value with nothing
  // to rename costs no memory.
  void rename_idents(TokenList& v, bool referenced, bool (*skip)(std::string_view), uint32_t limit = 0xFFFFFFFF) {
    Token* t = nullptr;
    uint32_t level = 0;
    for (uint32_t i = 0; i < v.size && i < limit; ++i) {
      const Token& x = v[i];
      if (x.opens_block()) {
        ++level;
        continue;
      }
      if (x.kind == TokenKind::kCloseParen || x.kind == TokenKind::kCloseSquare || x.kind == TokenKind::kCloseCurly) {
        // The test keeps a closer without an opener from wrapping the unsigned counter to a huge
        // value.
        if (level) --level;
        continue;
      }
      if (level || x.kind != TokenKind::kIdent || skip(x.value)) continue;
      if (x.value.size() >= 2 && x.value[0] == '-' && x.value[1] == '-') continue;
      if (!t) t = mutable_copy(v);
      t[i].value = scoped(x.value, referenced);
    }
  }

  // The name in each comma-separated item of an `animation` shorthand.
  void animation(TokenList& v) {
    // In `spin 1s ease, fade 2s` both `spin` and `fade` are renamed: `ease` is a keyword, and the
    // comma opens the next item by clearing `named`.
    Token* t = nullptr;
    uint32_t level = 0;
    bool named = false;
    for (uint32_t i = 0; i < v.size; ++i) {
      const Token& x = v[i];
      if (x.opens_block()) {
        ++level;
        continue;
      }
      if (x.kind == TokenKind::kCloseParen || x.kind == TokenKind::kCloseSquare || x.kind == TokenKind::kCloseCurly) {
        if (level) --level;
        continue;
      }
      if (level) continue;
      if (x.kind == TokenKind::kComma) {
        named = false;
        continue;
      }
      if (x.kind == TokenKind::kIdent && !named && !is_animation_keyword(x.value)) {
        // Set before the `--` test, so a dashed name uses up the item's name and a later
        // identifier is left alone.
        named = true;
        if (x.value.size() >= 2 && x.value[0] == '-' && x.value[1] == '-') continue;
        if (!t) t = mutable_copy(v);
        t[i].value = scoped(x.value, true);
      } else if (x.kind == TokenKind::kIdent && equals_ascii_ci(x.value, "none")) {
        named = true;
      }
    }
  }

  // Line names in [...] and area names in strings.
  void grid(TokenList& v, bool lines, bool areas) {
    Token* t = nullptr;
    bool in_brackets = false;
    // No nesting level is kept, so bracketed names inside repeat() are renamed too.
    for (uint32_t i = 0; i < v.size; ++i) {
      const Token& x = v[i];
      if (x.kind == TokenKind::kOpenSquare) {
        in_brackets = true;
      } else if (x.kind == TokenKind::kCloseSquare) {
        in_brackets = false;
      } else if (lines && in_brackets && x.kind == TokenKind::kIdent) {
        if (!t) t = mutable_copy(v);
        t[i].value = scoped(x.value, false);
      } else if (areas && x.kind == TokenKind::kString) {
        // The string is rebuilt word by word with its spacing kept: with prefix "m1", "head .
        // main" becomes "m1_head . m1_main".
        std::string out;
        std::string_view s = x.value;
        size_t k = 0;
        bool any = false;
        while (k < s.size()) {
          if (s[k] == ' ' || s[k] == '\t' || s[k] == '\n') {
            out.push_back(s[k++]);
            continue;
          }
          size_t e = k;
          while (e < s.size() && s[e] != ' ' && s[e] != '\t' && s[e] != '\n') ++e;
          std::string_view name = s.substr(k, e - k);
          if (name.find_first_not_of('.') == std::string_view::npos) {
            out += name;
          } else {
            out += scoped(name, false);
            any = true;
          }
          k = e;
        }
        if (any) {
          if (!t) t = mutable_copy(v);
          t[i].value = arena.copy(out);
        }
      }
    }
  }

  static bool skip_grid_placement(std::string_view v) { return in_list(v, {"auto", "span"}) || is_wide_keyword(v); }
  static bool skip_none(std::string_view v) { return equals_ascii_ci(v, "none") || is_wide_keyword(v); }
  static bool skip_none_auto(std::string_view v) {
    return equals_ascii_ci(v, "none") || equals_ascii_ci(v, "auto") || is_wide_keyword(v);
  }
  static bool skip_list_style(std::string_view v) { return is_counter_style_keyword(v) || is_wide_keyword(v); }

  // Whether `n` may be one of the properties whose value names something of this stylesheet:
  // they all start with one of these, which few other declarations do.
  static bool may_name_something(std::string_view n) {
    // The bounds are the lengths of `grid` (4) and `-webkit-animation-name` (22). A property added
    // to declaration() has to pass this function too, or its branch is not reached.
    if (n.size() < 4 || n.size() > 22) return false;
    auto starts = [n](std::string_view p) { return n.size() >= p.size() && equals_ascii_ci(n.substr(0, p.size()), p); };
    // The bit lowers ASCII letters and leaves `-` (0x2D) as it is, having it set already.
    switch (n[0] | 0x20) {
      case '-' | 0x20: return true;  // the prefixed animation properties
      case 'a': return starts("anim");
      case 'g': return starts("grid");
      case 'c': return starts("cont");
      case 'v': return starts("view");
      case 'l': return starts("list");
      default: return false;
    }
  }

  void declaration(Declaration& d) {
    if (d.custom || !may_name_something(d.name)) return;
    std::string_view n = d.name;
    if (in_list(n, {"animation-name", "-webkit-animation-name", "-moz-animation-name", "-o-animation-name"})) {
      // Animation names and list styles pass true and so count as references to a keyframes or
      // counter style export; the other properties pass false.
      rename_idents(d.value, true, skip_none);
    } else if (in_list(n, {"animation", "-webkit-animation", "-moz-animation", "-o-animation"})) {
      animation(d.value);
    } else if (in_list(n, {"grid-area", "grid-row", "grid-column", "grid-row-start", "grid-row-end",
                           "grid-column-start", "grid-column-end"})) {
      rename_idents(d.value, false, skip_grid_placement);
    } else if (in_list(n, {"grid-template-columns", "grid-template-rows"})) {
      grid(d.value, true, false);
    } else if (equals_ascii_ci(n, "grid-template-areas")) {
      grid(d.value, false, true);
    } else if (in_list(n, {"grid-template", "grid"})) {
      grid(d.value, true, true);
    } else if (equals_ascii_ci(n, "container-name")) {
      rename_idents(d.value, false, skip_none);
    } else if (equals_ascii_ci(n, "container")) {
      // Names come before the "/".
      uint32_t limit = d.value.size;
      // In `card / inline-size` the limit is the index of the slash, so `inline-size` keeps its
      // text. Without a slash the whole value is read as names.
      for (uint32_t i = 0; i < d.value.size; ++i) {
        if (d.value[i].is_delim('/')) {
          limit = i;
          break;
        }
      }
      rename_idents(d.value, false, skip_none, limit);
    } else if (equals_ascii_ci(n, "view-transition-name")) {
      rename_idents(d.value, false, skip_none_auto);
    } else if (equals_ascii_ci(n, "list-style") || equals_ascii_ci(n, "list-style-type")) {
      rename_idents(d.value, true, skip_list_style);
    }
  }

  // ---- composes ----

  // Names and source of `composes: a b [from global | from "file"]`; false
  // when the value is not of that form (it then stays a declaration).
  bool read_composes(const TokenList& v, std::vector<std::string_view>& names, int& from, std::string_view& file) {
    from = 0;  // 0 local, 1 global, 2 file
    uint32_t i = 0;
    // `from` ends the names, so it cannot be one of them; `composes: from "x.css"` has no names
    // and is refused below.
    for (; i < v.size; ++i) {
      const Token& t = v[i];
      if (t.kind == TokenKind::kWhitespace) continue;
      if (t.kind == TokenKind::kIdent && equals_ascii_ci(t.value, "from")) break;
      if (t.kind != TokenKind::kIdent) return false;
      names.push_back(t.value);
    }
    if (names.empty()) return false;
    // Class names are custom identifiers: a CSS-wide keyword among them makes
    // the value an ordinary one.
    for (std::string_view n : names) {
      if (is_wide_keyword(n)) return false;
    }
    if (i < v.size) {
      ++i;
      while (i < v.size && v[i].kind == TokenKind::kWhitespace) ++i;
      if (i >= v.size) return false;
      if (v[i].kind == TokenKind::kIdent && equals_ascii_ci(v[i].value, "global")) {
        from = 1;
      } else if (v[i].kind == TokenKind::kString) {
        from = 2;
        file = v[i].value;
      } else {
        return false;
      }
      ++i;
      while (i < v.size && v[i].kind == TokenKind::kWhitespace) ++i;
      if (i < v.size) return false;
    }
    return true;
  }

  static bool simple_class(const Selector* s) {
    return s->parts.size() == 1 && s->parts[0].kind == SelKind::kClass;
  }

  static bool is_composes(const Declaration& d) {
    return !d.custom && d.name.size() == 8 && equals_ascii_ci(d.name, "composes");
  }

  // `r` supplies the selectors, while `decls` may belong to another rule, such as a group inside
  // `r`. Each `composes` that reads well is moved from the list to the export entries of the
  // rule's classes; the selectors must have been scoped before.
  bool style_declarations(Rule* r, ArenaVector<Declaration>& decls, bool nested_in_group, bool nested_in_style) {
    bool any_composes = false;
    for (const Declaration& d : decls) any_composes = any_composes || is_composes(d);
    if (!any_composes) {
      // Nothing leaves the list: it stays where it is.
      for (Declaration& d : decls) declaration(d);
      return true;
    }
    ArenaVector<Declaration> kept;
    for (Declaration& d : decls) {
      if (is_composes(d)) {
        std::vector<std::string_view> names;
        int from = 0;
        std::string_view file;
        if (read_composes(d.value, names, from, file)) {
          // Inside a group rule that is the first fault named, whatever the selector.
          if (nested_in_group) return fail("The `composes` property cannot be used within nested rules", d.value_loc);
          if (nested_in_style || !r->selectors) {
            return fail("The `composes` property cannot be used with a simple class selector", d.value_loc);
          }
          // All selectors are checked before the first entry changes, so a failure here leaves no
          // half-added names from this declaration.
          for (Selector* s : r->selectors->items) {
            if (!simple_class(s)) {
              return fail("The `composes` property cannot be used with a simple class selector", d.value_loc);
            }
          }
          for (Selector* s : r->selectors->items) {
            const Made* found = made_by_generated(s->parts[0].name);  // already scoped: find its entry
            if (!found) continue;
            ExportedName* target = &exports.entries[found->entry].second;
            for (std::string_view n : names) {
              ComposedName c;
              if (from == 0) {
                c.kind = ComposedName::Kind::kLocal;
                c.name = prefix + "_" + std::string(n);
              } else if (from == 1) {
                c.kind = ComposedName::Kind::kGlobal;
                c.name = std::string(n);
              } else {
                c.kind = ComposedName::Kind::kDependency;
                c.name = std::string(n);
                c.specifier = std::string(file);
              }
              target->composes.push_back(std::move(c));
            }
          }
          continue;
        }
      }
      // Renaming may give d.value a new array, so it has to run before the copy into `kept`.
      declaration(d);
      kept.push_back(arena, d);
    }
    decls = kept;
    return true;
  }

  // `in_group` and `in_style` tell what encloses the list, and `parent_style` is the nearest
  // enclosing style rule or null. The first failure ends the walk.
  bool rules(ArenaVector<Rule*>& list, bool in_group, bool in_style, Rule* parent_style) {
    for (Rule* r : list) {
      if (!rule(r, in_group, in_style, parent_style)) return false;
    }
    return true;
  }

  void rename_prelude_ident(Rule* r, bool referenced) {
    for (uint32_t i = 0; i < r->prelude.size; ++i) {
      const Token& t = r->prelude[i];
      if (t.kind == TokenKind::kIdent || t.kind == TokenKind::kString) {
        if (t.kind == TokenKind::kIdent && t.value.size() >= 2 && t.value[0] == '-' && t.value[1] == '-') return;
        Token* m = mutable_copy(r->prelude);
        m[i].value = scoped(t.value, referenced);
        return;
      }
    }
  }

  // Declarations written directly in a group rule nested in a style rule belong
  // to that style rule, inside a group: `composes` is not allowed there.
  bool group_declarations(Rule* r, bool in_style, Rule* parent_style) {
    // The style rule's selectors are paired with this group's declarations, and `true` makes a
    // `composes` fail with the group message.
    if (parent_style) return style_declarations(parent_style, r->declarations, true, in_style);
    for (Declaration& d : r->declarations) declaration(d);
    return true;
  }

  bool rule(Rule* r, bool in_group, bool in_style, Rule* parent_style) {
    switch (r->kind) {
      case RuleKind::kStyle:
        // Must come before the declarations: `composes` finds its export entry by the generated
        // class name.
        selector_list(r->selectors, false);
        if (!style_declarations(r, r->declarations, in_group, in_style)) return false;
        return rules(r->rules, in_group, true, r);
      case RuleKind::kNestedDeclarations:
        // Under a style rule `in_style` is true, so a `composes` that follows a nested rule is
        // refused.
        return style_declarations(parent_style ? parent_style : r, r->declarations, in_group, in_style);
      case RuleKind::kKeyframes:
        rename_prelude_ident(r, false);
        for (Rule* k : r->rules) {
          for (Declaration& d : k->declarations) declaration(d);
        }
        return true;
      case RuleKind::kCounterStyle:
        rename_prelude_ident(r, false);
        return true;
      case RuleKind::kContainer: {
        // A leading name (not a condition keyword) is a container name.
        for (uint32_t i = 0; i < r->prelude.size; ++i) {
          const Token& t = r->prelude[i];
          if (t.kind == TokenKind::kWhitespace) continue;
          if (t.kind == TokenKind::kIdent && !in_list(t.value, {"not", "and", "or", "none"})) {
            Token* m = mutable_copy(r->prelude);
            m[i].value = scoped(t.value, false);
          }
          break;
        }
        if (!group_declarations(r, in_style, parent_style)) return false;
        return rules(r->rules, true, in_style, parent_style);
      }
      case RuleKind::kScope:
        selector_list(r->selectors, false);
        selector_list(r->scope_end, false);
        if (!group_declarations(r, in_style, parent_style)) return false;
        return rules(r->rules, true, in_style, parent_style);
      case RuleKind::kMedia:
      case RuleKind::kSupports:
      case RuleKind::kLayerBlock:
      case RuleKind::kStartingStyle:
      case RuleKind::kMozDocument:
        if (!group_declarations(r, in_style, parent_style)) return false;
        return rules(r->rules, true, in_style, parent_style);
      default:
        for (Declaration& d : r->declarations) declaration(d);
        return rules(r->rules, in_group, in_style, parent_style);
    }
  }
};

}  // namespace

bool apply_scoping(Stylesheet& sheet, const std::string& prefix, ExportMap& exports, Error& error) {
  // Rewrites `sheet` in place and fills `exports`. When it returns false, `error` holds the first
  // failure and both may be partly changed. The new names live in the sheet's arena, so they last
  // as long as the sheet.
  Scoper s{*sheet.arena, prefix, exports, error, false, {}, 0};
  return s.rules(sheet.rules, false, false, nullptr);
}

}  // namespace quarn::css
