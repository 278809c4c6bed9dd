/*
 * Compiles a pattern into a small instruction program and runs it over UTF-8 text by stepping a
 * list of threads together, one character at a time. RegexCompiler parses into flat vectors of
 * nodes, emits instructions from that tree, then derives shortcuts for the matcher: a plain
 * literal, an anchored start, a set of possible first bytes. Threads stay in priority order, which
 * is how the leftmost match and the preferred branch are chosen. run() yields the overall span;
 * find_groups() repeats the same walk with capture slots, so a change to one walk must be mirrored
 * in the other.
 */
#include "lib/base/regex.h"

#include <algorithm>
#include <array>
#include <memory>

#include "lib/base/stack_limit.h"

namespace quarn::base {

namespace {

constexpr uint32_t kMaxCodePoint = 0x10FFFF;
// Stands in for undecodable bytes of the text, so a U+FFFD in a pattern also matches an invalid
// byte; the literal search and the first-byte set both have to allow for that.
constexpr uint32_t kReplacement = 0xFFFD;
// Marks a repeat without an upper bound, and in outer_repeat_offset_ that no repeat is being
// emitted.
constexpr uint32_t kInfinite = UINT32_MAX;
// Being negative, it equals no code point, so comparing a literal with it fails without a separate
// test for the end.
constexpr int32_t kNone = -1;  // no character: before the start or past the end

// Decodes one UTF-8 character at text[pos] (pos < size). A byte that does not begin a
// well-formed sequence is U+FFFD of length 1, so decoding always advances.
uint32_t decode_utf8(std::string_view text, size_t pos, size_t* length) {
  // char may be signed; the range tests below need values from 0 to 255.
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t b0 = byte(pos);
  *length = 1;
  if (b0 < 0x80) return b0;
  size_t need;
  uint32_t cp, min;
  // Leads 0xC0 and 0xC1 could begin nothing but overlong forms, and leads above 0xF4 nothing but
  // values past U+10FFFF, so they are refused here together with stray continuation bytes.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, cp = b0 & 0x07, min = 0x10000;
  } else {
    return kReplacement;
  }
  // The lead and its `need` continuation bytes must all be present: with one byte left and need =
  // 1, 1 <= 1 refuses the truncated sequence.
  if (text.size() - pos <= need) return kReplacement;
  for (size_t i = 1; i <= need; ++i) {
    const uint8_t b = byte(pos + i);
    if ((b & 0xC0) != 0x80) return kReplacement;
    // Each continuation byte adds six bits: C3 A9 gives 0x03, then (0x03 << 6) | 0x29 = 0xE9.
    cp = (cp << 6) | (b & 0x3F);
  }
  // Refuses overlong forms (E0 80 80 gives 0, below the 0x800 that three bytes must reach),
  // surrogates and values that are too large. The length is still 1 here, so decoding resumes at
  // the next byte.
  if (cp < min || cp > kMaxCodePoint || (cp >= 0xD800 && cp <= 0xDFFF)) return kReplacement;
  *length = need + 1;
  return cp;
}

// Takes the signed form so that kNone, at either edge of the text, counts as a non-word character.
// The test is ASCII, so an accented letter is a non-word character to the boundary assertions.
bool is_word_char(int32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// ---------------------------------------------------------------------------------------
// Simple case folding for the scripts most names are written in. Each code point belongs to
// an orbit of the code points that fold together; case_variants lists the others.

// Orbits of more than two members, or pairs that no arithmetic rule below describes.
constexpr std::array<std::array<uint32_t, 3>, 14> kSpecialOrbits = {{
    {0x4B, 0x6B, 0x212A},     // K k KELVIN SIGN
    {0x53, 0x73, 0x17F},      // S s LONG S
    {0xB5, 0x39C, 0x3BC},     // MICRO SIGN, Greek mu
    {0xC5, 0xE5, 0x212B},     // A with ring, ANGSTROM SIGN
    {0xDF, 0x1E9E, 0},        // sharp s
    {0xFF, 0x178, 0},         // y with diaeresis
    {0x3A3, 0x3C2, 0x3C3},    // sigma, final sigma
    {0x392, 0x3B2, 0x3D0},    // beta
    {0x398, 0x3B8, 0x3D1},    // theta
    {0x3A6, 0x3C6, 0x3D5},    // phi
    {0x3A0, 0x3C0, 0x3D6},    // pi
    {0x39A, 0x3BA, 0x3F0},    // kappa
    {0x3A1, 0x3C1, 0x3F1},    // rho
    {0x395, 0x3B5, 0x3F5},    // epsilon
}};

// The other member of a two-member orbit, or 0 when there is none.
uint32_t case_partner(uint32_t c) {
  // Handles two blocks a fixed distance apart: with (0xC0, 0xDE, 0x20), 0xC9 gives 0xE9 and 0xE9
  // gives 0xC9. The result 0 means outside both, which lets callers try several blocks in turn.
  const auto offset = [&](uint32_t lo_upper, uint32_t hi_upper, uint32_t delta) -> uint32_t {
    if (c >= lo_upper && c <= hi_upper) return c + delta;
    if (c >= lo_upper + delta && c <= hi_upper + delta) return c - delta;
    return 0;
  };
  // Runs of alternating upper (first) and lower case letters.
  const auto pairs = [&](uint32_t first, uint32_t last) -> uint32_t {
    if (c < first || c > last) return 0;
    // Parity is counted from `first`, so a run may begin on an odd code point: from 0x139, 0x13A
    // is at distance 1 and maps back to 0x139.
    return ((c - first) % 2 == 0) ? c + 1 : c - 1;
  };
  if (c < 0x80) {
    if (c >= 'A' && c <= 'Z') return c + 0x20;
    if (c >= 'a' && c <= 'z') return c - 0x20;
    return 0;
  }
  if (c < 0x100) {
    // The multiplication and division signs lie exactly 0x20 apart inside the letter blocks and
    // would otherwise be paired with each other.
    if (c == 0xD7 || c == 0xF7) return 0;
    return offset(0xC0, 0xDE, 0x20);
  }
  if (c < 0x180) {
    // These have no partner by rule: 0x178 and 0x17F are covered by kSpecialOrbits, and without
    // this test the next run would pair the dotted capital 0x130 with the dotless 0x131.
    if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x178 || c == 0x17F) return 0;
    // The runs are split where the parity of the upper case letters changes: even up to 0x137, odd
    // from 0x139, even from 0x14A, odd from 0x179.
    if (c < 0x138) return pairs(0x100, 0x137);
    if (c < 0x149) return pairs(0x139, 0x148);
    if (c < 0x178) return pairs(0x14A, 0x177);
    return pairs(0x179, 0x17E);
  }
  if (c >= 0x370 && c < 0x400) {
    if (c == 0x386) return 0x3AC;
    if (c == 0x3AC) return 0x386;
    if (c == 0x38C) return 0x3CC;
    if (c == 0x3CC) return 0x38C;
    if (uint32_t p = offset(0x388, 0x38A, 0x25)) return p;
    if (uint32_t p = offset(0x38E, 0x38F, 0x3F)) return p;
    // 0x3A2 is unassigned and 0x3C2 is final sigma, which kSpecialOrbits handles; the offset rule
    // below would pair the two.
    if (c == 0x3A2 || c == 0x3C2) return 0;
    if (uint32_t p = offset(0x391, 0x3AB, 0x20)) return p;
    return pairs(0x3D8, 0x3EF);
  }
  if (c >= 0x400 && c < 0x530) {
    if (uint32_t p = offset(0x410, 0x42F, 0x20)) return p;
    if (uint32_t p = offset(0x400, 0x40F, 0x50)) return p;
    if (c == 0x4C0) return 0x4CF;
    if (c == 0x4CF) return 0x4C0;
    if (uint32_t p = pairs(0x460, 0x481)) return p;
    if (uint32_t p = pairs(0x48A, 0x4BF)) return p;
    if (uint32_t p = pairs(0x4C1, 0x4CE)) return p;
    return pairs(0x4D0, 0x52F);
  }
  if (c >= 0x531 && c <= 0x586) return offset(0x531, 0x556, 0x30);
  if (c >= 0x1E00 && c <= 0x1EFF) {
    // No alternating pairs in this gap; 0x1E9E folds with sharp s through kSpecialOrbits.
    if (c >= 0x1E96 && c <= 0x1E9F) return 0;
    return c < 0x1E96 ? pairs(0x1E00, 0x1E95) : pairs(0x1EA0, 0x1EFF);
  }
  if (c >= 0xFF21 && c <= 0xFF5A) return offset(0xFF21, 0xFF3A, 0x20);
  return 0;
}

// Writes the code points that fold together with c (not c itself); returns how many.
int case_variants(uint32_t c, uint32_t out[2]) {
  // The table goes first because its members may also fit an arithmetic rule that knows one
  // partner too few: for 's' (0x73) it yields 0x53 and 0x17F, where case_partner would give 0x53
  // alone. An orbit has at most three members, so two output slots are enough.
  for (const auto& orbit : kSpecialOrbits) {
    if (orbit[0] == c || orbit[1] == c || (orbit[2] != 0 && orbit[2] == c)) {
      int n = 0;
      for (uint32_t member : orbit) {
        if (member != 0 && member != c) out[n++] = member;
      }
      return n;
    }
  }
  const uint32_t partner = case_partner(c);
  if (partner == 0) return 0;
  out[0] = partner;
  return 1;
}

// Blocks outside which no code point has a case variant: folding a range only visits
// its intersection with these.
constexpr std::array<Regex::Range, 7> kFoldBlocks = {{
    {0x41, 0x7A}, {0xB5, 0x24F}, {0x370, 0x586}, {0x1E00, 0x1EFF},
    {0x212A, 0x212B}, {0xFF21, 0xFF5A}, {0, 0},
}};

// ---------------------------------------------------------------------------------------
// Character sets while parsing: unsorted ranges, canonicalized at the end.

struct RangeSet {
  std::vector<Regex::Range> ranges;

  void add(uint32_t lo, uint32_t hi) { ranges.push_back({lo, hi}); }
  void add(const RangeSet& other) {
    ranges.insert(ranges.end(), other.ranges.begin(), other.ranges.end());
  }

  // Sorts, then merges in place the ranges that overlap or touch. Negation and the binary search
  // in class_has both depend on the sorted, disjoint result.
  void canonicalize() {
    std::sort(ranges.begin(), ranges.end(),
              [](const Regex::Range& a, const Regex::Range& b) { return a.lo < b.lo; });
    size_t out = 0;
    for (const auto& r : ranges) {
      // The + 1 joins neighbours too: a-c followed by d-f becomes a-f, since 'd' <= 'c' + 1. Sums
      // stay far from overflow because code points end at 0x10FFFF.
      if (out > 0 && r.lo <= ranges[out - 1].hi + 1) {
        ranges[out - 1].hi = std::max(ranges[out - 1].hi, r.hi);
      } else {
        ranges[out++] = r;
      }
    }
    ranges.resize(out);
  }

  void negate() {
    // The gaps can be read off in one pass only when the ranges are sorted and disjoint. For 0-9
    // the result is 0 to 0x2F and 0x3A to 0x10FFFF; an empty set becomes everything, and a full
    // one becomes empty.
    canonicalize();
    std::vector<Regex::Range> result;
    uint32_t next = 0;
    for (const auto& r : ranges) {
      if (r.lo > next) result.push_back({next, r.lo - 1});
      next = r.hi + 1;
    }
    if (next <= kMaxCodePoint) result.push_back({next, kMaxCodePoint});
    ranges = std::move(result);
  }

  // Adds the case variants of every member; canonicalizing first keeps the work bounded
  // by the size of the fold blocks, whatever the ranges.
  void fold() {
    canonicalize();
    const size_t original = ranges.size();
    for (size_t i = 0; i < original; ++i) {
      // A copy, not a reference: add() below appends to the same vector and may move its storage.
      // The loop stops at the original count, so added variants are not folded again.
      const Regex::Range r = ranges[i];
      for (const auto& block : kFoldBlocks) {
        // The {0, 0} entry ends the table.
        if (block.hi == 0) break;
        const uint32_t lo = std::max(r.lo, block.lo), hi = std::min(r.hi, block.hi);
        for (uint32_t c = lo; c <= hi && lo <= hi; ++c) {
          uint32_t variants[2];
          const int n = case_variants(c, variants);
          for (int k = 0; k < n; ++k) add(variants[k], variants[k]);
        }
      }
    }
    // Variants were appended unsorted and may repeat members already present.
    canonicalize();
  }
};

// Expects one of d, w, s or its capital. Setting bit 0x20 maps both cases to the same base set,
// and a capital negates that base before it is merged, so in [\Dx] the negation does not touch the
// x.
void add_perl_class(char letter, RangeSet* set) {
  RangeSet base;
  switch (letter | 0x20) {
    case 'd':
      base.add('0', '9');
      break;
    case 'w':
      base.add('0', '9'), base.add('A', 'Z'), base.add('_', '_'), base.add('a', 'z');
      break;
    case 's':
      base.add('\t', '\r'), base.add(' ', ' ');
      break;
  }
  if (letter >= 'A' && letter <= 'Z') base.negate();
  set->add(base);
}

struct PosixClass {
  std::string_view name;
  std::array<Regex::Range, 4> ranges;  // {0,0} past the last one, except for cntrl's NUL
  int count;
};
constexpr PosixClass kPosixClasses[] = {
    {"alnum", {{{'0', '9'}, {'A', 'Z'}, {'a', 'z'}}}, 3},
    {"alpha", {{{'A', 'Z'}, {'a', 'z'}}}, 2},
    {"ascii", {{{0, 0x7F}}}, 1},
    {"blank", {{{'\t', '\t'}, {' ', ' '}}}, 2},
    {"cntrl", {{{0, 0x1F}, {0x7F, 0x7F}}}, 2},
    {"digit", {{{'0', '9'}}}, 1},
    {"graph", {{{'!', '~'}}}, 1},
    {"lower", {{{'a', 'z'}}}, 1},
    {"print", {{{' ', '~'}}}, 1},
    {"punct", {{{'!', '/'}, {':', '@'}, {'[', '`'}, {'{', '~'}}}, 4},
    {"space", {{{'\t', '\r'}, {' ', ' '}}}, 2},
    {"upper", {{{'A', 'Z'}}}, 1},
    {"word", {{{'0', '9'}, {'A', 'Z'}, {'_', '_'}, {'a', 'z'}}}, 4},
    {"xdigit", {{{'0', '9'}, {'A', 'F'}, {'a', 'f'}}}, 3},
};

// Gives -1 for anything else, including the '\0' that peek() returns at the end, so the
// fixed-width escapes need no separate end test.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// ---------------------------------------------------------------------------------------
// Syntax tree, kept flat so that neither building nor dropping it recurses.

enum class NodeKind : uint8_t {
  // kAnyNotNewline is '.' without the s flag. kGroup covers capturing and non-capturing groups
  // alike, told apart by a group number of 0.
  kEmpty, kLiteral, kClass, kAny, kAnyNotNewline, kAssert, kGroup, kConcat, kAlternate, kRepeat
};

// Links are indexes into nodes_, and a list of children is a run of b entries in kids_ starting at
// a. Indexes stay valid while the vectors grow during parsing, which pointers would not.
struct Node {
  NodeKind kind = NodeKind::kEmpty;
  Regex::Assertion assertion = Regex::Assertion::kBeginText;
  bool greedy = true;
  uint32_t a = 0;      // literal code point, class index, repeat minimum, first child index
  uint32_t b = 0;      // repeat maximum, child count
  uint32_t child = 0;  // group or repeat body
  uint32_t offset = 0; // where in the pattern (the quantifier, for a repeat)
};

// Passed by pointer within a group, where (?i) changes it, and copied on entry to a nested group,
// so a change made inside ends at the closing parenthesis.
struct Flags {
  bool fold = false, multi_line = false, dot_all = false, extended = false;
};

}  // namespace

// Good for one pattern and one call of run(), which moves the finished Regex or the error out of
// the object.
class RegexCompiler {
 public:
  explicit RegexCompiler(std::string_view pattern) : pattern_(pattern) {}
  // Groups and quantifiers recurse once per level: on a small thread stack the pattern is
  // refused before kMaxNesting is reached.
  static constexpr const char* kStackMessage = "nesting too deep for the thread's stack";

  // Parses, emits, checks the capture limit, then computes the shortcuts. The shortcuts read the
  // finished program, so they have to come last.
  std::variant<Regex, RegexError> run() {
    Flags flags;
    uint32_t root = 0;
    if (!parse_alternation(&flags, 0, false, &root)) return std::move(error_);
    if (pos_ < pattern_.size()) return RegexError{"unmatched ')'", pos_};
    if (!emit(root)) return std::move(error_);
    // The program ends with its one kMatch; find_literal relies on it being the last instruction.
    if (!add({Regex::Op::kMatch, {}, 0, 0}, 0)) return std::move(error_);
    // Counts the instructions that can occupy a slot in a thread list. The others are passed
    // through inside add_thread and are not stored, so this count is the list capacity find_groups
    // needs.
    for (const Regex::Inst& inst : regex_.program_) {
      switch (inst.op) {
        case Regex::Op::kChar:
        case Regex::Op::kClass:
        case Regex::Op::kAny:
        case Regex::Op::kAnyNotNewline:
        case Regex::Op::kMatch:
          ++regex_.threads_;
          break;
        default:
          break;
      }
    }
    // find_groups stores a start and an end for the whole match and for each group in every
    // thread: 100 threads with 4 groups take 100 * 2 * 5 = 1000 cells. The widening to size_t
    // keeps the product from wrapping at 32 bits.
    if (size_t{regex_.threads_} * 2 * (regex_.group_names_.size() + 1) > Regex::kMaxCaptureCells) {
      return RegexError{"pattern too large: too many capturing groups for its size; (?:...) "
                        "groups do not capture",
                        0};
    }
    // Set before find_first_bytes, which skips its work for anchored patterns, just as it does for
    // the literals find_literal detects.
    regex_.anchored_ = starts_at_text_begin(root);
    regex_.program_.shrink_to_fit();
    find_literal();
    find_first_bytes();
    return std::move(regex_);
  }

 private:
  // ---- parsing ------------------------------------------------------------------------

  bool fail(std::string message, size_t offset) {
    // Returns false so that a caller can write `return fail(...)`. Callers pass that false
    // straight up, so the first error is the one reported.
    error_ = RegexError{std::move(message), offset};
    return false;
  }

  bool at_end() const { return pos_ >= pattern_.size(); }
  // Gives '\0' past the end, so lookahead needs no bounds test. A NUL in the pattern looks the
  // same, so code that must tell them apart asks at_end().
  char peek(size_t ahead = 0) const {
    return pos_ + ahead < pattern_.size() ? pattern_[pos_ + ahead] : '\0';
  }
  bool starts_with(std::string_view s) const { return pattern_.substr(pos_).starts_with(s); }

  uint32_t add_node(const Node& node) {
    nodes_.push_back(node);
    return static_cast<uint32_t>(nodes_.size() - 1);
  }

  // Every leaf becomes at least one instruction, so counting them rejects oversized
  // patterns before any expensive work on them.
  bool add_leaf(const Node& node, uint32_t* out) {
    // node.offset is where the leaf that crossed the limit stands, so the error points there.
    if (++leaves_ > Regex::kMaxProgramSize) {
      return fail("pattern too large: more than " + std::to_string(Regex::kMaxProgramSize) +
                      " instructions",
                  node.offset);
    }
    *out = add_node(node);
    return true;
  }

  uint32_t add_list(NodeKind kind, const std::vector<uint32_t>& items, uint32_t offset) {
    // An empty list, as in the right side of a|, still yields a node; a single item is returned as
    // it is, so the kConcat and kAlternate nodes built below have at least two children.
    if (items.empty()) return add_node({NodeKind::kEmpty, {}, true, 0, 0, 0, offset});
    if (items.size() == 1) return items[0];
    Node node{kind, {}, true, static_cast<uint32_t>(kids_.size()),
              static_cast<uint32_t>(items.size()), 0, offset};
    // Nested lists were appended to kids_ when they were finished, so each node's children form
    // one contiguous run.
    kids_.insert(kids_.end(), items.begin(), items.end());
    return add_node(node);
  }

  bool add_class(RangeSet set, bool fold, uint32_t offset, uint32_t* out) {
    // Folding must precede the single-character test below, since it can turn one character into
    // several.
    if (fold) set.fold();
    set.canonicalize();
    // A class of one character, such as [.], is stored as a literal, which leaves the pattern open
    // to the plain substring search.
    if (set.ranges.size() == 1 && set.ranges[0].lo == set.ranges[0].hi) {
      return add_leaf({NodeKind::kLiteral, {}, true, set.ranges[0].lo, 0, 0, offset}, out);
    }
    // The ranges of all classes share regex_.ranges_; a class records where its part starts and
    // how long it is. A set that ended up empty gives a count of 0 and matches nothing.
    Regex::CharClass c{{0, 0}, static_cast<uint32_t>(regex_.ranges_.size()),
                       static_cast<uint32_t>(set.ranges.size())};
    for (const auto& r : set.ranges) {
      // Bitmap for the ASCII part: 'a' is 97, so bit 33 of word 1. Ranges are still stored whole,
      // because class_has searches them for code points from 128 up.
      for (uint32_t ch = r.lo; ch <= r.hi && ch < 128; ++ch) {
        c.ascii[ch / 64] |= uint64_t{1} << (ch % 64);
      }
      regex_.ranges_.push_back(r);
    }
    regex_.classes_.push_back(c);
    return add_leaf({NodeKind::kClass, {}, true, static_cast<uint32_t>(regex_.classes_.size() - 1),
                     0, 0, offset},
                    out);
  }

  bool add_literal(uint32_t cp, const Flags& flags, uint32_t offset, uint32_t* out) {
    uint32_t variants[2];
    // A character without case variants, such as a digit, stays a literal even under the i flag;
    // 'k' becomes a class of k, K and U+212A.
    if (flags.fold && case_variants(cp, variants) > 0) {
      RangeSet set;
      set.add(cp, cp);
      return add_class(std::move(set), true, offset, out);
    }
    return add_leaf({NodeKind::kLiteral, {}, true, cp, 0, 0, offset}, out);
  }

  // Under the x flag whitespace and # comments between items are dropped. This also runs before a
  // quantifier, so "a +" repeats the a. Classes and \Q...\E do not call it and keep their spaces.
  void skip_extended_space() {
    while (!at_end()) {
      const char c = peek();
      if (c == ' ' || (c >= '\t' && c <= '\r')) {
        ++pos_;
      } else if (c == '#') {
        while (!at_end() && peek() != '\n') ++pos_;
      } else {
        return;
      }
    }
  }

  // alternation := concat ('|' concat)*. Stops before ')' or at the end. Inline flags
  // change *flags for the rest of the enclosing group, later alternatives included.
  bool parse_alternation(Flags* flags, size_t depth, bool in_group, uint32_t* out) {
    // items collects the current alternative; each '|' closes it into one node of alternatives.
    std::vector<uint32_t> alternatives, items;
    uint32_t alternative_start = static_cast<uint32_t>(pos_);
    bool repeatable = false;    // the last item may take a quantifier
    bool just_repeated = false; // the last item is a quantified one
    while (true) {
      if (flags->extended) skip_extended_space();
      if (at_end()) break;
      const char c = peek();
      if (c == ')') {
        // At the top level there is no group to close. Inside one, the ')' is left in place for
        // parse_group to consume.
        if (!in_group) return fail("unmatched ')'", pos_);
        break;
      }
      if (c == '|') {
        ++pos_;
        alternatives.push_back(add_list(NodeKind::kConcat, items, alternative_start));
        items.clear();
        alternative_start = static_cast<uint32_t>(pos_);
        // A quantifier right after '|' has nothing to act on, and must not reach back into the
        // previous alternative.
        repeatable = just_repeated = false;
        continue;
      }
      // A '{' that does not begin a valid count falls through to parse_atom and is taken
      // literally.
      if (c == '*' || c == '+' || c == '?' || (c == '{' && count_ahead())) {
        // Checked before repeatable, which stays true after a quantifier. The lazy '?' does not
        // arrive here, because parse_quantifier has already consumed it: a*? is one quantifier,
        // a** is refused.
        if (just_repeated) return fail("quantifier follows another quantifier", pos_);
        if (!repeatable) return fail("nothing to repeat", pos_);
        uint32_t repeat = 0;
        if (!parse_quantifier(items.back(), depth, &repeat)) return false;
        // The repeat node takes the place of its body in the list, so a quantifier binds to the
        // last item alone: in ab* only the b repeats.
        items.back() = repeat;
        just_repeated = true;
        continue;
      }
      just_repeated = false;
      // Handled outside parse_atom because a quoted run adds one item per character, while an atom
      // yields at most one.
      if (starts_with("\\Q")) {
        if (!parse_quoted(*flags, &items, &repeatable)) return false;
        continue;
      }
      uint32_t node;
      bool produced = false;
      if (!parse_atom(flags, depth, &node, &produced, &repeatable)) return false;
      // Comments and bare flag groups are consumed without producing an item.
      if (produced) items.push_back(node);
    }
    if (alternatives.empty()) {
      *out = add_list(NodeKind::kConcat, items, alternative_start);
    } else {
      alternatives.push_back(add_list(NodeKind::kConcat, items, alternative_start));
      *out = add_list(NodeKind::kAlternate, alternatives, alternative_start);
    }
    return true;
  }

  // Does a counted repetition {n}, {n,} or {n,m} start here? Otherwise '{' is a literal.
  bool count_ahead() const {
    size_t i = pos_ + 1;
    const auto digits = [&] {
      const size_t from = i;
      while (i < pattern_.size() && pattern_[i] >= '0' && pattern_[i] <= '9') ++i;
      return i > from;
    };
    // At least one digit must come first, so {,5} is literal text.
    if (!digits()) return false;
    if (i < pattern_.size() && pattern_[i] == ',') {
      ++i;
      // The digits after the comma are optional: {2,} has no upper bound.
      digits();
    }
    return i < pattern_.size() && pattern_[i] == '}';
  }

  bool parse_count(uint32_t* value) {
    const size_t start = pos_;
    uint64_t v = 0;
    while (!at_end() && peek() >= '0' && peek() <= '9') {
      // Capping at 2^40 keeps a long run of digits from wrapping around to a small, acceptable
      // value; the cap is applied at each digit, before the next multiplication can grow it
      // further.
      v = std::min<uint64_t>(v * 10 + static_cast<uint64_t>(peek() - '0'), uint64_t{1} << 40);
      ++pos_;
    }
    if (v > Regex::kMaxRepeat) {
      return fail("repetition count above " + std::to_string(Regex::kMaxRepeat), start);
    }
    *value = static_cast<uint32_t>(v);
    return true;
  }

  bool parse_quantifier(uint32_t body, size_t depth, uint32_t* out) {
    const uint32_t offset = static_cast<uint32_t>(pos_);
    // A repeat adds a level to the tree that emit() later recurses through, so it is held to the
    // nesting limit as a group is.
    if (depth + 1 > Regex::kMaxNesting) {
      return fail("nesting deeper than " + std::to_string(Regex::kMaxNesting) + " levels", offset);
    }
    if (stack_.exhausted()) return fail(kStackMessage, offset);
    // The defaults describe '*'; the branches below adjust one end or both.
    uint32_t min = 0, max = kInfinite;
    const char c = peek();
    ++pos_;
    if (c == '+') {
      min = 1;
    } else if (c == '?') {
      max = 1;
    } else if (c == '{') {
      if (!parse_count(&min)) return false;
      if (peek() == ',') {
        ++pos_;
        // In {2,} the next character is '}' and max keeps kInfinite, which also passes the order
        // test below.
        if (peek() != '}' && !parse_count(&max)) return false;
      } else {
        max = min;
      }
      ++pos_;  // '}', checked by count_ahead
      if (max < min) return fail("repetition range has its maximum below its minimum", offset);
    }
    bool greedy = true;
    // A '?' directly after a quantifier makes it lazy, which changes the order in which branches
    // are tried but not which texts can match.
    if (peek() == '?') {
      greedy = false;
      ++pos_;
    } else if (peek() == '+') {
      return fail("possessive quantifiers are not supported", pos_);
    }
    *out = add_node({NodeKind::kRepeat, {}, greedy, min, max, body, offset});
    return true;
  }

  bool parse_atom(Flags* flags, size_t depth, uint32_t* out, bool* produced, bool* repeatable) {
    const uint32_t offset = static_cast<uint32_t>(pos_);
    const char c = peek();
    *produced = true;
    *repeatable = true;
    // Assertions match no characters, and quantifying one directly is refused: ^* reports that
    // there is nothing to repeat.
    const auto assertion = [&](Regex::Assertion a) {
      *repeatable = false;
      *out = add_node({NodeKind::kAssert, a, true, 0, 0, 0, offset});
      return true;
    };
    switch (c) {
      case '(':
        return parse_group(flags, depth, out, produced, repeatable);
      case '[':
        return parse_class(*flags, out);
      case '.':
        ++pos_;
        return add_leaf({flags->dot_all ? NodeKind::kAny : NodeKind::kAnyNotNewline, {}, true, 0, 0,
                         0, offset},
                        out);
      case '^':
        ++pos_;
        // The m flag is resolved here, at parse time; the program knows only the line and text
        // forms of the assertion.
        return assertion(flags->multi_line ? Regex::Assertion::kBeginLine
                                           : Regex::Assertion::kBeginText);
      case '$':
        ++pos_;
        return assertion(flags->multi_line ? Regex::Assertion::kEndLine
                                           : Regex::Assertion::kEndText);
      case '\\':
        break;
      default: {
        size_t length;
        const uint32_t cp = decode_utf8(pattern_, pos_, &length);
        // A real U+FFFD in the pattern decodes with length 3, so length 1 together with a byte of
        // 0x80 or more identifies an invalid sequence.
        if (cp == kReplacement && length == 1 && static_cast<uint8_t>(c) >= 0x80) {
          return fail("invalid UTF-8 in pattern", pos_);
        }
        pos_ += length;
        return add_literal(cp, *flags, offset, out);
      }
    }
    // An escape outside a class.
    const char e = peek(1);
    // Assertions are taken first because parse_escape can return only characters and sets; there,
    // outside a class, \b would be an unknown escape.
    switch (e) {
      case 'b':
        pos_ += 2;
        return assertion(Regex::Assertion::kWordBoundary);
      case 'B':
        pos_ += 2;
        return assertion(Regex::Assertion::kNotWordBoundary);
      case 'A':
        pos_ += 2;
        return assertion(Regex::Assertion::kBeginText);
      case 'z':
        pos_ += 2;
        return assertion(Regex::Assertion::kEndText);
      default:
        break;
    }
    RangeSet set;
    uint32_t cp;
    bool is_class;
    if (!parse_escape(false, &cp, &set, &is_class)) return false;
    // \d \w \s and their negations are not case-folded: folding \W would let it take in
    // 's' and 'k', whose variants U+017F and U+212A are not word characters.
    if (is_class) return add_class(std::move(set), false, offset, out);
    return add_literal(cp, *flags, offset, out);
  }

  // \Q...\E: everything up to \E (or the end) is literal, one item per character, so a
  // quantifier after it applies to the last character as in Perl.
  bool parse_quoted(const Flags& flags, std::vector<uint32_t>* items, bool* repeatable) {
    pos_ += 2;
    *repeatable = false;
    while (!at_end() && !starts_with("\\E")) {
      size_t length;
      const uint32_t at = static_cast<uint32_t>(pos_);
      const uint32_t cp = decode_utf8(pattern_, pos_, &length);
      if (cp == kReplacement && length == 1 && static_cast<uint8_t>(peek()) >= 0x80) {
        return fail("invalid UTF-8 in pattern", pos_);
      }
      pos_ += length;
      uint32_t node;
      if (!add_literal(cp, flags, at, &node)) return false;
      items->push_back(node);
      *repeatable = true;
    }
    // Steps over the \E; a quote that runs to the end of the pattern has none.
    if (!at_end()) pos_ += 2;
    return true;
  }

  // An escape at pos_ (the backslash): a code point or, for \d and the like, a set.
  bool parse_escape(bool in_class, uint32_t* cp, RangeSet* set, bool* is_class) {
    const size_t start = pos_;
    *is_class = false;
    // Needs a character after the backslash, since the next line reads it directly.
    if (pos_ + 1 >= pattern_.size()) return fail("trailing backslash", start);
    const char e = pattern_[pos_ + 1];
    pos_ += 2;
    switch (e) {
      case 'a': *cp = 0x07; return true;
      case 'e': *cp = 0x1B; return true;
      case 'f': *cp = '\f'; return true;
      case 'n': *cp = '\n'; return true;
      case 'r': *cp = '\r'; return true;
      case 't': *cp = '\t'; return true;
      case 'v': *cp = '\v'; return true;
      case 'b':
        if (!in_class) break;
        *cp = 0x08;  // backspace inside a class, as in Perl
        return true;
      case '0':
        // \0 alone is NUL, but \012 is refused rather than read as NUL followed by "12".
        if (peek() >= '0' && peek() <= '7') return fail("octal escapes are not supported", start);
        *cp = 0;
        return true;
      case 'x':
      case 'u':
        return parse_hex_escape(e, start, cp);
      case 'd': case 'D': case 'w': case 'W': case 's': case 'S':
        add_perl_class(e, set);
        *is_class = true;
        return true;
      case 'p': case 'P':
        return fail("Unicode property classes are not supported", start);
      case 'k': case 'g':
        return fail("backreferences are not supported", start);
      default:
        break;
    }
    if (e >= '1' && e <= '9') return fail("backreferences are not supported", start);
    // ASCII punctuation and the space stand for themselves once escaped, which is how a literal
    // space is written under the x flag. Letters and digits without a meaning are errors.
    if (static_cast<uint8_t>(e) < 0x80 && !is_ascii_alnum(e) && e >= ' ' && e != 0x7F) {
      *cp = static_cast<uint8_t>(e);
      return true;
    }
    if (in_class && (e == 'A' || e == 'z' || e == 'B' || e == 'Q')) {
      return fail(std::string("escape \\") + e + " is not allowed in a class", start);
    }
    // Control and non-ASCII bytes are kept out of the message, where a lone byte would not be
    // readable text.
    if (static_cast<uint8_t>(e) >= 0x7F || e < ' ') return fail("unknown escape", start);
    return fail(std::string("unknown escape \\") + e, start);
  }

  bool parse_hex_escape(char kind, size_t start, uint32_t* cp) {
    uint32_t value = 0;
    if (peek() == '{') {
      ++pos_;
      size_t digits = 0;
      while (!at_end() && peek() != '}') {
        const int h = hex_value(peek());
        if (h < 0) return fail("invalid hexadecimal escape", start);
        // Eight digits fill 32 bits exactly, so value cannot wrap before the range test below.
        // Leading zeros count towards the eight.
        if (++digits > 8) return fail("code point above U+10FFFF", start);
        value = value * 16 + static_cast<uint32_t>(h);
        ++pos_;
      }
      if (at_end() || digits == 0) return fail("invalid hexadecimal escape", start);
      ++pos_;
      if (value > kMaxCodePoint) return fail("code point above U+10FFFF", start);
    } else {
      const int width = kind == 'x' ? 2 : 4;
      for (int i = 0; i < width; ++i) {
        const int h = hex_value(peek());
        if (h < 0) return fail("invalid hexadecimal escape", start);
        value = value * 16 + static_cast<uint32_t>(h);
        ++pos_;
      }
    }
    *cp = value;
    return true;
  }

  bool parse_class(const Flags& flags, uint32_t* out) {
    const size_t open = pos_;
    ++pos_;
    bool negated = false;
    if (peek() == '^') {
      negated = true;
      ++pos_;
    }
    RangeSet set;
    RangeSet fixed;  // members that case folding leaves alone: \d and the like, [:^name:]
    bool first = true;
    while (true) {
      if (at_end()) return fail("missing closing ']'", open);
      // A ']' in first place is an ordinary member, so []a] holds ']' and 'a'; the same applies
      // after '^', which leaves first set.
      if (peek() == ']' && !first) {
        ++pos_;
        break;
      }
      first = false;
      if (peek() == '[' && peek(1) == ':') {
        bool matched;
        if (!parse_posix_class(&set, &fixed, &matched)) return false;
        // Without the [:name:] shape nothing was consumed, and the '[' is read below as an
        // ordinary member.
        if (matched) continue;
      }
      const size_t item = pos_;
      uint32_t lo;
      bool lo_is_class;
      if (!parse_class_item(&lo, &fixed, &lo_is_class)) return false;
      // A '-' just before the closing ']' is a member: [a-] holds 'a' and '-'. In a-z the item
      // read so far becomes the lower end.
      if (peek() == '-' && peek(1) != ']' && pos_ + 1 < pattern_.size()) {
        if (lo_is_class) return fail("a class like \\d cannot start a range", item);
        ++pos_;
        uint32_t hi;
        bool hi_is_class;
        const size_t hi_at = pos_;
        if (peek() == '[' && peek(1) == ':') return fail("a POSIX class cannot end a range", hi_at);
        if (!parse_class_item(&hi, &fixed, &hi_is_class)) return false;
        if (hi_is_class) return fail("a class like \\d cannot end a range", hi_at);
        if (hi < lo) return fail("character range is out of order", item);
        set.add(lo, hi);
      } else if (!lo_is_class) {
        // Sets such as \d were already added to fixed by parse_class_item.
        set.add(lo, lo);
      }
    }
    // Folding has to precede negation. For (?i)[^k] the set grows to k, K and U+212A and is then
    // inverted; inverting first would leave K in the set, and folding would bring k back.
    if (flags.fold) set.fold();
    set.add(fixed);
    if (negated) set.negate();
    // Passes false for fold because the set has already been folded, apart from the fixed members.
    return add_class(std::move(set), false, static_cast<uint32_t>(open), out);
  }

  // One member of a class: a code point, or (for \d and the like) ranges added to *set.
  bool parse_class_item(uint32_t* cp, RangeSet* set, bool* is_class) {
    *is_class = false;
    if (peek() == '\\') {
      RangeSet escaped;
      // Parsed into a set of its own, so the caller's set is touched only once the escape has been
      // accepted.
      if (!parse_escape(true, cp, &escaped, is_class)) return false;
      if (*is_class) set->add(escaped);
      return true;
    }
    size_t length;
    *cp = decode_utf8(pattern_, pos_, &length);
    if (*cp == kReplacement && length == 1 && static_cast<uint8_t>(peek()) >= 0x80) {
      return fail("invalid UTF-8 in pattern", pos_);
    }
    pos_ += length;
    return true;
  }

  // [:name:] or [:^name:] inside a class. Text that does not have that shape is left for
  // the caller as ordinary members ('[' then ':' ...).
  bool parse_posix_class(RangeSet* set, RangeSet* fixed, bool* matched) {
    *matched = false;
    size_t i = pos_ + 2;
    bool negated = false;
    if (i < pattern_.size() && pattern_[i] == '^') {
      negated = true;
      ++i;
    }
    const size_t name_start = i;
    while (i < pattern_.size() && pattern_[i] >= 'a' && pattern_[i] <= 'z') ++i;
    // Not an error: [[:x] is still a valid class of ordinary characters. Once the full shape is
    // present, though, an unknown name is refused.
    if (i + 1 >= pattern_.size() || pattern_[i] != ':' || pattern_[i + 1] != ']') return true;
    const std::string_view name = pattern_.substr(name_start, i - name_start);
    for (const auto& posix : kPosixClasses) {
      if (posix.name != name) continue;
      RangeSet members;
      for (int k = 0; k < posix.count; ++k) members.add(posix.ranges[k].lo, posix.ranges[k].hi);
      // A negated class goes to fixed, so the i flag does not fold it; otherwise [:^lower:] would
      // take the lower case letters back in through their capitals.
      if (negated) {
        members.negate();
        fixed->add(members);
      } else {
        set->add(members);
      }
      pos_ = i + 2;
      *matched = true;
      return true;
    }
    return fail("unknown POSIX class [:" + std::string(name) + ":]", pos_);
  }

  bool parse_group(Flags* flags, size_t depth, uint32_t* out, bool* produced, bool* repeatable) {
    const size_t open = pos_;
    if (depth + 1 > Regex::kMaxNesting) {
      return fail("nesting deeper than " + std::to_string(Regex::kMaxNesting) + " levels", open);
    }
    if (stack_.exhausted()) return fail(kStackMessage, open);
    ++pos_;
    // Inherits the surrounding flags; changes made inside stay in this copy.
    Flags inner = *flags;
    bool capture = true;
    std::string name;
    if (peek() == '?') {
      if (starts_with("?#")) {
        while (!at_end() && peek() != ')') ++pos_;
        // A comment ends at the first ')', whatever stands in between. It leaves no item, so a
        // quantifier straight after it has nothing to repeat.
        if (at_end()) return fail("missing closing ')' for the comment opened here", open);
        ++pos_;
        *produced = *repeatable = false;
        return true;
      }
      if (starts_with("?=") || starts_with("?!") || starts_with("?<=") || starts_with("?<!")) {
        return fail("look-around assertions are not supported", open);
      }
      if (starts_with("?P=") || starts_with("?P>") || starts_with("?&") || starts_with("?R") ||
          (peek(1) >= '0' && peek(1) <= '9')) {
        return fail("backreferences and recursion are not supported", open);
      }
      if (starts_with("?P<") || starts_with("?<")) {
        // Steps over "?P<" or "?<"; both spellings name a group the same way.
        pos_ += peek(1) == 'P' ? 3 : 2;
        if (!parse_group_name(&name)) return false;
      } else {
        ++pos_;
        bool set_only = false;
        if (!parse_flags(&inner, &set_only)) return false;
        if (set_only) {
          *flags = inner;  // (?i) lasts to the end of the enclosing group
          *produced = *repeatable = false;
          return true;
        }
        capture = false;
      }
    }
    uint32_t number = 0;  // 0: not capturing
    if (capture) {
      // Registered before the body is parsed, so groups are numbered from 1 in the order of their
      // opening parentheses: in (a(b)) the outer is 1 and the inner 2. Unnamed groups store an
      // empty name to keep numbers and indexes aligned.
      regex_.group_names_.push_back(std::move(name));
      number = static_cast<uint32_t>(regex_.group_names_.size());
    }
    uint32_t body;
    if (!parse_alternation(&inner, depth + 1, true, &body)) return false;
    // parse_alternation stops either at the ')' or at the end of the pattern; the latter means the
    // group was left open.
    if (at_end()) return fail("missing closing ')' for the group opened here", open);
    ++pos_;
    *out = add_node({NodeKind::kGroup, {}, true, number, 0, body, static_cast<uint32_t>(open)});
    return true;
  }

  bool parse_group_name(std::string* name) {
    const size_t start = pos_;
    while (!at_end() && (is_ascii_alnum(peek()) || peek() == '_')) ++pos_;
    *name = std::string(pattern_.substr(start, pos_ - start));
    // The name holds letters, digits and '_' at this point, so a first character up to '9' is a
    // digit.
    if (name->empty() || (*name)[0] <= '9' || peek() != '>') {
      return fail("invalid group name: a letter or '_' then letters, digits or '_', then '>'",
                  start);
    }
    ++pos_;
    // An unnamed group's empty entry cannot clash, as an empty name was refused above.
    for (const auto& existing : regex_.group_names_) {
      if (existing == *name) return fail("duplicate group name '" + *name + "'", start);
    }
    return true;
  }

  // After "(?": flags up to ')' (they apply to the enclosing group) or ':' (a scoped,
  // non-capturing group).
  bool parse_flags(Flags* flags, bool* set_only) {
    // The position of the '(': the caller has stepped over it and the '?'.
    const size_t start = pos_ - 2;
    bool negate = false, any = false, negated_any = false;
    while (true) {
      if (at_end()) return fail("missing closing ')' for the group opened here", start);
      const char c = peek();
      if (c == ')' || c == ':') {
        // A '-' applies to every flag after it: (?i-ms:...) sets i and clears m and s, while (?i-)
        // is refused.
        if (negate && !negated_any) return fail("'-' without a flag after it", start);
        // (?:...) needs no flags, but (?) would have no effect and is refused.
        if (!any && c == ')') return fail("empty flag group", start);
        *set_only = c == ')';
        ++pos_;
        return true;
      }
      if (c == '-') {
        if (negate) return fail("'-' twice in a flag group", pos_);
        negate = true;
        ++pos_;
        continue;
      }
      bool* target = c == 'i' ? &flags->fold
                     : c == 'm' ? &flags->multi_line
                     : c == 's' ? &flags->dot_all
                     : c == 'x' ? &flags->extended
                                : nullptr;
      if (target == nullptr) {
        const bool printable = static_cast<uint8_t>(c) < 0x7F && c > ' ';
        // A symbol directly after "(?" points to a kind of group that is not supported, so the
        // message names the syntax; later on, or for a letter, the flag is at fault.
        if (pos_ == start + 2 && !is_ascii_alnum(c)) {
          return fail(printable ? std::string("unsupported group syntax '(?") + c + "'"
                                : std::string("unsupported group syntax"),
                      start);
        }
        if (printable) return fail(std::string("unknown flag '") + c + "'", pos_);
        return fail("unknown flag", pos_);
      }
      *target = !negate;
      any = true;
      negated_any = negated_any || negate;
      ++pos_;
    }
  }

  // ---- compiling ----------------------------------------------------------------------

  bool add(const Regex::Inst& inst, uint32_t offset) {
    // Inside a repeat the error points at the outermost quantifier, because it is usually the
    // copying of the body, not the instruction at hand, that makes the program too long.
    if (regex_.program_.size() >= Regex::kMaxProgramSize) {
      return fail("pattern too large: the compiled program exceeds " +
                      std::to_string(Regex::kMaxProgramSize) + " instructions",
                  outer_repeat_offset_ != kInfinite ? outer_repeat_offset_ : offset);
    }
    regex_.program_.push_back(inst);
    return true;
  }
  // The index the next instruction will get. Passing here() + 1 as `out` therefore makes an
  // instruction continue with the one after it.
  uint32_t here() const { return static_cast<uint32_t>(regex_.program_.size()); }
  Regex::Inst& at(uint32_t pc) { return regex_.program_[pc]; }

  // Recursion follows the tree, whose depth the parser bounded through kMaxNesting and the stack.
  bool emit(uint32_t index) {
    const Node node = nodes_[index];
    if (stack_.exhausted()) return fail(kStackMessage, node.offset);
    switch (node.kind) {
      case NodeKind::kEmpty:
        return true;
      case NodeKind::kLiteral:
        return add({Regex::Op::kChar, {}, here() + 1, node.a}, node.offset);
      case NodeKind::kClass:
        return add({Regex::Op::kClass, {}, here() + 1, node.a}, node.offset);
      case NodeKind::kAny:
        return add({Regex::Op::kAny, {}, here() + 1, 0}, node.offset);
      case NodeKind::kAnyNotNewline:
        return add({Regex::Op::kAnyNotNewline, {}, here() + 1, 0}, node.offset);
      case NodeKind::kAssert:
        return add({Regex::Op::kAssert, node.assertion, here() + 1, 0}, node.offset);
      case NodeKind::kGroup:
        // Group n saves its start in slot 2n and its end in slot 2n + 1; slots 0 and 1 belong to
        // the whole match. A non-capturing group emits its body alone.
        if (node.a == 0) return emit(node.child);
        return add({Regex::Op::kSave, {}, here() + 1, 2 * node.a}, node.offset) &&
               emit(node.child) &&
               add({Regex::Op::kSave, {}, here() + 1, 2 * node.a + 1}, node.offset);
      case NodeKind::kConcat:
        for (uint32_t k = 0; k < node.b; ++k) {
          if (!emit(kids_[node.a + k])) return false;
        }
        return true;
      case NodeKind::kAlternate: {
        // Branches are tried in written order. a|b becomes 0: split(1, 3), 1: char a, 2: jump 4,
        // 3: char b, 4: what follows.
        std::vector<uint32_t> jumps;
        for (uint32_t k = 0; k + 1 < node.b; ++k) {
          const uint32_t split = here();
          if (!add({Regex::Op::kSplit, {}, split + 1, 0}, node.offset)) return false;
          if (!emit(kids_[node.a + k])) return false;
          jumps.push_back(here());
          if (!add({Regex::Op::kJump, {}, 0, 0}, node.offset)) return false;
          // The next branch begins right here, so the address can be filled in only after this
          // branch and its jump are out.
          at(split).arg = here();
        }
        if (!emit(kids_[node.a + node.b - 1])) return false;
        // The jumps leave for the end of the last branch, which is not known until all the
        // branches have been emitted.
        for (uint32_t jump : jumps) at(jump).out = here();
        return true;
      }
      case NodeKind::kRepeat:
        return emit_repeat(node);
    }
    return true;
  }

  // A split whose preferred branch is `first` for a greedy loop and `second` for a lazy one.
  void set_split(uint32_t pc, bool greedy, uint32_t take, uint32_t skip) {
    // `out` is the branch the matcher explores first. Greedy and lazy loops have the same code and
    // differ in this order alone.
    at(pc).out = greedy ? take : skip;
    at(pc).arg = greedy ? skip : take;
  }

  bool emit_repeat(const Node& node) {
    // Nested repeats leave the outermost offset in place; it is reset when that repeat is
    // finished, so later code reports its own position.
    const bool outermost = outer_repeat_offset_ == kInfinite;
    if (outermost) outer_repeat_offset_ = node.offset;
    const bool ok = emit_repeat_body(node);
    if (outermost) outer_repeat_offset_ = kInfinite;
    return ok;
  }

  bool emit_repeat_body(const Node& node) {
    const uint32_t min = node.a, max = node.b;
    if (max == kInfinite) {
      // a* becomes 0: split(1, 3), 1: char a, 2: loop back to 0 or exit to 3. The exit address is
      // patched in once the body's length is known.
      if (min == 0) {  // L: split(body, end); body; loop back to L
        const uint32_t loop = here();
        if (!add({Regex::Op::kSplit, {}, 0, 0}, node.offset)) return false;
        if (!emit(node.child)) return false;
        const uint32_t back = here();
        if (!add({Regex::Op::kLoopBack, {}, loop, 0}, node.offset)) return false;
        set_split(loop, node.greedy, loop + 1, here());
        at(back).arg = here();
        return true;
      }
      // All the required copies but the last are written out in front, and the last is the loop
      // body: a{3,} is a, a, then a followed by a kLoopSplit that goes back to that third a.
      for (uint32_t k = 0; k + 1 < min; ++k) {
        if (!emit(node.child)) return false;
      }
      const uint32_t loop = here();  // L: body; loop split(L, end)
      if (!emit(node.child)) return false;
      // Nothing was emitted, so a kLoopSplit here would lead back to itself.
      if (here() == loop) return true;  // an empty body repeated is still empty
      const uint32_t split = here();
      // `out` returns to the body and `arg` leaves, whatever the greediness; the lazy flag tells
      // the matcher which to try first, since it needs `out` to find the loop's start.
      Regex::Inst inst{Regex::Op::kLoopSplit, {}, loop, split + 1};
      inst.lazy = !node.greedy;
      return add(inst, node.offset);
    }
    // a{2,4} becomes a, a, then two copies of a, each behind a split. Giving up at one optional
    // copy gives up the rest too, hence the shared exit.
    for (uint32_t k = 0; k < min; ++k) {
      if (!emit(node.child)) return false;
    }
    std::vector<uint32_t> splits;  // each optional copy may skip to the very end
    for (uint32_t k = min; k < max; ++k) {
      splits.push_back(here());
      if (!add({Regex::Op::kSplit, {}, 0, 0}, node.offset)) return false;
      if (!emit(node.child)) return false;
    }
    // The exit is the position after the last copy, known only now.
    for (uint32_t split : splits) set_split(split, node.greedy, split + 1, here());
    return true;
  }

  void find_literal() {
    const auto& program = regex_.program_;
    std::string bytes;
    // The last instruction, kMatch, is left out. An empty pattern passes the loop with no bytes
    // and becomes the empty literal, which is found at position 0.
    for (size_t pc = 0; pc + 1 < program.size(); ++pc) {
      // Captures do not change where a match lies; find_groups does not use the literal, so their
      // slots are still filled there.
      if (program[pc].op == Regex::Op::kSave) continue;
      // Invalid text bytes also read as U+FFFD, which a byte search would not see.
      if (program[pc].op != Regex::Op::kChar || program[pc].arg == kReplacement) return;
      append_utf8(program[pc].arg, &bytes);
    }
    regex_.is_literal_ = true;
    regex_.literal_ = std::move(bytes);
  }

  static void append_utf8(uint32_t cp, std::string* out) {
    // Produces the UTF-8 form that decode_utf8 accepts: U+00E9 becomes 0xC0 | 3 and 0x80 | 0x29,
    // that is C3 A9.
    if (cp < 0x80) {
      out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }

  // Adds the bytes that can begin the encoding of a code point in [lo, hi]. The set may hold more
  // bytes than necessary, which costs a wasted attempt; one too few would lose matches.
  void add_first_bytes(uint32_t lo, uint32_t hi) {
    uint64_t* set = regex_.first_bytes_;
    const auto mark = [&](uint32_t from, uint32_t to) {
      for (uint32_t b = from; b <= to; ++b) set[b / 64] |= uint64_t{1} << (b % 64);
    };
    if (lo <= kReplacement && kReplacement <= hi) mark(0x80, 0xFF);  // any invalid byte
    struct Band {
      uint32_t lo, hi, shift, tag;
    };
    static constexpr Band kBands[] = {
        {0, 0x7F, 0, 0},
        {0x80, 0x7FF, 6, 0xC0},
        {0x800, 0xFFFF, 12, 0xE0},
        {0x10000, kMaxCodePoint, 18, 0xF0},
    };
    // The lead byte grows with the code point within a band, so the two ends give the whole run:
    // 0x80 to 0x7FF gives 0xC0 | 2 up to 0xC0 | 0x1F, or C2 to DF.
    for (const Band& band : kBands) {
      const uint32_t from = std::max(lo, band.lo), to = std::min(hi, band.hi);
      if (from <= to) mark(band.tag | (from >> band.shift), band.tag | (to >> band.shift));
    }
  }

  // Follows empty transitions from the start, taking every assertion as passable.
  void find_first_bytes() {
    const auto& program = regex_.program_;
    // Neither case reads the set: an anchored pattern is tried at position 0 alone, and a literal
    // returns from run() before the scan.
    if (regex_.anchored_ || regex_.is_literal_) return;
    std::vector<bool> seen(program.size(), false);
    std::vector<uint32_t> stack = {regex_.start_};
    while (!stack.empty()) {
      const uint32_t pc = stack.back();
      stack.pop_back();
      // Loops lead back to instructions already visited; without this the walk would not end.
      if (seen[pc]) continue;
      seen[pc] = true;
      const Regex::Inst& inst = program[pc];
      switch (inst.op) {
        case Regex::Op::kMatch:
          // No character had to be consumed on the way, so no byte can be ruled out, and leaving
          // here means skip_ is not set.
          return;  // an empty match is possible anywhere
        case Regex::Op::kSplit:
          stack.push_back(inst.arg);
          stack.push_back(inst.out);
          break;
        case Regex::Op::kLoopBack:
        case Regex::Op::kLoopSplit:
          stack.push_back(inst.arg);
          stack.push_back(inst.out);
          break;
        case Regex::Op::kJump:
        case Regex::Op::kSave:
        case Regex::Op::kAssert:
          stack.push_back(inst.out);
          break;
        case Regex::Op::kChar:
          add_first_bytes(inst.arg, inst.arg);
          break;
        case Regex::Op::kClass: {
          const Regex::CharClass& c = regex_.classes_[inst.arg];
          for (uint32_t k = 0; k < c.count; ++k) {
            add_first_bytes(regex_.ranges_[c.first + k].lo, regex_.ranges_[c.first + k].hi);
          }
          break;
        }
        case Regex::Op::kAny:
          add_first_bytes(0, kMaxCodePoint);
          break;
        case Regex::Op::kAnyNotNewline:
          add_first_bytes(0, '\n' - 1);
          add_first_bytes('\n' + 1, kMaxCodePoint);
          break;
      }
    }
    const uint64_t* set = regex_.first_bytes_;
    // With (?s). every byte is possible and scanning would gain nothing; with \d all but ten bytes
    // can be passed over.
    regex_.skip_ = ~(set[0] & set[1] & set[2] & set[3]) != 0;  // some byte can be skipped
  }

  // Follows the first item of groups and sequences. A false only costs speed, so doubtful cases
  // such as ^a|^b answer false; a wrong true would lose matches after position 0.
  bool starts_at_text_begin(uint32_t index) const {
    for (size_t guard = 0; guard <= nodes_.size(); ++guard) {
      const Node& node = nodes_[index];
      if (node.kind == NodeKind::kAssert) return node.assertion == Regex::Assertion::kBeginText;
      if (node.kind == NodeKind::kGroup) {
        index = node.child;
      } else if (node.kind == NodeKind::kConcat) {
        // add_list builds sequences with at least two children, so the first one exists.
        index = kids_[node.a];
      } else {
        return false;
      }
    }
    return false;
  }

  std::string_view pattern_;
  // Taken when the compiler object is created and consulted at each level of parsing and emitting.
  StackLimit stack_ = StackLimit::current();
  size_t pos_ = 0;
  size_t leaves_ = 0;
  std::vector<Node> nodes_;
  std::vector<uint32_t> kids_;
  uint32_t outer_repeat_offset_ = kInfinite;
  RegexError error_;
  Regex regex_;
};

std::variant<Regex, RegexError> Regex::compile(std::string_view pattern) {
  return RegexCompiler(pattern).run();
}

// Whether a consuming instruction accepts the current character. kMatch and the empty transitions
// answer false, and at the end of the text, where here is kNone, everything does.
bool Regex::steps(const Inst& inst, int32_t here) const {
  switch (inst.op) {
    case Op::kChar: return here == static_cast<int32_t>(inst.arg);
    case Op::kClass: return here != kNone && class_has(classes_[inst.arg], static_cast<uint32_t>(here));
    case Op::kAny: return here != kNone;
    case Op::kAnyNotNewline: return here != kNone && here != '\n';
    default: return false;
  }
}

bool Regex::class_has(const CharClass& c, uint32_t cp) const {
  // Bit test for ASCII: for 'a' (97), word 1 and bit 33.
  if (cp < 128) return (c.ascii[cp / 64] >> (cp % 64)) & 1;
  const Range* first = ranges_.data() + c.first;
  const Range* last = first + c.count;
  const Range* it =
      std::upper_bound(first, last, cp, [](uint32_t v, const Range& r) { return v < r.lo; });
  // upper_bound finds the first range starting after cp, so the one before it is the only
  // candidate. With no ranges `it` equals first and the answer is false.
  return it != first && cp <= (it - 1)->hi;
}

namespace {

// A state of the program with the position where its attempt began. run() needs no captures, so
// this is all it carries.
struct Thread {
  uint32_t pc;
  size_t start;
};

// Per-call working memory of the VM: two thread lists, the membership marks and the
// stack that follows empty transitions in priority order.
struct Scratch {
  uint32_t* marks;
  Thread* current;
  Thread* next;
  uint32_t* stack;
};

// What the assertions can see at one position. Empty transitions are followed while a thread is
// being added, so the context must be that of the position the thread is added at.
struct Context {
  int32_t before, after;  // characters around the position, kNone at the edges
  bool at_begin, at_end;
};

bool assertion_holds(Regex::Assertion a, const Context& ctx) {
  switch (a) {
    case Regex::Assertion::kBeginText: return ctx.at_begin;
    // Holds at the very end alone: without the m flag '$' does not match before a final newline.
    case Regex::Assertion::kEndText: return ctx.at_end;
    case Regex::Assertion::kBeginLine: return ctx.at_begin || ctx.before == '\n';
    case Regex::Assertion::kEndLine: return ctx.at_end || ctx.after == '\n';
    case Regex::Assertion::kWordBoundary:
      // A boundary lies where exactly one side is a word character. The edges count as non-word,
      // so in "ab" there is one at 0 and one at 2.
      return is_word_char(ctx.before) != is_word_char(ctx.after);
    case Regex::Assertion::kNotWordBoundary:
      return is_word_char(ctx.before) == is_word_char(ctx.after);
  }
  return false;
}

}  // namespace

// With kFirstOnly the walk stops at the first match found, enough for a yes or no. Otherwise it
// goes on until no thread of higher priority can replace the match.
template <bool kFirstOnly>
std::optional<std::pair<size_t, size_t>> Regex::run(std::string_view text) const {
  const size_t n = program_.size();
  if (n == 0) return std::nullopt;  // a default-constructed Regex matches nothing
  // A literal has one possible length, so the leftmost occurrence is the answer and no threads are
  // needed.
  if (is_literal_) {
    const size_t at = text.find(literal_);
    if (at == std::string_view::npos) return std::nullopt;
    return std::make_pair(at, at + literal_.size());
  }
  std::array<uint32_t, kInlineScratch * 2> inline_marks;
  std::array<Thread, kInlineScratch * 2> inline_threads;
  std::array<uint32_t, kInlineScratch * 2 + 2> inline_stack;
  std::unique_ptr<uint32_t[]> heap_words;
  std::unique_ptr<Thread[]> heap_threads;
  Scratch s;
  // Small programs work in arrays on the stack and avoid the heap; larger ones get two blocks,
  // divided in the same way.
  if (n <= kInlineScratch) {
    s = {inline_marks.data(), inline_threads.data(), inline_threads.data() + kInlineScratch,
         inline_stack.data()};
  } else {
    // The first 2 * n words are marks, two per instruction, and the rest is the stack.
    heap_words = std::make_unique<uint32_t[]>(2 * n + 2 * n + 2);
    heap_threads = std::make_unique<Thread[]>(2 * n);
    s = {heap_words.get(), heap_threads.get(), heap_threads.get() + n, heap_words.get() + 2 * n};
  }
  // Generation 0 means unvisited. A mark counts only when it equals the current generation, so
  // moving to a new position takes one increment instead of clearing the array.
  std::fill(s.marks, s.marks + 2 * n, 0u);
  uint32_t generation = 0;
  const auto next_generation = [&] {
    if (++generation == 0) {  // wrapped: forget every old mark
      std::fill(s.marks, s.marks + 2 * n, 0u);
      generation = 1;
    }
    return generation;
  };

  // Adds pc and everything reachable from it through empty transitions, depth first with
  // the preferred branch first, so the list stays in priority order.
  const auto add_thread = [&](Thread* list, size_t* count, uint32_t gen, uint32_t pc0,
                              size_t start, const Context& ctx) {
    size_t depth = 0;
    s.stack[depth++] = pc0;
    while (depth > 0) {
      const uint32_t pc = s.stack[--depth];
      const Inst& inst = program_[pc];
      if (inst.op == Op::kJump || inst.op == Op::kSave) {
        // Passed at most twice per position: the empty iteration of a loop (below) may have
        // to run through the same tail as the end of the iteration before it.
        if (s.marks[pc] != gen) {
          s.marks[pc] = gen;
        } else if (s.marks[n + pc] != gen) {
          s.marks[n + pc] = gen;
        } else {
          continue;
        }
        // The jump or save itself takes no slot in the list; the walk carries on with its
        // successor.
        s.stack[depth++] = inst.out;
        continue;
      }
      // Whoever arrives first has the higher priority, so a later arrival at the same instruction
      // is dropped. This also keeps the list no longer than the program.
      if (s.marks[pc] == gen) continue;
      if (inst.op == Op::kLoopBack || inst.op == Op::kLoopSplit) {
        // The end of a loop's body. If the loop's head was already passed at this
        // position, this iteration matched empty: leave the loop here, at this priority, as
        // Perl does, rather than let a lower-priority path through the body win. Marked only
        // then: the same position may first see it end an iteration that consumed text.
        if (s.marks[inst.out] == gen) {
          s.marks[pc] = gen;
          s.stack[depth++] = inst.arg;
        } else if (inst.op == Op::kLoopBack) {
          s.stack[depth++] = inst.out;  // the head decides between another round and the exit
        } else {
          s.stack[depth++] = inst.lazy ? inst.out : inst.arg;  // pushed first, taken last
          s.stack[depth++] = inst.lazy ? inst.arg : inst.out;
        }
        continue;
      }
      s.marks[pc] = gen;
      switch (inst.op) {
        case Op::kJump:
          s.stack[depth++] = inst.out;
          break;

        case Op::kSplit:
          // The stack reverses the order: pushing `arg` first means everything reachable from
          // `out` is listed before it.
          s.stack[depth++] = inst.arg;
          s.stack[depth++] = inst.out;
          break;
        case Op::kAssert:
          // A failed assertion ends this path here, before it can enter the list.
          if (assertion_holds(inst.assertion, ctx)) s.stack[depth++] = inst.out;
          break;
        default:
          // What remains are kMatch and the instructions that consume a character; they wait in
          // the list for the step at this position.
          list[(*count)++] = {pc, start};
          break;
      }
    }
  };

  std::optional<std::pair<size_t, size_t>> match;
  size_t current_count = 0, next_count = 0;
  uint32_t current_gen = next_generation();
  size_t pos = 0;
  int32_t before = kNone;
  size_t length = 0;
  int32_t here = text.empty() ? kNone : static_cast<int32_t>(decode_utf8(text, 0, &length));
  while (true) {
    // Scanning bytes is allowed only while nothing is in progress: a running thread would have to
    // see each character, and after a match no new attempt starts.
    if (skip_ && current_count == 0 && !match) {
      const size_t from = pos;
      while (pos < text.size() && !first_byte(static_cast<uint8_t>(text[pos]))) ++pos;
      if (pos == text.size()) break;  // no match can start here, and none can be empty
      if (pos != from) {
        // pos is a character boundary: its byte is ASCII or at least 0xC0, which no
        // sequence continues with, or else only ASCII bytes were skipped. Assertions only
        // look at ASCII, so any other character before it may stand as U+FFFD.
        const uint8_t previous = static_cast<uint8_t>(text[pos - 1]);
        before = previous < 0x80 ? previous : static_cast<int32_t>(kReplacement);
        here = static_cast<int32_t>(decode_utf8(text, pos, &length));
        current_gen = next_generation();  // marks left from the old position do not apply
      }
    }
    const Context ctx{before, here, pos == 0, pos == text.size()};
    // The new attempt is added after the surviving threads, so one that began earlier outranks it;
    // that makes the match leftmost. Once a match exists, later starts could not win.
    if (!match && (!anchored_ || pos == 0)) {
      add_thread(s.current, &current_count, current_gen, start_, pos, ctx);
    }
    // Nothing is running and nothing more will be started. An unanchored search without a match
    // goes on instead, with a new attempt at the next position.
    if (current_count == 0 && (match || anchored_)) break;
    const size_t next_pos = pos + length;
    size_t next_length = 0;
    int32_t after = kNone;
    if (here != kNone && next_pos < text.size()) {
      after = static_cast<int32_t>(decode_utf8(text, next_pos, &next_length));
    }
    // At least one character lies before the next position, so it cannot be the beginning of the
    // text.
    const Context next_ctx{here, after, false, next_pos == text.size()};
    const uint32_t next_gen = next_generation();
    next_count = 0;
    for (size_t t = 0; t < current_count; ++t) {
      const Thread thread = s.current[t];
      const Inst& inst = program_[thread.pc];
      if (inst.op == Op::kMatch) {
        // May replace an earlier match, since the threads still alive outrank the one that made
        // it: a+ on "aa" records (0, 1), then the looping thread reaches (0, 2).
        match = std::make_pair(thread.start, pos);
        if (kFirstOnly) return match;
        // With a|ab on "ab", the match of a at position 1 drops the thread waiting for b, so the
        // result is (0, 1); ab|a gives (0, 2).
        t = current_count;  // lower-priority threads can no longer win
        continue;
      }
      // Going through the list in order and adding the successors in turn carries the priority
      // over to the next position.
      if (steps(inst, here)) add_thread(s.next, &next_count, next_gen, inst.out, thread.start, next_ctx);
    }
    std::swap(s.current, s.next);
    current_count = next_count;
    // The new list keeps the generation it was built with, so the attempt started there is dropped
    // wherever an older thread already holds the same instruction.
    current_gen = next_gen;
    // The end of the text gets a full pass before this test, because a match that ends there is
    // recorded in that pass.
    if (here == kNone) break;
    before = here;
    here = after;
    pos = next_pos;
    length = next_length;
  }
  return match;
}

std::optional<Regex::Captures> Regex::find_groups(std::string_view text) const {
  const size_t n = program_.size();
  if (n == 0) return std::nullopt;
  constexpr size_t kUnset = SIZE_MAX;
  // Two slots for the whole match and two per group.
  const size_t width = 2 * (group_names_.size() + 1);
  // The same walk as run(), with each thread carrying its capture slots. A frame whose slot
  // is set undoes a save when the walk backs out of it.
  struct Frame {
    uint32_t pc;
    uint32_t slot;  // UINT32_MAX: visit pc; else restore slots[slot] = value
    size_t value;
  };
  std::vector<uint32_t> marks(2 * n, 0);
  std::vector<Frame> stack;
  stack.reserve(4 * n + 4);
  // The marks admit an instruction to a list once per position, so threads_ entries are enough and
  // the vectors are not resized during the walk.
  const size_t capacity = threads_;
  std::vector<uint32_t> current_pcs(capacity), next_pcs(capacity);
  std::vector<size_t> current_slots(capacity * width), next_slots(capacity * width), slots(width);
  std::vector<size_t> best;
  uint32_t generation = 0;
  const auto next_generation = [&] {
    if (++generation == 0) {
      std::fill(marks.begin(), marks.end(), 0u);
      generation = 1;
    }
    return generation;
  };

  const auto add_thread = [&](std::vector<uint32_t>& pcs, std::vector<size_t>& list_slots,
                              size_t* count, uint32_t gen, uint32_t pc0, const size_t* from,
                              size_t pos, const Context& ctx) {
    // Works on a copy, because the source is still needed: one thread may lead to several
    // successors with different saves.
    std::copy(from, from + width, slots.begin());
    stack.push_back({pc0, UINT32_MAX, 0});
    while (!stack.empty()) {
      const Frame frame = stack.back();
      stack.pop_back();
      // Popped after everything reachable through the save has been explored, so the sibling
      // branches below it on the stack see the old value again.
      if (frame.slot != UINT32_MAX) {
        slots[frame.slot] = frame.value;
        continue;
      }
      const uint32_t pc = frame.pc;
      const Inst& inst = program_[pc];
      if (inst.op == Op::kJump || inst.op == Op::kSave) {
        if (marks[pc] != gen) {
          marks[pc] = gen;
        } else if (marks[n + pc] != gen) {
          marks[n + pc] = gen;
        } else {
          continue;
        }
        if (inst.op == Op::kSave) {
          // The undo frame goes below the successor. For (a)|b the start of group 1 is set while
          // the first branch is explored and is unset again when the second one is listed.
          stack.push_back({0, inst.arg, slots[inst.arg]});
          slots[inst.arg] = pos;
        }
        stack.push_back({inst.out, UINT32_MAX, 0});
        continue;
      }
      if (marks[pc] == gen) continue;
      if (inst.op == Op::kLoopBack || inst.op == Op::kLoopSplit) {
        if (marks[inst.out] == gen) {
          marks[pc] = gen;
          stack.push_back({inst.arg, UINT32_MAX, 0});
        } else if (inst.op == Op::kLoopBack) {
          stack.push_back({inst.out, UINT32_MAX, 0});
        } else {
          stack.push_back({inst.lazy ? inst.out : inst.arg, UINT32_MAX, 0});
          stack.push_back({inst.lazy ? inst.arg : inst.out, UINT32_MAX, 0});
        }
        continue;
      }
      marks[pc] = gen;
      switch (inst.op) {
        case Op::kSplit:
          stack.push_back({inst.arg, UINT32_MAX, 0});
          stack.push_back({inst.out, UINT32_MAX, 0});
          break;
        case Op::kAssert:
          if (assertion_holds(inst.assertion, ctx)) stack.push_back({inst.out, UINT32_MAX, 0});
          break;
        default:
          pcs[*count] = pc;
          // Each thread owns `width` consecutive cells, starting at its list index times width.
          std::copy(slots.begin(), slots.end(), list_slots.begin() + *count * width);
          ++*count;
          break;
      }
    }
  };

  // Template for new attempts: all groups unset, with slot 0 filled in for each start position.
  std::vector<size_t> fresh(width, kUnset);
  size_t current_count = 0, next_count = 0;
  uint32_t current_gen = next_generation();
  size_t pos = 0, length = 0;
  int32_t before = kNone;
  int32_t here = text.empty() ? kNone : static_cast<int32_t>(decode_utf8(text, 0, &length));
  while (true) {
    const Context ctx{before, here, pos == 0, pos == text.size()};
    // An empty best means no match yet; after a match it holds at least two slots.
    if (best.empty() && (!anchored_ || pos == 0)) {
      fresh[0] = pos;
      add_thread(current_pcs, current_slots, &current_count, current_gen, start_, fresh.data(),
                 pos, ctx);
    }
    if (current_count == 0 && (!best.empty() || anchored_)) break;
    const size_t next_pos = pos + length;
    size_t next_length = 0;
    int32_t after = kNone;
    if (here != kNone && next_pos < text.size()) {
      after = static_cast<int32_t>(decode_utf8(text, next_pos, &next_length));
    }
    const Context next_ctx{here, after, false, next_pos == text.size()};
    const uint32_t next_gen = next_generation();
    next_count = 0;
    for (size_t t = 0; t < current_count; ++t) {
      const Inst& inst = program_[current_pcs[t]];
      const size_t* thread_slots = current_slots.data() + t * width;
      if (inst.op == Op::kMatch) {
        best.assign(thread_slots, thread_slots + width);
        // Slot 1 is not written by any save instruction; the end of the whole match is known here,
        // when kMatch is reached.
        best[1] = pos;
        // Ends the pass, as in run(): the remaining threads have lower priority.
        t = current_count;
        continue;
      }
      if (steps(inst, here)) {
        add_thread(next_pcs, next_slots, &next_count, next_gen, inst.out, thread_slots, next_pos,
                   next_ctx);
      }
    }
    std::swap(current_pcs, next_pcs);
    std::swap(current_slots, next_slots);
    current_count = next_count;
    current_gen = next_gen;
    if (here == kNone) break;
    before = here;
    here = after;
    pos = next_pos;
    length = next_length;
  }
  if (best.empty()) return std::nullopt;
  Captures groups(width / 2);
  for (size_t g = 0; g < groups.size(); ++g) {
    // A group the match did not pass through keeps its entry empty: (a)|b on "b" gives (0, 1) for
    // the whole and nothing for group 1. On "xab", (a)b gives (1, 3) and (1, 2).
    if (best[2 * g] != kUnset && best[2 * g + 1] != kUnset) {
      groups[g] = std::make_pair(best[2 * g], best[2 * g + 1]);
    }
  }
  return groups;
}

// Stops at the first match of whatever length, so it can finish earlier than find() on the same
// text.
bool Regex::search(std::string_view text) const { return run<true>(text).has_value(); }

std::optional<std::pair<size_t, size_t>> Regex::find(std::string_view text) const {
  return run<false>(text);
}

}  // namespace quarn::base
