/*
 * Scans a regular expression pattern from left to right with one cursor, i_, and returns the first
 * syntax error it meets, or nothing when the pattern passes. check_regexp turns the flags into a
 * grammar choice and runs a Checker, which counts the capturing groups and then walks the terms in
 * disjunction. That loop hands escapes to atom_escape and classes to class_ranges or, with v, to
 * class_set, and these move i_ past what they accept. An error is recorded through fail, and the
 * false result is passed straight up so that the walk stops. The counting has to come first,
 * because the checks of \N and \k read its totals.
 */
#include "lib/js/regexp.h"

#include "lib/base/utf8.h"

namespace quarn::js {

namespace {

// The same value marks pending_ as empty. No code point or surrogate can equal it, so the two uses
// never clash with a real character.
constexpr uint32_t kNone = 0xFFFFFFFFu;  // a class atom that stands for a set (\d, \p{..})

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
uint32_t hex_value(char c) {
  if (is_digit(c)) return static_cast<uint32_t>(c - '0');
  // Setting bit 0x20 folds upper case to lower: 'A' (0x41) becomes 'a' (0x61) and gives 10. The
  // caller must have tested is_hex first.
  return static_cast<uint32_t>((c | 0x20) - 'a' + 10);
}
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_syntax_char(char c) {
  for (char s : std::string_view("^$\\.*+?()[]{}|/")) {
    if (c == s) return true;
  }
  return false;
}

// Compares two decimal numbers written as digit runs, of any length.
int compare_decimal(std::string_view a, std::string_view b) {
  while (a.size() > 1 && a[0] == '0') a.remove_prefix(1);
  while (b.size() > 1 && b[0] == '0') b.remove_prefix(1);
  // With leading zeros gone, the longer run is the larger number, and runs of equal length order
  // as text. So "007" against "10" becomes "7" against "10" and gives -1. No conversion to an
  // integer means no overflow, however many digits the pattern has.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b);
}

// Holds the state of one check: the pattern view, the cursor and the first error. It is good for
// one run, since neither the cursor nor the counts are reset.
class Checker {
 public:
  // The v flag implies the strict grammar, so u_ is set for either flag, and v_ just selects the
  // class syntax.
  Checker(std::string_view pattern, bool unicode, bool sets) : p_(pattern), n_(pattern.size()), u_(unicode || sets), v_(sets) {}

  std::optional<RegExpError> run() {
    count_groups();
    disjunction();
    return error_;
  }

 private:
  // Reading past the end gives '\0', which matches none of the characters the checks look for.
  // This lets the code look several characters ahead without testing the length each time.
  char at(size_t i) const { return i < n_ ? p_[i] : '\0'; }
  bool fail(std::string_view message, size_t offset) {
    // The first error wins. Returning false lets a caller write `return fail(...)` from a method
    // whose false means rejection.
    if (!error_) error_ = RegExpError{std::string(message), static_cast<uint32_t>(offset)};
    return false;
  }

  // Capturing groups are counted up front: \N may refer to a group that comes later.
  void count_groups() {
    int class_depth = 0;
    for (size_t i = 0; i < n_; ++i) {
      char c = p_[i];
      if (c == '\\') {
        // Skips the escaped character, so that \( and \[ neither count as a group nor open a
        // class.
        ++i;
      } else if (c == '[') {
        // Classes nest with v alone; otherwise a '[' inside a class is an ordinary character and
        // must not need a second ']'.
        if (v_ || class_depth == 0) ++class_depth;
      } else if (c == ']') {
        if (class_depth > 0) --class_depth;
      } else if (c == '(' && class_depth == 0) {
        if (at(i + 1) != '?') {
          ++captures_;
        } else if (at(i + 2) == '<' && at(i + 3) != '=' && at(i + 3) != '!') {
          ++captures_;
          named_ = true;
        }
      }
    }
  }

  // The whole pattern, without recursion: open groups are kept on a fixed stack of their
  // quantifiability (deeper than it, a group counts as quantifiable: nothing is rejected).
  bool disjunction() {
    constexpr size_t kMaxStack = 512;
    bool quantifiable[kMaxStack];
    size_t depth = 0;
    // False at the start and after an assertion, an opening parenthesis, a '|' or a quantifier, so
    // a quantifier there has nothing to repeat. That is why a** is rejected while a*? passes: the
    // '?' is consumed together with the '*'.
    bool atom = false;  // the last term may take a quantifier
    while (i_ < n_) {
      char c = p_[i_];
      switch (c) {
        case '|':
        case '^':
        case '$':
          ++i_;
          atom = false;
          break;
        case '(': {
          size_t start = i_;
          bool q = true;
          if (at(i_ + 1) == '?') {
            char k = at(i_ + 2);
            if (k == ':') {
              i_ += 3;
            } else if (k == '=' || k == '!') {
              i_ += 3;
              // With u or v a lookahead is a plain assertion, so (?=a)* is an error there and
              // accepted otherwise. Lookbehinds below are never quantifiable.
              q = !u_;  // Annex B lets a lookahead take a quantifier
            } else if (k == '<' && (at(i_ + 3) == '=' || at(i_ + 3) == '!')) {
              i_ += 4;
              q = false;
            } else if (k == '<') {
              i_ += 3;
              if (!group_name()) return false;
            } else if (!modifiers()) {
              return fail("Invalid group", start);
            }
          } else {
            ++i_;
          }
          // depth keeps counting past the array, so parentheses still balance at any nesting; the
          // write here and the read at ')' are both guarded by the same bound.
          if (depth < kMaxStack) quantifiable[depth] = q;
          ++depth;
          atom = false;
          break;
        }
        case ')':
          if (depth == 0) return fail("Unmatched ')'", i_);
          --depth;
          // The closed group becomes the last term, and the flag saved at its opening decides
          // whether a quantifier may follow.
          atom = depth < kMaxStack ? quantifiable[depth] : true;
          ++i_;
          break;
        case '[':
          if (!(v_ ? class_set() : class_ranges())) return false;
          atom = true;
          break;
        case '\\':
          if (!atom_escape(atom)) return false;
          break;
        case '*':
        case '+':
        case '?':
          if (!atom) return fail("Nothing to repeat", i_);
          ++i_;
          if (at(i_) == '?') ++i_;
          atom = false;
          break;
        case '{': {
          // Saved because braced_quantifier moves i_ past the braces before it is known whether
          // there was anything to repeat.
          size_t start = i_;
          int q = braced_quantifier();
          if (q < 0) return false;
          if (q > 0) {
            if (!atom) return fail("Nothing to repeat", start);
            if (at(i_) == '?') ++i_;
            atom = false;
            break;
          }
          // A brace that forms no quantifier, as in a{,5} or a{x}, is a literal character in the
          // lenient grammar and an error in the strict one.
          if (u_) return fail("Lone quantifier brackets", start);
          ++i_;
          atom = true;
          break;
        }
        case '}':
        case ']':
          if (u_) return fail("Lone quantifier brackets", i_);
          ++i_;
          atom = true;
          break;
        default:
          // Advances one byte at a time. The later bytes of a multi-byte UTF-8 character are all
          // 0x80 or above, match no case and land here again, so the whole character still ends as
          // one repeatable term.
          ++i_;
          atom = true;
          break;
      }
    }
    if (depth > 0) return fail("Unterminated group", n_);
    return true;
  }

  // At '{': 1 and past it for a quantifier {n}, {n,} or {n,m}; 0 when it is none; -1 on error.
  int braced_quantifier() {
    size_t j = i_ + 1;
    size_t min_start = j;
    while (is_digit(at(j))) ++j;
    // The minimum is required: {,5} is no quantifier. Until a form is complete i_ stays at the
    // brace, so the caller can still treat it as a literal.
    if (j == min_start) return 0;
    std::string_view min = p_.substr(min_start, j - min_start);
    if (at(j) == '}') {
      i_ = j + 1;
      return 1;
    }
    if (at(j) != ',') return 0;
    ++j;
    size_t max_start = j;
    while (is_digit(at(j))) ++j;
    if (at(j) != '}') return 0;
    // An empty maximum, as in {2,}, means no upper bound and skips the comparison. {3,2} fails
    // here, while {2,2} passes.
    if (j > max_start && compare_decimal(min, p_.substr(max_start, j - max_start)) > 0) {
      fail("numbers out of order in {} quantifier", i_);
      return -1;
    }
    i_ = j + 1;
    return 1;
  }

  // After "(?<": the name and '>'.
  bool group_name() {
    size_t start = i_;
    size_t j = i_;
    while (j < n_ && p_[j] != '>') {
      char c = p_[j];
      // A digit may not come first. Bytes from 0x80 up are accepted without decoding, and a
      // backslash is taken with the byte after it, so the contents of an escape are not examined.
      bool ok = is_letter(c) || c == '_' || c == '$' || (is_digit(c) && j > start) ||
                static_cast<unsigned char>(c) >= 0x80 || c == '\\';
      if (!ok) return fail("Invalid capture group name", start);
      j += c == '\\' ? 2 : 1;
    }
    if (j >= n_ || j == start) return fail("Invalid capture group name", start);
    i_ = j + 1;
    return true;
  }
  bool has_group_named(std::string_view name) const {
    for (size_t k = p_.find("(?<"); k != std::string_view::npos; k = p_.find("(?<", k + 1)) {
      // Requiring '>' right after the match keeps a reference to `a` from being satisfied by a
      // group named `ab`.
      if (p_.substr(k + 3, name.size()) == name && at(k + 3 + name.size()) == '>') return true;
    }
    return false;
  }

  // "(?ims-ims:" (modifiers for the group); past it when it is one.
  bool modifiers() {
    size_t j = i_ + 2;
    auto flag = [&](char c) { return c == 'i' || c == 'm' || c == 's'; };
    size_t flags = 0;
    while (flag(at(j))) ++j, ++flags;
    if (at(j) == '-') {
      ++j;
      while (flag(at(j))) ++j, ++flags;
    }
    // At least one flag is needed on either side of the dash, so (?i-s:x) and (?-i:x) pass while
    // (?-:x) does not.
    if (at(j) != ':' || flags == 0) return false;
    i_ = j + 1;
    return true;
  }

  // \u escape at `start` (the backslash): its length, 0 when malformed; the value in *cp.
  // With u, a surrogate pair of escapes is one code point and \u{...} is allowed.
  size_t unicode_escape(size_t start, uint32_t* cp) {
    size_t j = start + 2;
    if (is_hex(at(j)) && is_hex(at(j + 1)) && is_hex(at(j + 2)) && is_hex(at(j + 3))) {
      uint32_t v = 0;
      for (size_t k = 0; k < 4; ++k) v = v * 16 + hex_value(p_[j + k]);
      *cp = v;
      if (u_ && v >= 0xD800 && v <= 0xDBFF && at(j + 4) == '\\' && at(j + 5) == 'u') {
        uint32_t t = 0;
        size_t m = j + 6;
        bool four = true;
        for (size_t k = 0; k < 4; ++k) {
          if (!is_hex(at(m + k))) four = false;
          else t = t * 16 + hex_value(p_[m + k]);
        }
        if (four && t >= 0xDC00 && t <= 0xDFFF) {
          *cp = 0x10000 + ((v - 0xD800) << 10) + (t - 0xDC00);
          return 12;
        }
      }
      return 6;
    }
    if (u_ && at(j) == '{') {
      size_t k = j + 1;
      uint32_t v = 0;
      while (is_hex(at(k))) {
        v = v * 16 + hex_value(p_[k]);
        // Checked after each digit, so v cannot overflow however long the run is, and leading
        // zeros stay allowed.
        if (v > 0x10FFFF) return 0;
        ++k;
      }
      if (k == j + 1 || at(k) != '}') return 0;
      *cp = v;
      return k + 1 - start;
    }
    return 0;
  }

  // \p{Name} or \p{Name=Value} at `start`: its length, 0 when malformed. The names are not
  // looked up.
  size_t property_escape(size_t start) {
    size_t j = start + 2;
    if (at(j) != '{') return 0;
    size_t k = j + 1;
    while (is_letter(at(k)) || is_digit(at(k)) || at(k) == '_' || at(k) == '=') ++k;
    // Rejects empty braces and any character outside the accepted set. For \p{L} the length
    // returned is 5.
    if (k == j + 1 || at(k) != '}') return 0;
    return k + 1 - start;
  }

  // Handles an escape outside a class, with i_ at the backslash. `atom` is the caller's flag: it
  // is set for escapes that match something and cleared for \b and \B, which are assertions and
  // cannot be repeated.
  bool atom_escape(bool& atom) {
    size_t start = i_;
    if (start + 1 >= n_) return fail("\\ at end of pattern", start);
    char e = p_[start + 1];
    atom = true;
    switch (e) {
      case 'b':
      case 'B':
        i_ += 2;
        atom = false;
        return true;
      case '0':
        i_ += 2;
        // With u, \0 must stand alone, since a digit after it would read as an octal escape.
        if (u_ && is_digit(at(i_))) return fail("Invalid decimal escape", start);
        return true;
      case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9': {
        size_t j = start + 1;
        uint64_t v = 0;
        while (is_digit(at(j))) {
          // The value stops growing once it reaches seven digits, which prevents overflow, while
          // the loop goes on to consume the remaining digits.
          if (v < 1000000) v = v * 10 + static_cast<uint64_t>(p_[j] - '0');
          ++j;
        }
        // captures_ covers the whole pattern, so \2(a)(b) is valid with u, and \3(a)(b) is not.
        if (u_ && v > captures_) return fail("Invalid escape", start);
        i_ = j;  // without u, a number past the groups is a legacy octal escape or a digit
        return true;
      }
      case 'p':
      case 'P':
        if (u_) {
          size_t len = property_escape(start);
          if (!len) return fail("Invalid property name", start);
          i_ += len;
          return true;
        }
        i_ += 2;
        return true;
      case 'k':
        // One named group anywhere in the pattern makes \k a reference even without u. With
        // neither, \k is just an escaped letter.
        if (u_ || named_) {
          size_t j = start + 2;
          if (at(j) != '<') return fail("Invalid named reference", start);
          size_t close = p_.find('>', j);
          if (close == std::string_view::npos || close == j + 1) return fail("Invalid named reference", start);
          std::string_view name = p_.substr(j + 1, close - j - 1);
          // A name written with escapes is not looked up, because the search compares raw text and
          // could miss a group spelled differently.
          if (name.find('\\') == std::string_view::npos && !has_group_named(name)) {
            return fail("Invalid named capture referenced", start);
          }
          i_ = close + 1;
          return true;
        }
        i_ += 2;
        return true;
      case 'c':
        if (is_letter(at(start + 2))) {
          i_ += 3;
          return true;
        }
        if (u_) return fail("Invalid unicode escape", start);
        // Moves past the backslash alone, so the main loop reads the 'c' next as an ordinary
        // character.
        i_ += 1;  // Annex B: the backslash stands for itself
        return true;
      case 'x':
        if (is_hex(at(start + 2)) && is_hex(at(start + 3))) {
          i_ += 4;
          return true;
        }
        if (u_) return fail("Invalid escape", start);
        i_ += 2;
        return true;
      case 'u': {
        uint32_t cp = 0;
        size_t len = unicode_escape(start, &cp);
        if (len) {
          i_ += len;
          return true;
        }
        if (u_) return fail("Invalid Unicode escape", start);
        i_ += 2;
        return true;
      }
      case 'd': case 'D': case 's': case 'S': case 'w': case 'W':
      case 'f': case 'n': case 'r': case 't': case 'v':
        i_ += 2;
        return true;
      default:
        // In the strict grammar a character may be escaped needlessly only if it has syntactic
        // meaning, so \- fails here although a class accepts it.
        if (u_ && !is_syntax_char(e)) return fail("Invalid escape", start);
        i_ += 2;
        return true;
    }
  }

  // ---- classes without v --------------------------------------------------------------
  bool class_ranges() {
    size_t start = i_;
    ++i_;
    if (at(i_) == '^') ++i_;
    pending_ = kNone;
    for (;;) {
      // A waiting second surrogate must be handed out before looking for the end of the class,
      // because i_ may already stand on the ']'.
      if (pending_ == kNone) {
        if (i_ >= n_) return fail("Unterminated character class", start);
        if (p_[i_] == ']') {
          ++i_;
          return true;
        }
      }
      size_t from_start = i_;
      uint32_t from = kNone;
      if (!class_atom(&from)) return false;
      // No range starts here if a second surrogate is waiting, since the dash then belongs to that
      // one. A dash just before ']' is left to be read as a literal in the next round, and a dash
      // at the end of the pattern ends in the unterminated class error.
      if (pending_ != kNone || at(i_) != '-' || at(i_ + 1) == ']' || i_ + 1 >= n_) continue;
      ++i_;
      uint32_t to = kNone;
      if (!class_atom(&to)) return false;
      // A set such as \d has no single value to bound a range. [\d-x] is an error with u;
      // otherwise the dash counts as a literal and there is no order to check.
      if (from == kNone || to == kNone) {
        if (u_) return fail("Invalid character class", from_start);
        continue;
      }
      // Equal ends are fine. Without u, a range between two characters outside the BMP compares
      // surrogates: U+1F600 to U+1F60E is read as D83D, then DE00 to D83D, which is out of order.
      if (from > to) return fail("Range out of order in character class", from_start);
    }
  }

  // One class atom's value (kNone for a set). Without u, a character outside the BMP is two
  // atoms, its surrogates, as the engine sees it: the second waits in pending_.
  bool class_atom(uint32_t* value) {
    if (pending_ != kNone) {
      *value = pending_;
      pending_ = kNone;
      return true;
    }
    if (i_ >= n_) return fail("Unterminated character class", i_);
    if (p_[i_] != '\\') {
      *value = take_char(i_);
      return true;
    }
    size_t start = i_;
    if (start + 1 >= n_) return fail("\\ at end of pattern", start);
    char e = p_[start + 1];
    switch (e) {
      case 'd': case 'D': case 's': case 'S': case 'w': case 'W':
        i_ += 2;
        *value = kNone;
        return true;
      case 'p':
      case 'P':
        if (u_) {
          size_t len = property_escape(start);
          if (!len) return fail("Invalid property name in character class", start);
          i_ += len;
          *value = kNone;
          return true;
        }
        i_ += 2;
        *value = static_cast<uint32_t>(e);
        return true;
      // Inside a class \b is the backspace character, not a word boundary. The control escapes
      // yield their code so that they can take part in range checks.
      case 'b': i_ += 2; *value = 8; return true;
      case 'f': i_ += 2; *value = 12; return true;
      case 'n': i_ += 2; *value = 10; return true;
      case 'r': i_ += 2; *value = 13; return true;
      case 't': i_ += 2; *value = 9; return true;
      case 'v': i_ += 2; *value = 11; return true;
      case '-': i_ += 2; *value = '-'; return true;
      case 'c': {
        char l = at(start + 2);
        // Without u a class also takes a digit or underscore after \c. The value is the low five
        // bits, so \cJ and \cj both give 10.
        if (is_letter(l) || (!u_ && (is_digit(l) || l == '_'))) {
          i_ += 3;
          *value = static_cast<uint32_t>(l) % 32;
          return true;
        }
        if (u_) return fail("Invalid class escape", start);
        i_ += 1;  // Annex B: the backslash stands for itself
        *value = '\\';
        return true;
      }
      case 'x':
        if (is_hex(at(start + 2)) && is_hex(at(start + 3))) {
          *value = hex_value(p_[start + 2]) * 16 + hex_value(p_[start + 3]);
          i_ += 4;
          return true;
        }
        if (u_) return fail("Invalid escape", start);
        i_ += 2;
        *value = 'x';
        return true;
      case 'u': {
        // Without u each surrogate escape is returned as an atom of its own, which agrees with how
        // take_char splits a literal character.
        size_t len = unicode_escape(start, value);
        if (len) {
          i_ += len;
          return true;
        }
        if (u_) return fail("Invalid Unicode escape", start);
        i_ += 2;
        *value = 'u';
        return true;
      }
      default:
        break;
    }
    if (is_digit(e)) {
      if (u_) {
        if (e != '0' || is_digit(at(start + 2))) return fail("Invalid class escape", start);
        i_ += 2;
        *value = 0;
        return true;
      }
      // 8 and 9 are not octal digits, so \8 stands for the character '8'.
      if (e >= '8') {
        i_ += 2;
        *value = static_cast<uint32_t>(e);
        return true;
      }
      // Legacy octal: up to three digits, at most \377.
      uint32_t v = static_cast<uint32_t>(e - '0');
      size_t j = start + 2;
      if (at(j) >= '0' && at(j) <= '7') {
        v = v * 8 + static_cast<uint32_t>(p_[j++] - '0');
        // A third digit is taken only after a first digit of 0 to 3, which keeps the value within
        // 255: \377 gives 255, while \400 gives 32 and leaves the last '0' as the next atom.
        if (e <= '3' && at(j) >= '0' && at(j) <= '7') v = v * 8 + static_cast<uint32_t>(p_[j++] - '0');
      }
      i_ = j;
      *value = v;
      return true;
    }
    if (u_ && !is_syntax_char(e)) return fail("Invalid escape", start);
    // Steps over the backslash and decodes the character after it, which may be several bytes long
    // and may leave a surrogate waiting.
    ++i_;
    *value = take_char(i_);
    return true;
  }

  // The character at `pos` (advancing i_ past it); outside the BMP without u, its first
  // surrogate, with the second left in pending_.
  uint32_t take_char(size_t pos) {
    uint32_t cp = 0xFFFD;
    size_t len = base::decode_utf8(p_, pos, &cp);
    // Bytes that do not decode count as one U+FFFD each. Taking a length of 1 guarantees that the
    // class loop moves forward.
    if (len == 0) {
      cp = 0xFFFD;
      len = 1;
    }
    i_ = pos + len;
    if (!u_ && cp > 0xFFFF) {
      // For U+1F600 the offset is 0xF600: its low ten bits give DE00, stored here, and the rest
      // gives D83D, returned first.
      pending_ = 0xDC00 + ((cp - 0x10000) & 0x3FF);
      return 0xD800 + ((cp - 0x10000) >> 10);
    }
    return cp;
  }

  // ---- classes with v: nested classes and set operations; only their bounds are checked.
  bool class_set() {
    size_t start = i_;
    ++i_;
    size_t depth = 0;
    while (i_ < n_) {
      char c = p_[i_];
      if (c == '\\') {
        // May step past the end when the pattern stops at a backslash; the loop then ends and the
        // class is reported as unterminated.
        i_ += 2;
      } else if (c == '[') {
        ++depth;
        ++i_;
      } else if (c == ']') {
        ++i_;
        // depth counts the inner classes alone, so a ']' at zero closes the class that started
        // this call.
        if (depth == 0) return true;
        --depth;
      } else {
        ++i_;
      }
    }
    return fail("Unterminated character class", start);
  }

  std::string_view p_;
  size_t n_;
  // Also decides whether a character outside the BMP is one class atom or two.
  bool u_;  // u or v: the strict grammar
  bool v_;
  size_t i_ = 0;
  uint64_t captures_ = 0;
  bool named_ = false;
  // Second surrogate still to be returned by class_atom, or kNone. class_ranges clears it on entry
  // and does not finish a class while it is set.
  uint32_t pending_ = kNone;
  std::optional<RegExpError> error_;
};

}  // namespace

std::optional<RegExpError> check_regexp(std::string_view pattern, std::string_view flags) {
  bool u = flags.find('u') != std::string_view::npos;
  bool v = flags.find('v') != std::string_view::npos;
  // The offset lies beyond the pattern, at the first flag: for the pattern ab it is 3, as index 2
  // is the closing slash.
  if (u && v) return RegExpError{"the u and v flags exclude each other", static_cast<uint32_t>(pattern.size() + 1)};
  return Checker(pattern, u, v).run();
}

}  // namespace quarn::js
