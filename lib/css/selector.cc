// Selector parsing and validation.
#include <vector>

#include "lib/css/parser_internal.h"

namespace quarn::css {

namespace {

// Names that may be written with one colon: pseudo() reads ":before" as a pseudo-element and sets
// legacy_colon, so the spelling is not lost.
bool is_legacy_pseudo_element(std::string_view n) {
  return in_list(n, {"before", "after", "first-line", "first-letter"});
}

}  // namespace

// Pseudo-classes that pseudo() still accepts after a known pseudo-element, as in "::before:hover".
bool is_user_action(std::string_view n) {
  return in_list(n, {"hover", "active", "focus", "focus-visible", "focus-within"});
}

// Accepted without arguments after a scrollbar pseudo-element; with no pseudo-element state in
// force, pseudo() rejects these names.
bool is_scrollbar_class(std::string_view n) {
  return in_list(n, {"horizontal", "vertical", "decrement", "increment", "start", "end", "double-button",
                     "single-button", "no-button", "corner-present", "window-inactive"});
}

// These put the parser in the After::kScrollbar state, which admits the scrollbar classes next.
bool is_scrollbar_element(std::string_view n) {
  return in_list(n, {"-webkit-scrollbar", "-webkit-scrollbar-button", "-webkit-scrollbar-track",
                     "-webkit-scrollbar-track-piece", "-webkit-scrollbar-thumb", "-webkit-scrollbar-corner",
                     "-webkit-resizer"});
}

// Pseudo-elements with rules about what may follow them.
bool is_known_pseudo_element(std::string_view n) {
  // A name missing here that is not a scrollbar element, part or slotted resets the state to
  // After::kNone, so adding a name makes the parser stricter about what follows it.
  return in_list(n, {"before", "after", "first-line", "first-letter", "placeholder", "-webkit-input-placeholder",
                     "-moz-placeholder", "-ms-input-placeholder", "selection", "-moz-selection", "marker", "backdrop",
                     "-webkit-backdrop", "file-selector-button", "-webkit-file-upload-button", "-ms-browse", "cue",
                     "cue-region", "highlight", "view-transition", "view-transition-group", "view-transition-image-pair",
                     "view-transition-old", "view-transition-new", "target-text", "grammar-error", "spelling-error",
                     "details-content", "picker", "checkmark", "picker-icon"});
}

// Recursive descent over one token list: list() splits at commas, complex() joins compounds with
// combinators, and compound() reads simple selectors, handing ":" to pseudo(), which comes back to
// list() for selector arguments. Each level works on a half-open index range of the same list.
// Failures are recorded in the Parser, and the caller sees false or a null pointer.
struct SelectorParser {
  Parser& p;
  // Indices refer to this whole list even in sub-parsers, so token positions and argument slices
  // need no adjusting.
  TokenList l;
  Position end_pos;  // where the whole token list ends
  // Nesting level of selector arguments; sub-parsers get one more, and list() checks it against
  // the parser's limit.
  uint32_t depth;

  // The last pseudo-element read in the current compound, which limits what may follow. kNone and
  // kPart let further simple selectors and combinators through; the other three do not. A
  // combinator resets it.
  enum class After : uint8_t { kNone, kElement, kScrollbar, kPart, kSlotted };

  // Place for an error found after optional whitespace: the start of that whitespace if there is
  // some, otherwise the token itself. For "[a %]" it gives the blank, not the "%". The i > 0 test
  // keeps i - 1 from wrapping.
  Position before(uint32_t i, uint32_t stop) const {
    if (i > 0 && i < stop && l[i - 1].kind == TokenKind::kWhitespace) return p.pos_of(l[i - 1].start);
    return pos_at(i, stop);
  }
  // An index at or past stop is placed at the token that ended the range, or at end_pos when the
  // list ends there too. In "a,,b" the empty second piece is thus reported at the second comma.
  Position pos_at(uint32_t i, uint32_t stop) const { return i < stop && i < l.size ? p.pos_of(l[i].start) : (stop < l.size ? p.pos_of(l[stop].start) : end_pos); }
  bool fail(std::string m, Position at) { return p.fail_at(std::move(m), at); }
  bool unexpected(uint32_t i, uint32_t stop) {
    if (i >= stop) return fail("Unexpected end of input", pos_at(i, stop));
    return fail("Unexpected token " + describe_token(l[i]), p.pos_of(l[i].start));
  }
  void skip_ws(uint32_t& i, uint32_t stop) const {
    while (i < stop && l[i].kind == TokenKind::kWhitespace) ++i;
  }
  // Index just past the closer of the block opened at i.
  uint32_t block_end(uint32_t i) const { return after_block(l.data, l.size, i); }

  // The parts of the selectors being read wait on one stack, innermost selector on top (an
  // inner one is done before its outer one goes on), and each moves to the arena whole when
  // done: its array then has the size it needs, not the doubling's.
  struct Building {
    // Shared by all selectors being read through this Parser; the entries from base on belong to
    // this one.
    std::vector<Component>& stack;
    size_t base;
    explicit Building(Parser& p) : stack(p.part_stack_), base(p.part_stack_.size()) {}
    // Runs on error returns too, so a selector that failed halfway leaves no parts behind for the
    // outer one.
    ~Building() { stack.resize(base); }
    uint32_t count() const { return static_cast<uint32_t>(stack.size() - base); }
    // Copies the parts without popping them; the destructor does that. Any inner Building must be
    // gone by now, or its parts would be copied as well.
    void finish(Selector* s, Arena& a) const {
      s->parts.reserve(a, count());
      for (size_t k = base; k < stack.size(); ++k) s->parts.push_back(a, stack[k]);
    }
  };
  void add(const Component& c) { p.part_stack_.push_back(c); }

  // Checks the selector's own parts, not those inside the arguments of its pseudo-classes.
  static bool has_pseudo_element(const Selector* s) {
    for (const Component& c : s->parts) {
      if (c.kind == SelKind::kPseudoElement) return true;
    }
    return false;
  }

  // Reads a comma-separated list from [from, stop). nested or relative permits a leading
  // combinator in each selector. With forgiving_empty, blank and unreadable pieces are skipped and
  // the result may be an empty list, so callers must tell that from null, which means failure.
  SelectorList* list(uint32_t from, uint32_t stop, bool nested, bool relative, bool forgiving_empty) {
    if (p.too_deep(depth)) {
      // The forgiving branch below recognises this failure by its text, so the two strings must
      // stay identical.
      p.fail_at("Overflowed the maximum nesting depth", pos_at(from, stop));
      return nullptr;
    }
    SelectorList* out = p.arena().make<SelectorList>();
    uint32_t i = from;
    uint32_t k = from;
    skip_ws(k, stop);
    if (k == stop && forgiving_empty) return out;
    while (true) {
      // Blocks are jumped over whole, so commas inside them do not split: ":is(a, b), c" gives two
      // pieces, not three.
      uint32_t piece_end = i;
      while (piece_end < stop && l[piece_end].kind != TokenKind::kComma) {
        if (l[piece_end].opens_block()) piece_end = block_end(piece_end);
        else ++piece_end;
      }
      // Blank pieces are skipped before complex() sees them, since it reports an empty range as an
      // error. "a,,b" gives two selectors here but fails in a strict list, as does a trailing
      // comma.
      if (forgiving_empty) {
        uint32_t k2 = i;
        skip_ws(k2, piece_end);
        if (k2 == piece_end) {
          if (piece_end >= stop) break;
          i = piece_end + 1;
          continue;
        }
      }
      Selector* s = complex(i, piece_end, nested, relative);
      if (!s) {
        // A forgiving list drops what it cannot read; only running out of depth is fatal.
        if (!forgiving_empty || p.error_.message == "Overflowed the maximum nesting depth") return nullptr;
        // The flag must be cleared before the next piece: nth() tests p.failed() after reading its
        // argument, so a stale flag would make a valid "2n+1" later in the list fail.
        p.failed_ = false;
      } else if (!(forgiving_empty && has_pseudo_element(s))) {
        // Pseudo-elements cannot stand in these lists either.
        out->items.push_back(p.arena(), s);
      }
      if (piece_end >= stop) break;
      i = piece_end + 1;
    }
    return out;
  }

  // Parts come out in source order with combinators as parts of their own: "a > .b" becomes type
  // a, child combinator, class b.
  Selector* complex(uint32_t from, uint32_t stop, bool nested, bool relative) {
    Selector* s = p.arena().make<Selector>();
    Building parts(p);
    uint32_t i = from;
    skip_ws(i, stop);
    if (i >= stop) {
      fail("Invalid empty selector", pos_at(stop, stop));
      return nullptr;
    }
    // The combinator goes on the stack before the first compound, so for a lone ">" the part count
    // is already 1 below and the error is the dangling combinator, not the empty selector.
    if ((nested || relative) && l[i].kind == TokenKind::kDelim &&
        (l[i].delim == '>' || l[i].delim == '+' || l[i].delim == '~')) {
      Component c;
      c.kind = SelKind::kCombinator;
      c.combinator = combinator_of(l[i].delim);
      add(c);
      ++i;
      skip_ws(i, stop);
    }
    After after = After::kNone;
    while (true) {
      // compound() succeeds even when it reads nothing, so progress is judged by the part count.
      // In "a > > b" the second ">" adds no part and is reported as a dangling combinator.
      uint32_t before = parts.count();
      if (!compound(i, stop, after)) return nullptr;
      if (parts.count() == before) {
        if (before == 0) {
          fail("Invalid empty selector", pos_at(i, stop));
        } else {
          fail("Invalid dangling combinator in selector", pos_at(i, stop));
        }
        return nullptr;
      }
      // Whitespace counts as the descendant combinator only if more tokens follow and no explicit
      // combinator does. Its start is kept for the error position below.
      uint32_t ws_at = i;
      bool ws = i < stop && l[i].kind == TokenKind::kWhitespace;
      skip_ws(i, stop);
      // Trailing whitespace ends the selector here, before it could be taken for a combinator.
      if (i >= stop) break;
      const Token& t = l[i];
      bool comb = t.kind == TokenKind::kDelim && (t.delim == '>' || t.delim == '+' || t.delim == '~');
      // A token that touches the compound but cannot continue it, such as the "*" in ".a*", since
      // a type or universal selector is read only at the start of a compound.
      if (!comb && !ws) {
        unexpected(i, stop);
        return nullptr;
      }
      if (after != After::kNone && after != After::kPart) {
        // The message names the token after the whitespace, while the position is that of the
        // whitespace when there is any.
        fail("Pseudo-elements like '::before' or '::after' can't be followed by selectors like '" +
                 describe_token(t) + "'",
             p.pos_of(l[ws ? ws_at : i].start));
        return nullptr;
      }
      Component c;
      c.kind = SelKind::kCombinator;
      if (comb) {
        c.combinator = combinator_of(t.delim);
        ++i;
        skip_ws(i, stop);
      } else {
        c.combinator = Combinator::kDescendant;
      }
      add(c);
      // The new compound has no pseudo-element yet, so the limits of the one before it no longer
      // apply.
      after = After::kNone;
      // Only a written combinator can reach this with nothing left, as in "a >"; bare whitespace
      // has already left the loop.
      if (i >= stop) {
        fail("Invalid dangling combinator in selector", pos_at(i, stop));
        return nullptr;
      }
    }
    parts.finish(s, p.arena());
    return s;
  }

  // Everything other than ">" and "+" maps to the subsequent sibling, so callers must have checked
  // for "~" first.
  static Combinator combinator_of(uint32_t d) {
    return d == '>' ? Combinator::kChild : d == '+' ? Combinator::kNextSibling : Combinator::kSubsequentSibling;
  }

  bool is_name_or_star(uint32_t i, uint32_t stop) const {
    return i < stop && (l[i].kind == TokenKind::kIdent || l[i].is_delim('*'));
  }

  // Parts go on top of the stack, for the selector being read there.
  bool compound(uint32_t& i, uint32_t stop, After& after) {
    // Type or universal selector, with an optional namespace.
    if (i < stop) {
      Component c;
      bool have = false;
      // The namespace forms are tried before the plain name because "svg|a" also starts with a
      // name. Here ns becomes "svg" and i moves on to "a", which the code below reads as the type.
      if (is_name_or_star(i, stop) && i + 2 <= stop && i + 1 < stop && l[i + 1].is_delim('|') &&
          is_name_or_star(i + 2, stop)) {
        c.has_namespace = true;
        c.ns = l[i].kind == TokenKind::kIdent ? l[i].value : std::string_view("*");
        i += 2;
        have = true;
      } else if (l[i].is_delim('|') && is_name_or_star(i + 1, stop)) {
        // "|a" sets has_namespace but leaves ns at its default, which tells it apart from both "a"
        // and "*|a".
        c.has_namespace = true;
        i += 1;
        have = true;
      } else if (l[i].is_delim('|')) {
        // "|" with nothing to name.
        if (i + 1 >= stop) return unexpected(i + 1, stop);
        return fail("Unexpected token in namespace selector: " + describe_token(l[i + 1]), p.pos_of(l[i + 1].start));
      }
      if (have || is_name_or_star(i, stop)) {
        if (l[i].is_delim('*')) {
          c.kind = SelKind::kUniversal;
        } else {
          c.kind = SelKind::kType;
          c.name = l[i].value;
        }
        ++i;
        // A bar left over after the name means that no valid name followed it, as in "a|.b", or
        // that there is a second bar, as in "a|b|c".
        if (i < stop && l[i].is_delim('|')) {
          if (i + 1 >= stop) return unexpected(i + 1, stop);
          return fail("Unexpected token in namespace selector: " + describe_token(l[i + 1]), p.pos_of(l[i + 1].start));
        }
        add(c);
      }
    }
    while (i < stop) {
      const Token& t = l[i];
      // A hash token that is not a valid identifier falls through to the final branch and ends the
      // compound; the caller then reports it.
      if (t.kind == TokenKind::kHash && t.hash_is_id) {
        if (after != After::kNone && after != After::kPart) return after_element_error(i);
        Component c;
        c.kind = SelKind::kId;
        c.name = t.value;
        add(c);
        ++i;
      } else if (t.is_delim('.')) {
        if (after != After::kNone && after != After::kPart) return after_element_error(i);
        if (i + 1 >= stop) return unexpected(i + 1, stop);
        if (l[i + 1].kind != TokenKind::kIdent) {
          return fail("Expected identifier in class selector, got " + describe_token(l[i + 1]), p.pos_of(l[i + 1].start));
        }
        Component c;
        c.kind = SelKind::kClass;
        c.name = l[i + 1].value;
        add(c);
        i += 2;
      } else if (t.kind == TokenKind::kOpenSquare) {
        if (after != After::kNone && after != After::kPart) return after_element_error(i);
        // e is just past the closing bracket, so attribute() gets the tokens between the brackets
        // and must use them all.
        uint32_t e = block_end(i);
        if (!attribute(i + 1, e - 1)) return false;
        i = e;
      } else if (t.is_delim('&')) {
        if (after != After::kNone && after != After::kPart) return after_element_error(i);
        Component c;
        c.kind = SelKind::kNesting;
        add(c);
        ++i;
      } else if (t.kind == TokenKind::kColon) {
        if (!pseudo(i, stop, after)) return false;
      } else {
        // Whitespace, combinators and unknown tokens are left at i for the caller to judge.
        break;
      }
    }
    // Also reached when nothing was read; callers compare part counts to notice that.
    return true;
  }

  bool after_element_error(uint32_t i) {
    return fail("Pseudo-elements like '::before' or '::after' can't be followed by selectors like '" +
                    describe_token(l[i]) + "'",
                p.pos_of(l[i].start));
  }

  // Reads the inside of "[...]": a name with optional namespace, then optionally an operator, a
  // value and a case flag. The part is added at the very end, after every check has passed.
  bool attribute(uint32_t i, uint32_t stop) {
    Component c;
    c.kind = SelKind::kAttribute;
    skip_ws(i, stop);
    if (i >= stop) return unexpected(i, stop);
    if (is_name_or_star(i, stop) && i + 1 < stop && l[i + 1].is_delim('|')) {
      if (i + 2 >= stop || l[i + 2].kind != TokenKind::kIdent) {
        if (i + 2 >= stop) return unexpected(i + 2, stop);
        return fail("Invalid qualified name in attribute selector: " + describe_token(l[i + 2]), p.pos_of(l[i + 2].start));
      }
      c.has_namespace = true;
      c.ns = l[i].kind == TokenKind::kIdent ? l[i].value : std::string_view("*");
      c.name = l[i + 2].value;
      i += 3;
    } else if (l[i].is_delim('|')) {
      if (i + 1 >= stop || l[i + 1].kind != TokenKind::kIdent) {
        if (i + 1 >= stop) return unexpected(i + 1, stop);
        return fail("Invalid qualified name in attribute selector: " + describe_token(l[i + 1]), p.pos_of(l[i + 1].start));
      }
      c.has_namespace = true;
      c.name = l[i + 1].value;
      i += 2;
    } else if (l[i].kind == TokenKind::kIdent) {
      c.name = l[i].value;
      ++i;
    } else if (l[i].is_delim('*')) {
      return unexpected(i + 1, stop);
    } else {
      return fail("No qualified name in attribute selector: " + describe_token(l[i]) + ".", p.pos_of(l[i].start));
    }
    skip_ws(i, stop);
    if (i < stop) {
      const Token& op = l[i];
      switch (op.kind) {
        case TokenKind::kIncludeMatch: c.attr_op = AttrOp::kIncludes; break;
        case TokenKind::kDashMatch: c.attr_op = AttrOp::kDashMatch; break;
        case TokenKind::kPrefixMatch: c.attr_op = AttrOp::kPrefix; break;
        case TokenKind::kSuffixMatch: c.attr_op = AttrOp::kSuffix; break;
        case TokenKind::kSubstringMatch: c.attr_op = AttrOp::kSubstring; break;
        default:
          // "=" arrives as a plain delimiter, unlike the operators above, which have token kinds
          // of their own. A flag without an operator, as in "[a i]", ends up in the error below.
          if (op.is_delim('=')) {
            c.attr_op = AttrOp::kEquals;
            break;
          }
          return fail("Unexpected token in attribute selector: " + describe_token(op), before(i, stop));
      }
      ++i;
      skip_ws(i, stop);
      if (i >= stop) return unexpected(i, stop);
      const Token& v = l[i];
      // Numbers are refused, so "[a=1]" fails while "[a='1']" passes.
      if (v.kind != TokenKind::kIdent && v.kind != TokenKind::kString) {
        return fail("Invalid value in attribute selector: " + describe_token(v), p.pos_of(v.start));
      }
      c.value = v.value;
      // Keeps whether the value was a string, as the value alone no longer shows it.
      c.value_quoted = v.kind == TokenKind::kString;
      ++i;
      skip_ws(i, stop);
      if (i < stop) {
        const Token& f = l[i];
        if (f.kind == TokenKind::kIdent && (equals_ascii_ci(f.value, "i") || equals_ascii_ci(f.value, "s"))) {
          // Setting bit 0x20 lowers the letter: "I" (0x49) is stored as "i" (0x69).
          c.attr_flag = static_cast<char>(f.value[0] | 0x20);
          ++i;
          skip_ws(i, stop);
        }
      }
      if (i < stop) return fail("Unexpected token " + describe_token(l[i]), before(i, stop));
    }
    add(c);
    return true;
  }

  // Like unexpected(), but places the error at the end of the offending token instead of its
  // start.
  bool nth_unexpected(uint32_t i, uint32_t stop) {
    if (i >= stop) return unexpected(i, stop);
    return fail("Unexpected token " + describe_token(l[i]), p.pos_of(l[i].end));
  }
  // An+B, returns the index after it; on failure reports the error.
  bool nth(uint32_t& i, uint32_t stop) {
    // Hides the member of the same name, so the errors in this function, lambdas included, use the
    // end position.
    auto unexpected = [&](uint32_t k, uint32_t st) { return nth_unexpected(k, st); };
    skip_ws(i, stop);
    if (i >= stop) return unexpected(i, stop);
    const Token& t = l[i];
    // Reads the optional B after "n". A separate sign needs an unsigned integer after it ("2n +
    // 1"), while a signed integer stands alone ("2n +1"); "2n + +1" fails.
    auto parse_b = [&](uint32_t& k) -> bool {
      uint32_t save = k;
      skip_ws(k, stop);
      if (k < stop && (l[k].is_delim('+') || l[k].is_delim('-'))) {
        ++k;
        skip_ws(k, stop);
        if (k < stop && l[k].kind == TokenKind::kNumber && l[k].is_integer && !l[k].has_sign) {
          ++k;
          return true;
        }
        return unexpected(k, stop);
      }
      if (k < stop && l[k].kind == TokenKind::kNumber && l[k].is_integer && l[k].has_sign) {
        ++k;
        return true;
      }
      // No B found: the whitespace is given back and A alone stands. Whatever follows, such as
      // "of" or a stray "1", is left to the caller.
      k = save;
      return true;
    };
    auto digits = [](std::string_view s) {
      if (s.empty()) return false;
      for (char c : s) {
        if (c < '0' || c > '9') return false;
      }
      return true;
    };
    // Forms of the "n" part written as one identifier or unit.
    auto n_form = [&](std::string_view u, uint32_t& k) -> bool {
      if (equals_ascii_ci(u, "n")) return parse_b(k);
      // In "2n- 1" the minus is part of the unit, so the number must follow without a sign of its
      // own.
      if (equals_ascii_ci(u, "n-")) {
        skip_ws(k, stop);
        if (k < stop && l[k].kind == TokenKind::kNumber && l[k].is_integer && !l[k].has_sign) {
          ++k;
          return true;
        }
        return unexpected(k, stop);
      }
      // In "2n-3" the tokenizer has put all of B into the unit "n-3", so there is no further token
      // to read.
      if (u.size() > 2 && (u[0] | 0x20) == 'n' && u[1] == '-' && digits(u.substr(2))) return true;
      // False without a recorded error means that the text is no "n" form at all; the callers test
      // p.failed() so as not to report a second error over the first.
      return false;
    };
    if (t.kind == TokenKind::kNumber && t.is_integer) {
      ++i;
      return true;
    }
    if (t.kind == TokenKind::kDimension && t.is_integer) {
      uint32_t k = i + 1;
      if (n_form(t.unit, k)) {
        i = k;
        return !p.failed();
      }
      if (p.failed()) return false;
      return unexpected(i, stop);
    }
    if (t.kind == TokenKind::kIdent) {
      std::string_view v = t.value;
      if (equals_ascii_ci(v, "even") || equals_ascii_ci(v, "odd")) {
        ++i;
        return true;
      }
      uint32_t k = i + 1;
      // "-n+3" starts with the identifier "-n". Dropping the minus lets n_form() handle it like
      // "n", and parse_b() then takes "+3".
      std::string_view u = v.size() > 1 && v[0] == '-' ? v.substr(1) : v;
      if (n_form(u, k)) {
        i = k;
        return !p.failed();
      }
      if (p.failed()) return false;
      return unexpected(i, stop);
    }
    // "+n" is a delimiter and an identifier, which must be adjacent: in "+ n" the next token is
    // whitespace, and the line after this block reports it.
    if (t.is_delim('+') && i + 1 < stop && l[i + 1].kind == TokenKind::kIdent) {
      uint32_t k = i + 2;
      if (n_form(l[i + 1].value, k)) {
        i = k;
        return !p.failed();
      }
      if (p.failed()) return false;
      return unexpected(i + 1, stop);
    }
    if (t.is_delim('+')) return unexpected(i + 1, stop);
    return unexpected(i, stop);
  }

  // Parses a selector argument one level deeper. nested is off, so a leading combinator is allowed
  // there just when relative is set.
  SelectorList* sub_list(uint32_t from, uint32_t stop, bool relative, bool forgiving_empty) {
    SelectorParser sub{p, l, end_pos, depth + 1};
    return sub.list(from, stop, false, relative, forgiving_empty);
  }

  // Reads one pseudo-class or pseudo-element from its first colon, checks it against what came
  // before, and parses the arguments as the name requires. Selectors go to c.selectors and other
  // arguments to c.args as a slice of the token list.
  bool pseudo(uint32_t& i, uint32_t stop, After& after) {
    Arena& a = p.arena();
    bool element = i + 1 < stop && l[i + 1].kind == TokenKind::kColon;
    uint32_t k = i + (element ? 2 : 1);
    if (k >= stop) {
      // "::" then whitespace (trimmed from the prelude): the whitespace is the bad token.
      Position end = pos_at(stop, stop);
      const Token& last = l[k - 1];
      if (element && (end.line != p.pos_of(last.end).line || end.column != p.pos_of(last.end).column)) {
        return fail("Invalid token in pseudo element: WhiteSpace(\" \")", end);
      }
      return unexpected(k, stop);
    }
    const Token& n = l[k];
    if (n.kind != TokenKind::kIdent && n.kind != TokenKind::kFunction) {
      std::string d = n.kind == TokenKind::kString ? "String(\"" + std::string(n.value) + "\")" : describe_token(n);
      return fail("Invalid token in pseudo element: " + d, p.pos_of(n.end));
    }
    Component c;
    c.name = n.value;
    c.is_function = n.kind == TokenKind::kFunction;
    uint32_t args_from = k + 1, args_end = k + 1;
    uint32_t next = k + 1;
    // For a function the arguments are the tokens up to the closer, and next lies past it;
    // otherwise the argument range is empty.
    if (c.is_function) {
      next = block_end(k);
      args_end = next - 1;
    }
    // From here on ":before" obeys the pseudo-element rules, so ":before.a" fails just as
    // "::before.a" does.
    if (!element && !c.is_function && is_legacy_pseudo_element(c.name)) {
      element = true;
      c.legacy_colon = true;
    }
    if (element) {
      c.kind = SelKind::kPseudoElement;
      // After ::slotted() only these five may follow, so "::slotted(p)::before" passes. Otherwise
      // a pseudo-element may follow kNone or kPart, which makes "::before::after" an error.
      if (after == After::kSlotted) {
        if (!in_list(c.name, {"before", "after", "marker", "placeholder", "file-selector-button"})) {
          return fail("Invalid state", p.pos_of(n.end));
        }
      } else if (after != After::kNone && after != After::kPart) {
        return fail("Invalid state", p.pos_of(n.end));
      }
      if (c.is_function) {
        if (equals_ascii_ci(c.name, "slotted")) {
          SelectorParser sub{p, l, end_pos, depth + 1};
          Selector* inner = p.arena().make<Selector>();
          // Must go out of scope before add(c) at the end of the branch: its destructor cuts the
          // stack back to base and would remove the outer part too.
          Building inner_parts(p);
          uint32_t j = args_from;
          skip_ws(j, args_end);
          // A separate state, so a pseudo-element inside the argument does not affect the outer
          // compound.
          After none = After::kNone;
          if (!sub.compound(j, args_end, none)) return false;
          skip_ws(j, args_end);
          if (inner_parts.count() == 0) return fail("Invalid empty selector", pos_at(j, args_end));
          inner_parts.finish(inner, a);
          // One compound is the limit: in "::slotted(.a .b)" the tokens left from ".b" on are an
          // error.
          if (j < args_end) return fail("Invalid state", p.pos_of(l[j].start));
          c.selectors = a.make<SelectorList>();
          c.selectors->items.push_back(a, inner);
        } else if (equals_ascii_ci(c.name, "part")) {
          uint32_t j = args_from;
          skip_ws(j, args_end);
          // At least one name is required; after this the loop lets through identifiers and
          // whitespace and nothing else.
          if (j >= args_end) return unexpected(j, args_end);
          for (; j < args_end; ++j) {
            if (l[j].kind == TokenKind::kWhitespace || l[j].kind == TokenKind::kIdent) continue;
            return fail("Unexpected token " + describe_token(l[j]), p.pos_of(l[j].start));
          }
          c.args = TokenList{l.data + args_from, args_end - args_from};
        } else if (equals_ascii_ci(c.name, "cue")) {
          // A strict list: an empty argument or one bad selector fails the whole pseudo-element.
          c.selectors = sub_list(args_from, args_end, false, false);
          if (!c.selectors) return false;
        } else {
          c.args = TokenList{l.data + args_from, args_end - args_from};
        }
      }
      add(c);
      // After a pseudo-element no engine knows, anything may follow.
      after = is_scrollbar_element(c.name)                    ? After::kScrollbar
              : equals_ascii_ci(c.name, "part")               ? After::kPart
              : equals_ascii_ci(c.name, "slotted")            ? After::kSlotted
              : is_known_pseudo_element(c.name)               ? After::kElement
                                                              : After::kNone;
      i = next;
      return true;
    }
    c.kind = SelKind::kPseudoClass;
    // With CSS modules on, a bare ":local" or ":global" is refused; the functional forms are
    // handled below.
    if (p.options().css_modules && !c.is_function && in_list(c.name, {"global", "local"})) {
      return fail("Ambiguous CSS module class not supported", p.pos_of(n.start));
    }
    // What may follow a pseudo-element.
    if (after == After::kSlotted) return fail("Invalid state", p.pos_of(n.start));
    if (after == After::kElement) {
      // The functional test keeps a bare ":not", ":is" or ":where" from passing.
      if (!is_user_action(c.name) && !(c.is_function && in_list(c.name, {"not", "is", "where"}))) {
        return fail(
            "Invalid pseudo class after pseudo element, only user action pseudo classes (e.g. :hover, :active) are "
            "allowed",
            p.pos_of(n.start));
      }
    } else if (after == After::kScrollbar) {
      if (!is_user_action(c.name) && !is_scrollbar_class(c.name) &&
          !(c.is_function && in_list(c.name, {"not", "is", "where"}))) {
        return fail("Invalid pseudo class after ::-webkit-scrollbar pseudo element", p.pos_of(n.start));
      }
    } else if (after == After::kNone && !c.is_function && is_scrollbar_class(c.name)) {
      return fail("Pseudo class must be prefixed by a ::-webkit-scrollbar pseudo element", p.pos_of(n.start));
    }
    if (c.is_function) {
      std::string_view f = c.name;
      if (in_list(f, {"is", "where", "-webkit-any", "-moz-any"})) {
        // Forgiving: ":is()" yields an empty list, whereas ":not()" below is an error.
        c.selectors = sub_list(args_from, args_end, false, true);
        if (!c.selectors) return false;
      } else if (in_list(f, {"global", "local"}) && p.options().css_modules) {
        // One selector: a list would be ambiguous.
        for (uint32_t j = args_from; j < args_end; j = l[j].opens_block() ? block_end(j) : j + 1) {
          // Nested blocks are stepped over, so ":local(:is(.a, .b))" is accepted while ":local(.a,
          // .b)" is not.
          if (l[j].kind == TokenKind::kComma) return fail("Unexpected token Comma", p.pos_of(l[j].start));
        }
        c.selectors = sub_list(args_from, args_end, false, false);
        if (!c.selectors) return false;
      } else if (in_list(f, {"not", "global", "local"})) {
        c.selectors = sub_list(args_from, args_end, false, false);
        if (!c.selectors) return false;
      } else if (equals_ascii_ci(f, "has")) {
        // The one pseudo-class that passes relative, so that ":has(> img)" may begin with a
        // combinator.
        c.selectors = sub_list(args_from, args_end, true, true);
        if (!c.selectors) return false;
      } else if (in_list(f, {"dir", "lang"})) {
        uint32_t j = args_from;
        skip_ws(j, args_end);
        if (j >= args_end) return unexpected(j, args_end);
        c.args = TokenList{l.data + args_from, args_end - args_from};
      } else if (in_list(f, {"host", "host-context"})) {
        SelectorParser sub{p, l, end_pos, depth + 1};
        Selector* inner = p.arena().make<Selector>();
        // As with ::slotted(), this scope has to close before add(c) runs.
        Building inner_parts(p);
        uint32_t j = args_from;
        skip_ws(j, args_end);
        After none = After::kNone;
        if (!sub.compound(j, args_end, none)) return false;
        skip_ws(j, args_end);
        if (inner_parts.count() == 0) return fail("Invalid empty selector", pos_at(j, args_end));
        inner_parts.finish(inner, a);
        if (j < args_end) return unexpected(j, args_end);
        c.selectors = a.make<SelectorList>();
        c.selectors->items.push_back(a, inner);
      } else if (in_list(f, {"nth-child", "nth-last-child", "nth-of-type", "nth-last-of-type", "nth-col",
                             "nth-last-col"})) {
        uint32_t j = args_from;
        if (!nth(j, args_end)) return false;
        // Taken before the whitespace is skipped, so c.args holds just the An+B part.
        // ":nth-child(2n+1 of .a)" stores "2n+1" there and ".a" in c.selectors.
        uint32_t an_end = j;
        skip_ws(j, args_end);
        if (j < args_end) {
          // The other nth functions take no selector, so anything after An+B is an error for them.
          bool of_allowed = in_list(f, {"nth-child", "nth-last-child"});
          if (!of_allowed || l[j].kind != TokenKind::kIdent || !equals_ascii_ci(l[j].value, "of")) {
            return unexpected(j, args_end);
          }
          ++j;
          c.selectors = sub_list(j, args_end, false, true);
          if (!c.selectors) return false;
        }
        c.args = TokenList{l.data + args_from, an_end - args_from};
      } else {
        // Arguments of functions not handled above are kept as raw tokens, unchecked.
        c.args = TokenList{l.data + args_from, args_end - args_from};
      }
    }
    // A pseudo-class leaves after unchanged, so in "::before:hover.a" the ".a" is still refused.
    add(c);
    i = next;
    return true;
  }

  Position end_pos_of(uint32_t stop) const { return stop < l.size ? p.pos_of(l[stop].start) : end_pos; }
};

// The top-level list is strict: one bad selector makes the result null, with the error recorded in
// this Parser. nested admits a leading combinator, as in "> .a".
SelectorList* Parser::parse_selectors(TokenList tokens, Position end, bool nested, uint32_t depth) {
  SelectorParser sp{*this, tokens, end, depth};
  return sp.list(0, tokens.size, nested, false, false);
}

}  // namespace quarn::css
