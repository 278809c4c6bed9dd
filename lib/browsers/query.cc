/*
 * Turns browserslist query texts into classified clauses. Array entries that end in an operator
 * are first joined with the next one, each resulting block is cut at its separators, a leading
 * "not" is taken off, and the remainder is matched against the query patterns in a fixed order.
 * White space is recognised as JavaScript does it, on UTF-8 bytes. A clause can hold views into
 * the input or into `joined`, so both must outlive the clauses.
 */
#include "lib/browsers/query.h"

#include <deque>
#include <string>

namespace quarn::browsers {

// Returns the byte length of the white space code point at `i`, or 0 if there is none or `i` is
// past the end. Callers use the result both as the test and as the step.
size_t js_space_at(std::string_view s, size_t i) {
  if (i >= s.size()) return 0;
  // Bytes past the end read as 0, which matches no continuation byte, so a sequence cut short is
  // not white space.
  auto b = [&](size_t k) -> unsigned { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
  unsigned c = b(0);
  if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
  if (c == 0xc2) return b(1) == 0xa0 ? 2 : 0;                                 // U+00A0
  if (c == 0xe1) return b(1) == 0x9a && b(2) == 0x80 ? 3 : 0;                  // U+1680
  if (c == 0xe2 && b(1) == 0x80) {
    unsigned d = b(2);
    return (d >= 0x80 && d <= 0x8a) || d == 0xa8 || d == 0xa9 || d == 0xaf ? 3 : 0;  // U+2000-200A, 2028, 2029, 202F
  }
  if (c == 0xe2) return b(1) == 0x81 && b(2) == 0x9f ? 3 : 0;                  // U+205F
  if (c == 0xe3) return b(1) == 0x80 && b(2) == 0x80 ? 3 : 0;                  // U+3000
  if (c == 0xef) return b(1) == 0xbb && b(2) == 0xbf ? 3 : 0;                  // U+FEFF
  return 0;
}

namespace {

// Length of a white space code point that ends right before `end`, or 0.
size_t js_space_before(std::string_view s, size_t end) {
  for (size_t len = 1; len <= 3 && len <= end; ++len) {
    // The match must reach exactly to `end`. For the bytes C2 A0, length 1 sees only A0 and fails,
    // and length 2 succeeds.
    if (js_space_at(s, end - len) == len) return len;
  }
  return 0;
}

std::string_view trim(std::string_view s) {
  // On text that is all white space, start reaches the end and the result is empty.
  size_t start = 0, end = s.size();
  while (size_t n = js_space_at(s, start)) start += n;
  while (end > start) {
    size_t n = js_space_before(s, end);
    if (n == 0 || end - n < start) break;
    end -= n;
  }
  return s.substr(start, end - start);
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_word(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

// A hand-written stand-in for the anchored regular expressions of
// browserslist's query kinds. Each method consumes on success only.
class Cursor {
 public:
  explicit Cursor(std::string_view s) : s_(s) {}

  bool at_end() const { return i_ == s_.size(); }
  size_t pos() const { return i_; }
  void seek(size_t i) { i_ = i; }
  std::string_view rest() const { return s_.substr(i_); }

  // Case-insensitive ASCII literal (`pattern` is lower case).
  bool lit(std::string_view pattern) {
    if (s_.size() - i_ < pattern.size()) return false;
    for (size_t k = 0; k < pattern.size(); ++k) {
      if (lower(s_[i_ + k]) != pattern[k]) return false;
    }
    i_ += pattern.size();
    return true;
  }
  bool ch(char c) {
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  void spaces0() {
    while (size_t n = js_space_at(s_, i_)) i_ += n;
  }
  bool spaces1() {
    if (!js_space_at(s_, i_)) return false;
    spaces0();
    return true;
  }
  template <class Pred>
  std::string_view run(Pred pred) {
    // Greedy, with no giving back as a regular expression would do. An empty result is the only
    // sign of failure, so callers test for it.
    size_t start = i_;
    while (i_ < s_.size() && pred(s_[i_])) ++i_;
    return s_.substr(start, i_ - start);
  }
  std::string_view digits() { return run(is_digit); }
  std::string_view word() { return run(is_word); }
  std::string_view version() { return run([](char c) { return is_digit(c) || c == '.'; }); }
  // \S+ : a run of code points that are not white space.
  std::string_view non_space() {
    size_t start = i_;
    while (i_ < s_.size() && !js_space_at(s_, i_)) ++i_;
    return s_.substr(start, i_ - start);
  }
  // (\d+|\d+\.\d+|\.\d+)
  std::string_view decimal() {
    size_t start = i_;
    if (digits().empty()) {
      // Without an integer part both the dot and a digit after it are needed; otherwise the dot is
      // given back.
      if (!ch('.') || digits().empty()) return seek(start), std::string_view();
      return s_.substr(start, i_ - start);
    }
    size_t after_int = i_;
    // For "5." only "5" is taken and the dot is left for the next step to reject.
    if (ch('.') && digits().empty()) seek(after_int);
    return s_.substr(start, i_ - start);
  }
  // (>=?|<=?)
  std::string_view comparison() {
    size_t start = i_;
    if (!ch('>') && !ch('<')) return {};
    // The "=" is optional, so the result is deliberately not tested.
    ch('=');
    return s_.substr(start, i_ - start);
  }
  // versions?$
  bool versions_end() {
    if (!lit("version")) return false;
    lit("s");
    return at_end();
  }

 private:
  std::string_view s_;
  size_t i_ = 0;
};

// (alt-)?\w\w$
bool place_end(Cursor& c, std::string_view& place) {
  std::string_view r = c.rest();
  auto two_word = [](std::string_view t) { return t.size() == 2 && is_word(t[0]) && is_word(t[1]); };
  // A copy tries the prefix, so `c` does not move on failure. For "alt-eu" the captured place
  // keeps its "alt-".
  Cursor alt = c;
  if (two_word(r) || (alt.lit("alt-") && two_word(alt.rest()))) {
    place = r;
    c.seek(c.pos() + r.size());
    return true;
  }
  return false;
}

// Sets the kind and the captured fields of `clause` from a query whose "not" is already removed.
// Patterns overlap, so their order is part of the result: "last 2 major versions" would also fit
// the browser form, with "major" as the browser.
void classify(std::string_view query, Clause& clause) {
  // In browserslist's order: the first kind whose pattern matches wins.
  using K = QueryKind;
  // Each pattern starts on a fresh cursor and must use up the whole query, which stands for the ^
  // and $ anchors.
  auto attempt = [&](auto&& match) {
    Cursor c(query);
    return match(c) && c.at_end();
  };
  // Matches the shared "last N " opening and stores N as text. The && chain matters: each step
  // starts where the previous one stopped.
  auto last_n = [&](Cursor& c) { return c.lit("last") && c.spaces1() && !(clause.number = c.digits()).empty() && c.spaces1(); };
  auto is = [&](K kind, auto&& match) {
    // A failed pattern may already have stored captures, so all of them are cleared before each
    // attempt.
    clause.number = clause.browser = clause.sign = clause.from = clause.to = {};
    clause.month = clause.day = clause.place = clause.feature = {};
    clause.fully = false;
    if (!attempt(match)) return false;
    clause.kind = kind;
    return true;
  };

  if (is(K::kLastMajorVersions, [&](Cursor& c) { return last_n(c) && c.lit("major") && c.spaces1() && c.versions_end(); })) return;
  if (is(K::kLastVersions, [&](Cursor& c) { return last_n(c) && c.versions_end(); })) return;
  // Electron and Node are tried ahead of the general browser form, which would accept either word
  // as a browser name.
  if (is(K::kLastElectronMajorVersions, [&](Cursor& c) {
        return last_n(c) && c.lit("electron") && c.spaces1() && c.lit("major") && c.spaces1() && c.versions_end();
      })) return;
  if (is(K::kLastNodeMajorVersions, [&](Cursor& c) {
        return last_n(c) && c.lit("node") && c.spaces1() && c.lit("major") && c.spaces1() && c.versions_end();
      })) return;
  if (is(K::kLastBrowserMajorVersions, [&](Cursor& c) {
        return last_n(c) && !(clause.browser = c.word()).empty() && c.spaces1() && c.lit("major") && c.spaces1() &&
               c.versions_end();
      })) return;
  if (is(K::kLastElectronVersions, [&](Cursor& c) { return last_n(c) && c.lit("electron") && c.spaces1() && c.versions_end(); })) return;
  if (is(K::kLastNodeVersions, [&](Cursor& c) { return last_n(c) && c.lit("node") && c.spaces1() && c.versions_end(); })) return;
  if (is(K::kLastBrowserVersions, [&](Cursor& c) {
        return last_n(c) && !(clause.browser = c.word()).empty() && c.spaces1() && c.versions_end();
      })) return;
  // Here the plural is required, unlike in versions_end, which also takes "version".
  if (is(K::kUnreleasedVersions, [&](Cursor& c) { return c.lit("unreleased") && c.spaces1() && c.lit("versions"); })) return;
  if (is(K::kUnreleasedElectronVersions, [&](Cursor& c) {
        return c.lit("unreleased") && c.spaces1() && c.lit("electron") && c.spaces1() && c.versions_end();
      })) return;
  if (is(K::kUnreleasedBrowserVersions, [&](Cursor& c) {
        return c.lit("unreleased") && c.spaces1() && !(clause.browser = c.word()).empty() && c.spaces1() && c.versions_end();
      })) return;
  if (is(K::kLastYears, [&](Cursor& c) {
        if (!c.lit("last") || !c.spaces1()) return false;
        size_t start = c.pos();
        if (c.digits().empty()) return false;
        // A dot needs digits after it: "last 1.5 years" stores "1.5", while "last 1. years" does
        // not match.
        if (c.ch('.') && c.digits().empty()) return false;
        clause.number = query.substr(start, c.pos() - start);
        if (!c.spaces1() || !c.lit("year")) return false;
        c.lit("s");
        return true;
      })) return;
  if (is(K::kSince, [&](Cursor& c) {
        if (!c.lit("since") || !c.spaces1() || (clause.number = c.digits()).empty()) return false;
        // Month and day are optional but a dash must be followed by digits. "since 2020-01" stores
        // 2020 and 01 and leaves the day empty.
        if (c.ch('-')) {
          if ((clause.month = c.digits()).empty()) return false;
          if (c.ch('-') && (clause.day = c.digits()).empty()) return false;
        }
        return true;
      })) return;
  if (is(K::kBaseline, [&](Cursor& c) {
        if (!c.lit("baseline") || !c.spaces1()) return false;
        // Either a run of digits or "newly available" or "widely available" is expected. Only the
        // shape is tested; nothing is captured, so the details remain in the query text.
        if (c.digits().empty()) {
          size_t at = c.pos();
          if ((c.lit("newly") || c.lit("widely")) && c.spaces1() && c.lit("available")) {
            size_t after = c.pos();
            // The "on" date is optional. If it does not fit, the cursor returns to just after
            // "available", and any leftover text then fails the end test.
            if (!(c.spaces1() && c.lit("on") && c.spaces1())) {
              c.seek(after);
            } else {
              std::string_view r = c.rest();
              bool ok = r.size() >= 10 && is_digit(r[0]) && is_digit(r[1]) && is_digit(r[2]) && is_digit(r[3]) &&
                        r[4] == '-' && is_digit(r[5]) && is_digit(r[6]) && r[7] == '-' && is_digit(r[8]) && is_digit(r[9]);
              if (ok) c.seek(c.pos() + 10);
              else c.seek(after);
            }
          } else {
            c.seek(at);
          }
        }
        size_t at = c.pos();
        // Both suffixes are optional and each is undone separately if incomplete, but they are
        // accepted only in this order.
        if (!(c.spaces1() && c.lit("with") && c.spaces1() && c.lit("downstream"))) c.seek(at);
        at = c.pos();
        if (!(c.spaces1() && c.lit("including") && c.spaces1() && c.lit("kaios"))) c.seek(at);
        return true;
      })) return;

  // > N%, and its "in ..." forms.
  auto popularity = [&](Cursor& c) {
    // The comma operator lets optional white space sit inside the && chain. ">= 0.5%" stores ">="
    // and "0.5".
    return !(clause.sign = c.comparison()).empty() && (c.spaces0(), !(clause.number = c.decimal()).empty()) && c.ch('%');
  };
  if (is(K::kPopularity, popularity)) return;
  auto in = [&](Cursor& c) { return c.spaces1() && c.lit("in") && c.spaces1(); };
  auto my_stats = [&](Cursor& c) { return c.lit("my") && c.spaces1() && c.lit("stats"); };
  auto config_stats = [&](Cursor& c) {
    return !(clause.place = c.non_space()).empty() && c.spaces1() && c.lit("stats");
  };
  // Must precede the config form, which would read "my stats" as statistics for a place called
  // "my".
  if (is(K::kPopularityInMyStats, [&](Cursor& c) { return popularity(c) && in(c) && my_stats(c); })) return;
  if (is(K::kPopularityInConfigStats, [&](Cursor& c) { return popularity(c) && in(c) && config_stats(c); })) return;
  if (is(K::kPopularityInPlace, [&](Cursor& c) { return popularity(c) && in(c) && place_end(c, clause.place); })) return;

  auto cover = [&](Cursor& c) {
    return c.lit("cover") && c.spaces1() && !(clause.number = c.decimal()).empty() && c.ch('%');
  };
  if (is(K::kCover, cover)) return;
  if (is(K::kCoverInPlace, [&](Cursor& c) {
        if (!cover(c) || !in(c)) return false;
        size_t at = c.pos();
        // "my stats" counts only at the end of the query, and both words become the place.
        // Otherwise the cursor goes back and a region code is tried.
        if (my_stats(c) && c.at_end()) {
          clause.place = query.substr(at);
          return true;
        }
        c.seek(at);
        return place_end(c, clause.place);
      })) return;
  if (is(K::kCoverConfig, [&](Cursor& c) { return cover(c) && in(c) && config_stats(c); })) return;
  if (is(K::kSupports, [&](Cursor& c) {
        size_t at = c.pos();
        clause.fully = c.lit("fully");
        // The qualifier counts only with white space after it; failing that, the cursor and the
        // flag are reset. "partially" leaves `fully` false, just as no qualifier does.
        if (!((clause.fully || c.lit("partially")) && c.spaces1())) {
          c.seek(at);
          clause.fully = false;
        }
        return c.lit("supports") && c.spaces1() &&
               !(clause.feature = c.run([](char ch) { return is_word(ch) || ch == '-'; })).empty();
      })) return;

  // Matches " FROM-TO" with optional white space around the dash, so "chrome 80 - 90" stores "80"
  // and "90".
  auto range = [&](Cursor& c) {
    return c.spaces1() && !(clause.from = c.version()).empty() && (c.spaces0(), c.ch('-')) &&
           (c.spaces0(), !(clause.to = c.version()).empty());
  };
  if (is(K::kElectronRange, [&](Cursor& c) { return c.lit("electron") && range(c); })) return;
  if (is(K::kNodeRange, [&](Cursor& c) { return c.lit("node") && range(c); })) return;
  if (is(K::kBrowserRange, [&](Cursor& c) { return !(clause.browser = c.word()).empty() && range(c); })) return;

  // White space is optional on both sides of the sign, so "ie>=9" matches as well as "ie >= 9".
  auto ray = [&](Cursor& c) {
    c.spaces0();
    if ((clause.sign = c.comparison()).empty()) return false;
    c.spaces0();
    return true;
  };
  if (is(K::kElectronRay, [&](Cursor& c) { return c.lit("electron") && ray(c) && !(clause.from = c.version()).empty(); })) return;
  if (is(K::kNodeRay, [&](Cursor& c) { return c.lit("node") && ray(c) && !(clause.from = c.version()).empty(); })) return;
  if (is(K::kBrowserRay, [&](Cursor& c) {
        if ((clause.browser = c.word()).empty() || !ray(c)) return false;
        size_t at = c.pos();
        // Accepts "esr" in place of a version number, stored with the letter case of the query.
        if (c.lit("esr") && c.at_end()) {
          clause.from = query.substr(at);
          return true;
        }
        c.seek(at);
        return !(clause.from = c.version()).empty();
      })) return;
  if (is(K::kFirefoxEsr, [&](Cursor& c) {
        return (c.lit("firefox") || c.lit("ff") || c.lit("fx")) && c.spaces1() && c.lit("esr");
      })) return;
  // Unanchored in browserslist: anything containing "op_mini all" is it.
  for (size_t start = 0; start < query.size(); ++start) {
    Cursor c(query);
    c.seek(start);
    if ((c.lit("operamini") || c.lit("op_mini")) && c.spaces1() && c.lit("all")) {
      // The attempt just before cleared every capture and stored none, so only the kind has to be
      // set.
      clause.kind = K::kOperaMiniAll;
      return;
    }
  }
  // This form and the Node one below check the version without capturing it; the clause carries it
  // only in its query text.
  if (is(K::kElectronVersion, [&](Cursor& c) { return c.lit("electron") && c.spaces1() && !c.version().empty(); })) return;
  if (is(K::kNodeVersion, [&](Cursor& c) {
        if (!c.lit("node") || !c.spaces1() || c.digits().empty()) return false;
        for (int part = 0; part < 2 && c.ch('.'); ++part) {
          if (c.digits().empty()) return false;
        }
        return true;
      })) return;
  if (is(K::kCurrentNode, [&](Cursor& c) { return c.lit("current") && c.spaces1() && c.lit("node"); })) return;
  if (is(K::kMaintainedNode, [&](Cursor& c) {
        return c.lit("maintained") && c.spaces1() && c.lit("node") && c.spaces1() && c.lit("versions");
      })) return;
  // "phantomjs 1.9": the dot of browserslist's pattern matches any character.
  auto phantom = [&](Cursor& c, char major, char minor) {
    if (!c.lit("phantomjs") || !c.spaces1() || !c.ch(major)) return false;
    std::string_view r = c.rest();
    if (r.empty()) return false;
    unsigned b = static_cast<unsigned char>(r[0]);
    // The lead byte gives the length of the UTF-8 sequence, so the wildcard takes a whole
    // character and not a single byte.
    size_t n = b >= 0xf0 ? 4 : b >= 0xe0 ? 3 : b >= 0xc0 ? 2 : 1;
    if (n > r.size()) n = 1;  // a broken sequence stands for one replacement character
    // A JavaScript dot does not match line terminators, U+2028 and U+2029 included.
    if (b == '\n' || b == '\r' || r.starts_with("\xe2\x80\xa8") || r.starts_with("\xe2\x80\xa9")) return false;
    if (n == 4) return false;  // two UTF-16 units, and the dot takes only one
    c.seek(c.pos() + n);
    return c.ch(minor);
  };
  // Both PhantomJS forms must come before the general browser version, which "phantomjs 1.9" also
  // fits.
  if (is(K::kPhantomJs19, [&](Cursor& c) { return phantom(c, '1', '9'); })) return;
  if (is(K::kPhantomJs21, [&](Cursor& c) { return phantom(c, '2', '1'); })) return;
  if (is(K::kBrowserVersion, [&](Cursor& c) {
        if ((clause.browser = c.word()).empty() || !c.spaces1()) return false;
        size_t at = c.pos();
        // "tp" stands in for a version number, as in "safari TP", and must end the query.
        if (c.lit("tp") && c.at_end()) {
          clause.from = query.substr(at);
          return true;
        }
        c.seek(at);
        return !(clause.from = c.version()).empty();
      })) return;
  if (is(K::kBrowserslistConfig, [&](Cursor& c) { return c.lit("browserslist") && c.spaces1() && c.lit("config"); })) return;
  if (is(K::kExtends, [&](Cursor& c) {
        if (!c.lit("extends") || !c.spaces1()) return false;
        std::string_view r = c.rest();
        // Takes everything to the end, inner spaces included, but like a dot pattern it refuses
        // empty text and line terminators.
        if (r.empty() || r.find_first_of("\n\r") != std::string_view::npos || r.find("\xe2\x80\xa8") != std::string_view::npos ||
            r.find("\xe2\x80\xa9") != std::string_view::npos) {
          return false;
        }
        c.seek(c.pos() + r.size());
        return true;
      })) return;
  if (is(K::kDefaults, [&](Cursor& c) { return c.lit("defaults"); })) return;
  if (is(K::kDead, [&](Cursor& c) { return c.lit("dead"); })) return;
  clause.kind = K::kUnknown;
}

// Appends one clause. Its `query` keeps the trimmed text with any "not", while only the part after
// it is classified. Because of the trimming, a bare "not" has no white space behind it and is
// treated as an unknown query, not as a negation.
void push_clause(std::string_view text, Compose compose, std::vector<Clause>& out) {
  Clause clause;
  clause.query = trim(text);
  clause.compose = compose;
  std::string_view rest = clause.query;
  // not\s+ (the white space run is taken whole)
  if (rest.size() > 3 && (rest[0] | 0x20) == 'n' && (rest[1] | 0x20) == 'o' && (rest[2] | 0x20) == 't' &&
      js_space_at(rest, 3)) {
    size_t i = 3;
    while (size_t n = js_space_at(rest, i)) i += n;
    clause.negated = true;
    rest = rest.substr(i);
  }
  classify(rest, clause);
  out.push_back(clause);
}

// One block: clauses split on `,`, ` and ` and ` or `, left to right.
void parse_block(std::string_view block, std::vector<Clause>& out) {
  if (block.empty()) return;
  const size_t len = block.size();
  size_t clause_start = 0, i = 0;
  // Holds the operator in front of the pending clause, so it is updated only after that clause has
  // been pushed. The first clause counts as kOr.
  Compose compose = Compose::kOr;
  while (i < len) {
    char c = block[i];
    if (c == ',') {
      // A comma at the very start adds nothing, but a later empty piece is still pushed: "a,,b"
      // gives three clauses, the middle one of unknown kind.
      if (i != 0) push_clause(block.substr(clause_start, i - clause_start), compose, out);
      ++i;
      while (size_t n = js_space_at(block, i)) i += n;
      compose = Compose::kOr;
      clause_start = i;
      continue;
    }
    if (js_space_at(block, i)) {
      size_t q = i;
      while (size_t n = js_space_at(block, q)) q += n;
      // Setting bit 0x20 folds ASCII capitals, so "AND" and "Or" are recognised too.
      auto is = [&](size_t k, char ch) { return (block[k] | 0x20) == ch; };
      // White space is needed on both sides of the word, so "android" is not split.
      if (q + 3 < len && is(q, 'a') && is(q + 1, 'n') && is(q + 2, 'd') && js_space_at(block, q + 3)) {
        if (i != 0) push_clause(block.substr(clause_start, i - clause_start), compose, out);
        size_t after = q + 3;
        while (size_t n = js_space_at(block, after)) after += n;
        compose = Compose::kAnd;
        i = clause_start = after;
        continue;
      }
      if (q + 2 < len && is(q, 'o') && is(q + 1, 'r') && js_space_at(block, q + 2)) {
        if (i != 0) push_clause(block.substr(clause_start, i - clause_start), compose, out);
        size_t after = q + 2;
        while (size_t n = js_space_at(block, after)) after += n;
        compose = Compose::kOr;
        i = clause_start = after;
        continue;
      }
      // Ordinary white space inside a clause: skip the whole run and keep clause_start.
      i = q;
      continue;
    }
    ++i;
  }
  // The remainder is pushed even if empty, so a trailing comma yields a final empty clause.
  push_clause(block.substr(clause_start), compose, out);
}

// Whether a query of an array ends with `,`, `and` or `or`, so that it
// continues into the next one.
bool ends_with_operator(std::string_view block) {
  size_t end = block.size();
  while (end > 0) {
    size_t n = js_space_before(block, end);
    if (!n) break;
    end -= n;
  }
  // A comma continues the query only if there is text before it; "," alone does not.
  if (end > 0 && block[end - 1] == ',') return !trim(block.substr(0, end - 1)).empty();
  size_t size = 0;
  auto tail_is = [&](std::string_view word) {
    if (end < word.size()) return false;
    for (size_t k = 0; k < word.size(); ++k) {
      if ((block[end - word.size() + k] | 0x20) != word[k]) return false;
    }
    return true;
  };
  if (tail_is("and")) size = 3;
  else if (tail_is("or")) size = 2;
  // The word needs white space before it, so "brand" is no operator, and something other than
  // white space before that, so a bare "and" is none either.
  if (size == 0 || end <= size || !js_space_before(block, end - size)) return false;
  return !trim(block.substr(0, end - size)).empty();
}

}  // namespace

// Appends the clauses of all queries to `out`, skipping empty queries. `joined` owns the combined
// texts; it is a deque because push_back there leaves existing strings in place, so views into
// them remain valid.
void parse_queries(std::span<const std::string_view> queries, std::vector<Clause>& out,
                   std::deque<std::string>& joined) {
  std::vector<std::string_view> pending;
  auto flush = [&] {
    if (pending.size() == 1) {
      // A query that stands alone is parsed directly from the caller's text, without a copy.
      parse_block(pending[0], out);
    } else {
      std::string text;
      // The newline is white space to the parser and completes a trailing operator: "chrome 80
      // and" followed by "not ie 11" becomes one block with two clauses.
      for (size_t k = 0; k < pending.size(); ++k) text += (k ? "\n" : "") + std::string(pending[k]);
      joined.push_back(std::move(text));
      parse_block(joined.back(), out);
    }
    pending.clear();
  };
  for (std::string_view q : queries) {
    if (q.empty()) continue;
    pending.push_back(q);
    if (ends_with_operator(q)) continue;
    flush();
  }
  // The last query may itself end in an operator; it is then parsed with whatever was pending.
  if (!pending.empty()) flush();
}

}  // namespace quarn::browsers
