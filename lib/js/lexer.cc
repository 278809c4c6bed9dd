#include "lib/js/lexer.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "lib/base/unicode.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace quarn::js {

namespace {

// kIdMore: a byte that may continue a name on the slow path (a backslash, non-ASCII).
enum CharClass : uint8_t { kOther = 0, kIdStart = 1, kIdPart = 2, kDigit = 4, kSpace = 8, kIdMore = 16 };

constexpr auto kCharTable = [] {
  struct T {
    uint8_t v[256];
  } t{};
  for (int c = 'a'; c <= 'z'; ++c) t.v[c] = kIdStart | kIdPart;
  for (int c = 'A'; c <= 'Z'; ++c) t.v[c] = kIdStart | kIdPart;
  t.v[int('$')] = t.v[int('_')] = kIdStart | kIdPart;
  for (int c = '0'; c <= '9'; ++c) t.v[c] = kIdPart | kDigit;
  t.v[int(' ')] = t.v[int('\t')] = t.v[int('\v')] = t.v[int('\f')] = kSpace;
  t.v[int('\\')] = kIdMore;
  for (int c = 0x80; c < 256; ++c) t.v[c] = kIdMore;
  return t;
}();

// Bytes that may begin whitespace or a comment: controls and blanks, '/', non-ASCII (other
// spaces, line separators), and in scripts the HTML-like comments' '<' and '-'.
enum : uint8_t { kTriviaInModule = 1, kTriviaInScript = 2 };
constexpr auto kTriviaStart = [] {
  struct T {
    uint8_t v[256];
  } t{};
  for (int c = 0; c < 256; ++c) {
    if (c <= ' ' || c == '/' || c >= 0x80) t.v[c] = kTriviaInModule | kTriviaInScript;
  }
  t.v[int('<')] = t.v[int('-')] = kTriviaInScript;
  return t;
}();

constexpr bool is_ascii_id_part(unsigned char c) { return kCharTable.v[c] & kIdPart; }
constexpr bool is_ascii_id_start(unsigned char c) { return kCharTable.v[c] & kIdStart; }

constexpr auto kSingleByteTok = [] {
  struct T {
    Tok v[256];
  } t{};
  for (auto& k : t.v) k = Tok::kEof;
  t.v[int('{')] = Tok::kLBrace;
  t.v[int('}')] = Tok::kRBrace;
  t.v[int('(')] = Tok::kLParen;
  t.v[int(')')] = Tok::kRParen;
  t.v[int('[')] = Tok::kLBracket;
  t.v[int(']')] = Tok::kRBracket;
  t.v[int(';')] = Tok::kSemicolon;
  t.v[int(',')] = Tok::kComma;
  t.v[int(':')] = Tok::kColon;
  t.v[int('~')] = Tok::kTilde;
  t.v[int('@')] = Tok::kAt;
  t.v[int('>')] = Tok::kGreater;  // always alone; the parser combines it
  return t;
}();

// What the first byte of a token tells next(), by goal: trivia, an identifier, a one-byte
// token (the value is its Tok), or anything else (scan_token). One load settles them.
enum : uint8_t { kLeadOther = 0, kLeadTrivia = 1, kLeadIdent = 2 };
static_assert(static_cast<uint8_t>(Tok::kLBrace) > kLeadIdent, "one-byte tokens are told by value");
struct LeadTable {
  uint8_t v[256];
};
constexpr LeadTable make_lead_table(uint8_t trivia_mode) {
  LeadTable t{};
  for (int c = 0; c < 256; ++c) {
    const auto b = static_cast<unsigned char>(c);
    if (kTriviaStart.v[b] & trivia_mode) t.v[b] = kLeadTrivia;
    else if (is_ascii_id_start(b)) t.v[b] = kLeadIdent;
    else if (kSingleByteTok.v[b] != Tok::kEof) t.v[b] = static_cast<uint8_t>(kSingleByteTok.v[b]);
  }
  return t;
}
constexpr LeadTable kLeadInModule = make_lead_table(kTriviaInModule);
constexpr LeadTable kLeadInScript = make_lead_table(kTriviaInScript);

#ifdef __SSE2__
// Sixteen bytes at a time: scanning loops end on a mask instead of a branch per byte, which
// mispredicts at the end of every short run.
inline __m128i load16(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline __m128i byte_eq(__m128i w, char c) { return _mm_cmpeq_epi8(w, _mm_set1_epi8(c)); }
inline unsigned mask16(__m128i m) { return static_cast<unsigned>(_mm_movemask_epi8(m)); }
// The blanks and line breaks that open the sixteen bytes at p: how many (0 to 16), and a mask
// of the line breaks among the sixteen (those below `length` are in the run).
struct BlankRun {
  unsigned length;
  unsigned breaks;
};
inline BlankRun blank_run16(const char* p) {
  const __m128i w = load16(p);
  const unsigned blank = mask16(_mm_or_si128(byte_eq(w, ' '), byte_eq(w, '\t')));
  const unsigned breaks = mask16(_mm_or_si128(byte_eq(w, '\n'), byte_eq(w, '\r')));
  return {static_cast<unsigned>(__builtin_ctz(~(blank | breaks))), breaks};
}

// Bit i set when byte i is an ASCII identifier part ([A-Za-z0-9_$]). Each range is moved to
// start at -128, so that one signed comparison tests it; no non-ASCII byte lands in a range.
inline unsigned id_part_mask16(__m128i w) {
  const __m128i letter = _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(0x80 + 26)),
                                        _mm_add_epi8(_mm_or_si128(w, _mm_set1_epi8(0x20)), _mm_set1_epi8(0x80 - 'a')));
  const __m128i digit =
      _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(0x80 + 10)), _mm_add_epi8(w, _mm_set1_epi8(0x80 - '0')));
  return mask16(_mm_or_si128(_mm_or_si128(letter, digit), _mm_or_si128(byte_eq(w, '_'), byte_eq(w, '$'))));
}
inline unsigned id_part_mask16(const char* p) { return id_part_mask16(load16(p)); }
#endif

// The end of the run of string characters from p that need no attention: up to the closing
// quote, a backslash or a line break.
inline uint32_t string_run_end(const char* s, uint32_t p, uint32_t n, char quote) {
#ifdef __SSE2__
  while (p + 16 <= n) {
    const __m128i w = load16(s + p);
    const unsigned stop = mask16(_mm_or_si128(_mm_or_si128(byte_eq(w, quote), byte_eq(w, '\\')),
                                              _mm_or_si128(byte_eq(w, '\n'), byte_eq(w, '\r'))));
    if (stop) return p + static_cast<uint32_t>(__builtin_ctz(stop));
    p += 16;
  }
#endif
  while (p < n && s[p] != quote && s[p] != '\\' && s[p] != '\n' && s[p] != '\r') ++p;
  return p;
}

// The same for template text: up to '`', a backslash, a carriage return (normalised) or a '$'
// (which may start a substitution).
inline uint32_t template_run_end(const char* s, uint32_t p, uint32_t n) {
#ifdef __SSE2__
  while (p + 16 <= n) {
    const __m128i w = load16(s + p);
    const unsigned stop = mask16(_mm_or_si128(_mm_or_si128(byte_eq(w, '`'), byte_eq(w, '\\')),
                                              _mm_or_si128(byte_eq(w, '\r'), byte_eq(w, '$'))));
    if (stop) return p + static_cast<uint32_t>(__builtin_ctz(stop));
    p += 16;
  }
#endif
  while (p < n && s[p] != '`' && s[p] != '\\' && s[p] != '\r' && s[p] != '$') ++p;
  return p;
}

// The end of the run of ASCII identifier parts starting at p.
inline uint32_t skip_id_parts(const char* s, uint32_t p, uint32_t n) {
#ifdef __SSE2__
  while (p + 16 <= n) {
    const unsigned stop = ~id_part_mask16(s + p) & 0xFFFFu;
    if (stop) return p + static_cast<uint32_t>(__builtin_ctz(stop));
    p += 16;
  }
#endif
  while (p < n && is_ascii_id_part(static_cast<unsigned char>(s[p]))) ++p;
  return p;
}

bool is_js_id_start(uint32_t cp) {
  if (cp < 128) return is_ascii_id_start(static_cast<unsigned char>(cp));
  return base::is_id_start(cp);
}
bool is_js_id_continue(uint32_t cp) {
  if (cp < 128) return is_ascii_id_part(static_cast<unsigned char>(cp));
  return cp == 0x200C || cp == 0x200D || base::is_id_continue(cp);
}
bool is_js_space(uint32_t cp) {
  return cp == 0xFEFF || (cp != 0x85 && cp != 0x2028 && cp != 0x2029 && base::is_white_space(cp));
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

struct Keyword {
  std::string_view text;
  Tok tok;
};

// Every word the lexer gives a token of its own (reserved and contextual keywords).
constexpr Keyword kKeywords[] = {
    {"as", Tok::kAs},           {"do", Tok::kDo},
    {"if", Tok::kIf},           {"in", Tok::kIn},
    {"is", Tok::kIs},           {"of", Tok::kOf},
    {"any", Tok::kAny},         {"for", Tok::kFor},
    {"get", Tok::kGet},         {"let", Tok::kLet},
    {"new", Tok::kNew},         {"out", Tok::kOut},
    {"set", Tok::kSet},         {"try", Tok::kTry},
    {"var", Tok::kVar},         {"case", Tok::kCase},
    {"else", Tok::kElse},       {"enum", Tok::kEnum},
    {"from", Tok::kFrom},       {"meta", Tok::kMeta},
    {"null", Tok::kNull},       {"this", Tok::kThis},
    {"true", Tok::kTrue},       {"type", Tok::kType},
    {"void", Tok::kVoid},       {"with", Tok::kWith},
    {"async", Tok::kAsync},     {"await", Tok::kAwait},
    {"break", Tok::kBreak},     {"catch", Tok::kCatch},
    {"class", Tok::kClass},     {"const", Tok::kConst},
    {"defer", Tok::kDefer},     {"false", Tok::kFalse},
    {"infer", Tok::kInfer},     {"keyof", Tok::kKeyof},
    {"never", Tok::kNever},     {"super", Tok::kSuper},
    {"throw", Tok::kThrow},     {"using", Tok::kUsing},
    {"while", Tok::kWhile},     {"yield", Tok::kYield},
    {"assert", Tok::kAssert},   {"bigint", Tok::kBigint},
    {"delete", Tok::kDelete},   {"export", Tok::kExport},
    {"global", Tok::kGlobal},   {"import", Tok::kImport},
    {"module", Tok::kModule},   {"number", Tok::kNumberKw},
    {"object", Tok::kObject},   {"public", Tok::kPublic},
    {"return", Tok::kReturn},   {"source", Tok::kSource},
    {"static", Tok::kStatic},   {"string", Tok::kStringKw},
    {"switch", Tok::kSwitch},   {"symbol", Tok::kSymbol},
    {"target", Tok::kTarget},   {"typeof", Tok::kTypeof},
    {"unique", Tok::kUnique},   {"asserts", Tok::kAsserts},
    {"boolean", Tok::kBoolean}, {"declare", Tok::kDeclare},
    {"default", Tok::kDefault}, {"extends", Tok::kExtends},
    {"finally", Tok::kFinally}, {"package", Tok::kPackage},
    {"private", Tok::kPrivate}, {"require", Tok::kRequire},
    {"unknown", Tok::kUnknown}, {"abstract", Tok::kAbstract},
    {"accessor", Tok::kAccessor}, {"continue", Tok::kContinue},
    {"debugger", Tok::kDebugger}, {"function", Tok::kFunction},
    {"override", Tok::kOverride}, {"readonly", Tok::kReadonly},
    {"interface", Tok::kInterface}, {"intrinsic", Tok::kIntrinsic},
    {"namespace", Tok::kNamespace}, {"protected", Tok::kProtected},
    {"satisfies", Tok::kSatisfies}, {"undefined", Tok::kUndefined},
    {"implements", Tok::kImplements}, {"instanceof", Tok::kInstanceof},
    {"constructor", Tok::kConstructor},
};

// Whether a comment's text mentions @license or @preserve (the legal-comment markers).
bool has_legal_marker(std::string_view text) {
  const char* p = text.data();
  const char* end = p + text.size();
  while ((p = static_cast<const char*>(std::memchr(p, '@', end - p))) != nullptr) {
    std::string_view rest(p + 1, end - p - 1);
    if (rest.substr(0, 7) == "license" || rest.substr(0, 8) == "preserve") return true;
    ++p;
  }
  return false;
}

// A keyword of at most 16 bytes as two little-endian words, zero-padded; no keyword holds a
// zero byte, so equal words mean equal length too. Aligned, so that a block of sixteen source
// bytes is compared with one vector load.
struct alignas(16) KeywordWords {
  uint64_t lo = 0, hi = 0;
};
constexpr KeywordWords keyword_words(std::string_view s) {
  KeywordWords w;
  for (size_t i = 0; i < s.size(); ++i) {
    uint64_t b = static_cast<unsigned char>(s[i]);
    if (i < 8) w.lo |= b << (8 * i);
    else w.hi |= b << (8 * (i - 8));
  }
  return w;
}

// Perfect hash of the keywords on their first eight bytes alone (no two keywords share them):
// one candidate per slot, so a lookup is a multiply, one table read and one comparison, with
// no loop.
constexpr uint32_t kKeywordHashBits = 11;
constexpr uint32_t keyword_hash(uint64_t lo, uint64_t mul) { return static_cast<uint32_t>((lo * mul) >> (64 - kKeywordHashBits)); }
struct KeywordTable {
  uint64_t mul = 0;
  uint8_t slot[1u << kKeywordHashBits] = {};  // index + 1 into kKeywords, 0 when empty
  // By slot value: the keyword's words and token. Slot 0 holds words that no text matches
  // (0xFF is never part of UTF-8), so an empty slot needs no test of its own.
  KeywordWords words[std::size(kKeywords) + 1] = {};
  Tok tok[std::size(kKeywords) + 1] = {};
};
constexpr KeywordTable kKeywordTable = [] {
  KeywordTable t;
  t.words[0] = {~uint64_t(0), ~uint64_t(0)};
  t.tok[0] = Tok::kIdentifier;
  for (size_t i = 0; i < std::size(kKeywords); ++i) {
    t.words[i + 1] = keyword_words(kKeywords[i].text);
    t.tok[i + 1] = kKeywords[i].tok;
  }
  uint64_t mul = 0x2545F4914F6CDD1Dull;
  for (int attempt = 0; attempt < 1000; ++attempt, mul += 0x9E3779B97F4A7C16ull) {
    for (auto& x : t.slot) x = 0;
    bool ok = true;
    for (size_t i = 1; i <= std::size(kKeywords) && ok; ++i) {
      uint32_t h = keyword_hash(t.words[i].lo, mul);
      if (t.slot[h]) ok = false;
      else t.slot[h] = static_cast<uint8_t>(i);
    }
    if (ok) {
      t.mul = mul;
      return t;
    }
  }
  return t;
}();
static_assert(kKeywordTable.mul != 0, "no perfect hash found for the keywords");
static_assert(std::size(kKeywords) < 255);
constexpr size_t kLongestKeyword = [] {
  size_t n = 0;
  for (const Keyword& k : kKeywords) n = k.text.size() > n ? k.text.size() : n;
  return n;
}();
static_assert(kLongestKeyword < 16, "keywords are compared as one block of sixteen bytes");

// The masks that keep the first n bytes (n up to 16) of the two words.
struct alignas(16) WordMask {
  uint64_t lo = 0, hi = 0;
};
constexpr auto kWordMasks = [] {
  struct M {
    WordMask m[17];
  } m{};
  for (size_t n = 0; n <= 16; ++n) {
    m.m[n].lo = n >= 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * n)) - 1;
    m.m[n].hi = n <= 8 ? 0 : n == 16 ? ~uint64_t(0) : (uint64_t(1) << (8 * (n - 8))) - 1;
  }
  return m;
}();

inline uint64_t load_le64(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}

// The keyword spelled by s[0, len), or kIdentifier. `avail` is how many bytes from s may be
// read (at least len): 16 readable bytes allow two plain loads. No branch depends on the
// word: which words are keywords is the least predictable question of the whole lexer.
inline Tok lookup_keyword_at(const char* s, size_t len, size_t avail) {
  const size_t kept = len < 16 ? len : 16;
  uint64_t lo, hi;
  if (avail >= 16) {
    lo = load_le64(s);
    hi = load_le64(s + 8);
  } else {
    char buf[16] = {};
    std::memcpy(buf, s, kept);
    lo = load_le64(buf);
    hi = load_le64(buf + 8);
  }
  lo &= kWordMasks.m[kept].lo;
  hi &= kWordMasks.m[kept].hi;
  const uint8_t slot = kKeywordTable.slot[keyword_hash(lo, kKeywordTable.mul)];
  const KeywordWords& k = kKeywordTable.words[slot];
  const unsigned hit = (k.lo == lo) & (k.hi == hi) & (len <= kLongestKeyword);
  return kKeywordTable.tok[slot & -hit];  // an index, not a branch: tok[0] is kIdentifier
}

#if defined(__SSE2__) && defined(__x86_64__)
// The same for a word of len (below 16) bytes at the start of the block w: the bytes past it
// are cleared in the register, and no keyword longer than 15 bytes exists to need a length test.
inline Tok lookup_keyword_in_block(__m128i w, unsigned len) {
  const __m128i word = _mm_and_si128(w, _mm_load_si128(reinterpret_cast<const __m128i*>(&kWordMasks.m[len])));
  const auto lo = static_cast<uint64_t>(_mm_cvtsi128_si64(word));
  const size_t slot = kKeywordTable.slot[keyword_hash(lo, kKeywordTable.mul)];
  const __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(&kKeywordTable.words[slot]));
  const unsigned hit = mask16(_mm_cmpeq_epi8(word, k)) == 0xFFFFu;
  return kKeywordTable.tok[slot & -static_cast<size_t>(hit)];
}
#endif

Tok lookup_keyword(std::string_view s) { return lookup_keyword_at(s.data(), s.size(), s.size()); }

constexpr std::string_view kTokTexts[] = {
    "end of input", "identifier", "private name", "string", "number", "bigint", "regular expression",
    "template", "template", "template", "template", "JSX text",
    "{", "}", "(", ")", "[", "]", ".", "...", ";", ",",
    "<", ">", "<=", ">=", "==", "!=", "===", "!==",
    "+", "-", "*", "/", "%", "**", "++", "--",
    "<<", ">>", ">>>", "&", "|", "^", "!", "~", "&&", "||",
    "?", "??", "?.", ":",
    "=", "+=", "-=", "*=", "/=", "%=", "**=", "<<=", ">>=", ">>>=",
    "&=", "|=", "^=", "&&=", "||=", "?\?=",
    "=>", "@", "#",
    "break", "case", "catch", "class", "const", "continue", "debugger", "default", "delete", "do",
    "else", "enum", "export", "extends", "false", "finally", "for", "function", "if", "import", "in",
    "instanceof", "new", "null", "return", "super", "switch", "this", "throw", "true", "try",
    "typeof", "var", "void", "while", "with",
    "abstract", "accessor", "any", "as", "assert", "asserts", "async", "await", "bigint", "boolean",
    "constructor", "declare", "defer", "from", "get", "global", "implements", "infer", "interface",
    "intrinsic", "is", "keyof", "let", "meta", "module", "namespace", "never", "number", "object",
    "of", "out", "override", "package", "private", "protected", "public", "readonly", "require",
    "satisfies", "set", "source", "static", "string", "symbol", "target", "type", "undefined",
    "unique", "unknown", "using", "yield",
};
static_assert(std::size(kTokTexts) == static_cast<size_t>(Tok::kYield) + 1);

struct Entity {
  std::string_view name;
  uint32_t cp;
};
constexpr Entity kEntities[] = {
#include "lib/js/jsx_entities.inc"
};

// Decimal literal text (no separators) to double, correctly rounded; out of range gives
// Infinity or 0 as JavaScript does.
double parse_decimal(const char* begin, const char* end) {
  double v = 0;
  auto r = std::from_chars(begin, end, v);
  if (r.ec != std::errc::result_out_of_range) return v;
  // magnitude: significant integer digits plus the exponent
  long digits = 0;
  const char* p = begin;
  while (p < end && *p == '0') ++p;
  bool leading_int = p < end && *p >= '1' && *p <= '9';
  while (p < end && *p >= '0' && *p <= '9') ++digits, ++p;
  long exp = 0;
  const char* e = begin;
  while (e < end && (*e | 0x20) != 'e') ++e;
  if (e < end) {
    const char* q = e + 1;
    bool neg = q < end && *q == '-';
    if (q < end && (*q == '-' || *q == '+')) ++q;
    for (; q < end && exp < 100000; ++q) exp = exp * 10 + (*q - '0');
    if (neg) exp = -exp;
  }
  return (leading_int ? digits : 0) + exp > 0 ? HUGE_VAL : 0.0;
}

}  // namespace

std::string_view tok_text(Tok t) { return kTokTexts[static_cast<int>(t)]; }

uint32_t decode_utf8(std::string_view s, uint32_t& p) {
  const unsigned char c = static_cast<unsigned char>(s[p]);
  if (c < 0x80) {
    ++p;
    return c;
  }
  uint32_t cp;
  int n;
  if (c < 0xE0) {
    cp = c & 0x1F;
    n = 1;
  } else if (c < 0xF0) {
    cp = c & 0x0F;
    n = 2;
  } else {
    cp = c & 0x07;
    n = 3;
  }
  ++p;
  for (int i = 0; i < n && p < s.size(); ++i) cp = (cp << 6) | (static_cast<unsigned char>(s[p++]) & 0x3F);
  return cp;
}

bool validate_utf8(std::string_view s, uint32_t& bad_offset) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
#ifdef __SSE2__
    // ASCII text sixty-four bytes per step: one high-bit test for four loads, in a loop of its own
    while (i + 64 <= n) {
      const char* q = reinterpret_cast<const char*>(p + i);
      const __m128i any = _mm_or_si128(_mm_or_si128(load16(q), load16(q + 16)), _mm_or_si128(load16(q + 32), load16(q + 48)));
      if (mask16(any) != 0) break;
      i += 64;
    }
    if (i >= n) break;
#endif
    if (i + 8 <= n) {
      uint64_t w;
      std::memcpy(&w, p + i, 8);
      if ((w & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      bad_offset = static_cast<uint32_t>(i);
      return false;
    }
    if (i + len > n) {
      bad_offset = static_cast<uint32_t>(i);
      return false;
    }
    for (size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) {
        bad_offset = static_cast<uint32_t>(i);
        return false;
      }
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) {
      bad_offset = static_cast<uint32_t>(i);
      return false;
    }
    i += len;
  }
  return true;
}

Lexer::Lexer(std::string_view source, base::Arena& arena, std::vector<Comment>* comments, bool module_goal)
    : src_(source),
      arena_(arena),
      comments_(comments),
      module_goal_(module_goal),
      lead_(module_goal ? kLeadInModule.v : kLeadInScript.v),
      fast_end_(text_fast_end()) {}

void Lexer::error(uint32_t pos, std::string_view message) {
  if (error_pos_ == kNoError) {
    error_pos_ = pos;
    error_message_ = message;
  }
  stop();
}

void Lexer::skip_line_comment(uint32_t start, uint32_t body) {
  uint32_t p = body;
  const uint32_t n = static_cast<uint32_t>(src_.size());
  while (p < n) {
#ifdef __SSE2__
    // printable ASCII runs sixteen bytes at a time: as signed bytes, control bytes and
    // non-ASCII ones are all below 0x20
    if (p + 16 <= n) {
      const unsigned stop = mask16(_mm_cmplt_epi8(load16(src_.data() + p), _mm_set1_epi8(0x20)));
      if (!stop) {
        p += 16;
        continue;
      }
      p += static_cast<uint32_t>(__builtin_ctz(stop));
    }
#endif
    unsigned char c0 = static_cast<unsigned char>(src_[p]);
    if (c0 >= 0x20 && c0 < 0x80) {  // the common case: printable ASCII
      ++p;
      continue;
    }
    unsigned char c = static_cast<unsigned char>(src_[p]);
    if (c == '\n' || c == '\r') break;
    if (c == 0xE2 && p + 2 < n && static_cast<unsigned char>(src_[p + 1]) == 0x80 &&
        (static_cast<unsigned char>(src_[p + 2]) == 0xA8 || static_cast<unsigned char>(src_[p + 2]) == 0xA9))
      break;
    ++p;
  }
  if (comments_) {
    Comment c;
    c.kind = CommentKind::kLine;
    c.start = start;
    c.end = p;
    c.newline_before = tok.newline_before || start == 0;
    if (has_legal_marker(src_.substr(start, p - start))) c.kind = CommentKind::kLegal;
    comments_->push_back(c);
  }
  pos_ = p;
}

void Lexer::skip_block_comment(uint32_t start) {
  const uint32_t n = static_cast<uint32_t>(src_.size());
  uint32_t p = start + 2;
  bool newline = false;
  bool closed = false;
#ifdef __SSE2__
  // Sixteen bytes per step, looking for "*/" and, until one is seen, a line terminator: a
  // doc comment's '*' on every line made a search for '*' alone stop at each of them.
  const char* s = src_.data();
  while (p + 17 <= n) {
    if (newline) {
      // Past the first line break only "*/" matters: thirty-two bytes per step.
      while (p + 33 <= n) {
        const __m128i a = _mm_and_si128(byte_eq(load16(s + p), '*'), byte_eq(load16(s + p + 1), '/'));
        const __m128i b = _mm_and_si128(byte_eq(load16(s + p + 16), '*'), byte_eq(load16(s + p + 17), '/'));
        if (mask16(_mm_or_si128(a, b)) != 0) break;
        p += 32;
      }
      if (p + 17 > n) break;
    }
    const __m128i w = load16(s + p);
    unsigned close = mask16(_mm_and_si128(byte_eq(w, '*'), byte_eq(load16(s + p + 1), '/')));
    unsigned breaks = newline ? 0u
                              : mask16(_mm_or_si128(_mm_or_si128(byte_eq(w, '\n'), byte_eq(w, '\r')),
                                                    byte_eq(w, static_cast<char>(0xE2))));
    if (close) breaks &= (1u << __builtin_ctz(close)) - 1;
    for (; breaks; breaks &= breaks - 1) {
      const uint32_t q = p + static_cast<uint32_t>(__builtin_ctz(breaks));
      if (static_cast<unsigned char>(s[q]) != 0xE2 ||
          (q + 2 < n && static_cast<unsigned char>(s[q + 1]) == 0x80 &&
           (static_cast<unsigned char>(s[q + 2]) & 0xFE) == 0xA8)) {
        newline = true;
        break;
      }
    }
    if (close) {
      p += static_cast<uint32_t>(__builtin_ctz(close)) + 2;
      closed = true;
      break;
    }
    p += 16;
  }
#endif
  while (!closed) {
    const void* star = std::memchr(src_.data() + p, '*', n - p);
    // line terminators inside the comment count as a newline for ASI
    uint32_t stop = star ? static_cast<uint32_t>(static_cast<const char*>(star) - src_.data()) : n;
    if (!newline) {
      for (uint32_t q = p; q < stop; ++q) {
        unsigned char c = static_cast<unsigned char>(src_[q]);
        if (c == '\n' || c == '\r' ||
            (c == 0xE2 && q + 2 < n && static_cast<unsigned char>(src_[q + 1]) == 0x80 &&
             (static_cast<unsigned char>(src_[q + 2]) & 0xFE) == 0xA8)) {
          newline = true;
          break;
        }
      }
    }
    if (!star) {
      error(start, "Unterminated comment.");
      return;
    }
    p = stop + 1;
    if (p < n && src_[p] == '/') {
      ++p;
      closed = true;
    }
  }
  if (comments_) {
    Comment c;
    c.start = start;
    c.end = p;
    c.newline_before = tok.newline_before;
    std::string_view text = src_.substr(start, p - start);
    if (text.size() >= 5 && text[2] == '!') {
      c.kind = CommentKind::kLegal;
    } else if (has_legal_marker(text)) {
      c.kind = CommentKind::kLegal;
    } else if (text.size() >= 5 && text[2] == '*') {
      c.kind = CommentKind::kDoc;
    } else {
      std::string_view inner = text.substr(2, text.size() - 4);
      while (!inner.empty() && (inner.front() == ' ')) inner.remove_prefix(1);
      while (!inner.empty() && (inner.back() == ' ')) inner.remove_suffix(1);
      if (inner.size() > 3 && (inner[0] == '#' || inner[0] == '@') && inner[1] == '_' && inner[2] == '_')
        c.kind = CommentKind::kAnnotation;
      else
        c.kind = CommentKind::kBlock;
    }
    comments_->push_back(c);
  }
  if (newline) tok.newline_before = true;
  pos_ = p;
}

void Lexer::skip_trivia() {
  const uint32_t n = static_cast<uint32_t>(src_.size());
  uint32_t comments_at_start = comments_ ? static_cast<uint32_t>(comments_->size()) : 0;
  auto mark_newline = [&] {
    tok.newline_before = true;
    if (comments_ && comments_->size() > comments_at_start) comments_->back().newline_after = true;
  };
  while (pos_ < n) {
    unsigned char c = static_cast<unsigned char>(src_[pos_]);
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
#ifdef __SSE2__
      // a line break and the next line's indentation in one step
      if (pos_ + 16 <= n) {
        const auto [run, breaks] = blank_run16(src_.data() + pos_);  // a run of 1 to 16
        if (breaks & ((1u << run) - 1)) mark_newline();
        pos_ += run;
        continue;
      }
#endif
      ++pos_;
      if (c == '\n' || c == '\r') mark_newline();
    } else if (c == '/') {
      if (pos_ + 1 >= n) return;
      if (src_[pos_ + 1] == '/') {
        skip_line_comment(pos_, pos_ + 2);
      } else if (src_[pos_ + 1] == '*') {
        bool had_newline = tok.newline_before;
        skip_block_comment(pos_);
        if (has_error()) return;
        if (tok.newline_before && !had_newline && comments_ && !comments_->empty()) {
          // a line break inside the comment separates it from what follows too
          comments_->back().newline_after = true;
        }
      } else {
        return;
      }
    } else if (c == '\v' || c == '\f') {
      ++pos_;
    } else if (c == '<' && !module_goal_ && pos_ + 3 < n && src_.compare(pos_, 4, "<!--") == 0) {
      skip_line_comment(pos_, pos_ + 4);
    } else if (c == '-' && !module_goal_ && (tok.newline_before || tok.end == 0) && pos_ + 2 < n &&
               src_.compare(pos_, 3, "-->") == 0) {
      skip_line_comment(pos_, pos_ + 3);
    } else if (c >= 0x80) {
      uint32_t p = pos_;
      uint32_t cp = decode_utf8(src_, p);
      if (cp == 0x2028 || cp == 0x2029) {
        pos_ = p;
        mark_newline();
      } else if (is_js_space(cp)) {
        pos_ = p;
      } else {
        return;
      }
    } else {
      return;
    }
  }
}

bool Lexer::read_unicode_escape(uint32_t& p, uint32_t& cp) {
  const uint32_t n = static_cast<uint32_t>(src_.size());
  cp = 0;
  if (p < n && src_[p] == '{') {
    ++p;
    uint32_t digits = 0;
    while (p < n && src_[p] != '}') {
      int v = hex_value(src_[p]);
      if (v < 0) return false;
      cp = cp * 16 + v;
      if (cp > 0x10FFFF) return false;
      ++p;
      ++digits;
    }
    if (p >= n || digits == 0) return false;
    ++p;
    return true;
  }
  for (int i = 0; i < 4; ++i) {
    if (p >= n) return false;
    int v = hex_value(src_[p]);
    if (v < 0) return false;
    cp = cp * 16 + v;
    ++p;
  }
  return true;
}

void Lexer::scan_identifier_slow(uint32_t start, std::string& out) {
  // Identifier with non-ASCII characters or escapes.
  const uint32_t n = static_cast<uint32_t>(src_.size());
  uint32_t p = start;
  out.clear();
  bool first = true;
  while (p < n) {
    unsigned char c = static_cast<unsigned char>(src_[p]);
    uint32_t cp;
    if (c == '\\') {
      if (p + 1 >= n || src_[p + 1] != 'u') break;
      uint32_t q = p + 2;
      if (!read_unicode_escape(q, cp) || !(first ? is_js_id_start(cp) : is_js_id_continue(cp))) {
        error(p, "Invalid Unicode escape sequence.");
        return;
      }
      tok.escaped = true;
      p = q;
    } else if (c < 0x80) {
      if (!(first ? is_ascii_id_start(c) : is_ascii_id_part(c))) break;
      cp = c;
      ++p;
    } else {
      uint32_t q = p;
      cp = decode_utf8(src_, q);
      if (!(first ? is_js_id_start(cp) : is_js_id_continue(cp))) break;
      p = q;
    }
    append_utf8(out, cp);
    first = false;
  }
  pos_ = p;
}

// Inlined into next(): the source and position are in registers already.
[[gnu::always_inline]] inline void Lexer::scan_identifier_or_keyword(uint32_t start) {
#if defined(__SSE2__) && defined(__x86_64__)
  // Most names end within sixteen bytes of their start: one block gives the length, whether
  // the slow path is needed, and the keyword's words, with nothing read twice.
  if (start + 16 <= src_.size()) {
    const __m128i w = load16(src_.data() + start);
    const unsigned stop = ~id_part_mask16(w) & 0xFFFFu;
    if (stop) {
      const unsigned len = static_cast<unsigned>(__builtin_ctz(stop));
      if (kCharTable.v[static_cast<unsigned char>(src_[start + len])] & kIdMore) {
        scan_identifier_with_escapes_or_unicode(start);
        return;
      }
      pos_ = start + len;
      tok.end = start + len;
      tok.value = std::string_view(src_.data() + start, len);
      tok.kind = lookup_keyword_in_block(w, len);
      return;
    }
  }
#endif
  scan_identifier_past_block(start);
}

// Names of sixteen bytes or more, and names in the text's last sixteen bytes.
void Lexer::scan_identifier_past_block(uint32_t start) {
  const uint32_t n = static_cast<uint32_t>(src_.size());
  uint32_t p = start + 1;
  bool long_name = false;  // sixteen bytes or more: no keyword is
#if defined(__SSE2__) && defined(__x86_64__)
  if (start + 16 <= n) {
    p = start + 16;  // the whole first block is name parts
    long_name = true;
  }
#endif
  p = skip_id_parts(src_.data(), p, n);
  if (p < n && (src_[p] == '\\' || static_cast<unsigned char>(src_[p]) >= 0x80)) {
    scan_identifier_with_escapes_or_unicode(start);
    return;
  }
  pos_ = p;
  tok.end = p;
  tok.value = std::string_view(src_.data() + start, p - start);  // in bounds: no checked substr
  tok.kind = long_name ? Tok::kIdentifier : lookup_keyword_at(src_.data() + start, p - start, n - start);
}

void Lexer::scan_identifier_with_escapes_or_unicode(uint32_t start) {
  scan_identifier_slow(start, scratch_);
  if (has_error()) return;
  tok.end = pos_;
  if (tok.escaped) {
    tok.value = arena_.copy(scratch_);
    tok.kind = Tok::kIdentifier;
    // escaped keywords stay identifiers except where the parser checks `escaped`
    Tok kw = lookup_keyword(scratch_);
    if (kw != Tok::kIdentifier && is_contextual(kw)) tok.kind = kw;
    if (kw != Tok::kIdentifier && is_reserved_word(kw)) tok.kind = Tok::kIdentifier;
    return;
  }
  tok.value = src_.substr(start, pos_ - start);
  // The slow path also runs when a keyword is followed by a non-ASCII character that ends
  // it (if\u00A0(a), in\uFEFF): the word is still a keyword.
  tok.kind = lookup_keyword(tok.value);
}

void Lexer::scan_number(uint32_t start) {
  const uint32_t n = static_cast<uint32_t>(src_.size());
  // The commonest number, a short decimal integer (not a legacy octal) followed by nothing that
  // could continue it (a name part, '.', '\\', non-ASCII), is read here in one pass.
  {
    uint32_t q = start;
    uint64_t value = 0;
    while (q < n && q - start < 15 && src_[q] >= '0' && src_[q] <= '9') value = value * 10 + (src_[q++] - '0');
    const unsigned char after = q < n ? static_cast<unsigned char>(src_[q]) : 0;
    if (q > start && (src_[start] != '0' || q == start + 1) && !(kCharTable.v[after] & kIdPart) && after != '.' &&
        after != '\\' && after < 0x80) {
      tok.kind = Tok::kNumber;
      tok.number = static_cast<double>(value);
      pos_ = q;
      tok.end = q;
      return;
    }
  }
  uint32_t p = start;
  bool has_sep = false;
  auto digits = [&](int base) {
    uint32_t begin = p;
    bool last_sep = false;
    while (p < n) {
      char c = src_[p];
      if (c == '_') {
        if (p == begin || last_sep) {
          error(p, "Numeric separators are not allowed here.");
          return;
        }
        has_sep = last_sep = true;
        ++p;
        continue;
      }
      int v = hex_value(c);
      if (v < 0 || v >= base) break;
      last_sep = false;
      ++p;
    }
    if (last_sep) error(p - 1, "Numeric separators are not allowed at the end of numeric literals.");
  };
  tok.kind = Tok::kNumber;
  char c0 = src_[p];
  char c1 = p + 1 < n ? static_cast<char>(src_[p + 1] | 0x20) : 0;
  if (c0 == '0' && (c1 == 'x' || c1 == 'o' || c1 == 'b')) {
    int base = c1 == 'x' ? 16 : c1 == 'o' ? 8 : 2;
    p += 2;
    uint32_t dstart = p;
    digits(base);
    if (has_error()) return;
    if (p == dstart) {
      error(p, "Digit expected.");
      return;
    }
    double v = 0;
    for (uint32_t q = dstart; q < p; ++q) {
      if (src_[q] == '_') continue;
      v = v * base + hex_value(src_[q]);
    }
    tok.number = v;
    if (p < n && src_[p] == 'n') {
      ++p;
      tok.kind = Tok::kBigInt;
    }
  } else if (c0 == '0' && p + 1 < n && src_[p + 1] >= '0' && src_[p + 1] <= '9') {
    // legacy octal (or decimal with a leading zero when 8 or 9 appears)
    tok.legacy_octal = true;
    ++p;
    bool octal = true;
    uint32_t dstart = p;
    while (p < n && src_[p] >= '0' && src_[p] <= '9') {
      if (src_[p] >= '8') octal = false;
      ++p;
    }
    if (octal) {
      double v = 0;
      for (uint32_t q = dstart; q < p; ++q) v = v * 8 + (src_[q] - '0');
      tok.number = v;
    } else {
      if (p < n && src_[p] == '.') {
        ++p;
        while (p < n && src_[p] >= '0' && src_[p] <= '9') ++p;
      }
      if (p < n && (src_[p] | 0x20) == 'e') {
        uint32_t q = p + 1;
        if (q < n && (src_[q] == '+' || src_[q] == '-')) ++q;
        if (q < n && src_[q] >= '0' && src_[q] <= '9') {
          p = q;
          while (p < n && src_[p] >= '0' && src_[p] <= '9') ++p;
        }
      }
      double v = 0;
      v = parse_decimal(src_.data() + start, src_.data() + p);
      tok.number = v;
    }
  } else {
    bool is_int = true;
    if (c0 != '.') digits(10);
    if (has_error()) return;
    if (p < n && src_[p] == '.') {
      is_int = false;
      ++p;
      if (p < n && src_[p] == '_') {
        error(p, "Numeric separators are not allowed here.");
        return;
      }
      digits(10);
      if (has_error()) return;
    }
    if (p < n && (src_[p] | 0x20) == 'e') {
      is_int = false;
      ++p;
      if (p < n && (src_[p] == '+' || src_[p] == '-')) ++p;
      uint32_t dstart = p;
      digits(10);
      if (has_error()) return;
      if (p == dstart) {
        error(p, "Digit expected.");
        return;
      }
    }
    if (is_int && p < n && src_[p] == 'n') {
      if (src_[start] == '0' && p - start > 1) {
        error(start, "Invalid BigInt literal.");
        return;
      }
      ++p;
      tok.kind = Tok::kBigInt;
    } else {
      double v = 0;
      if (is_int && !has_sep && p - start <= 15) {
        uint64_t iv = 0;
        for (uint32_t q = start; q < p; ++q) iv = iv * 10 + (src_[q] - '0');
        v = static_cast<double>(iv);
      } else if (!has_sep) {
        v = parse_decimal(src_.data() + start, src_.data() + p);
      } else {
        scratch_.clear();
        for (uint32_t q = start; q < p; ++q)
          if (src_[q] != '_') scratch_.push_back(src_[q]);
        v = parse_decimal(scratch_.data(), scratch_.data() + scratch_.size());
      }
      tok.number = v;
    }
  }
  if (p < n) {
    unsigned char c = static_cast<unsigned char>(src_[p]);
    bool bad = is_ascii_id_start(c) || (c >= '0' && c <= '9') || c == '\\';
    if (c >= 0x80) {
      uint32_t q = p;
      bad = is_js_id_start(decode_utf8(src_, q));
    }
    if (bad) {
      error(p, "An identifier or keyword cannot immediately follow a numeric literal.");
      return;
    }
  }
  pos_ = p;
  tok.end = p;
}

// Cooked text is written through a cursor into a buffer sized from the raw text: no escape
// cooks to more bytes than it is written with, so the raw length bounds the value.
namespace {
inline void put(char*& out, char c) { *out++ = c; }
inline void put_utf8(char*& out, uint32_t cp) {
  if (cp < 0x80) {
    *out++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out++ = static_cast<char>(0xC0 | (cp >> 6));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (cp >> 12));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (cp >> 18));
    *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
}
inline void put_run(char*& out, const char* s, uint32_t size) {
  std::memcpy(out, s, size);
  out += size;
}
}  // namespace

// Room for a cooked value of at most `raw` bytes. Small values are cooked in the reused scratch
// buffer and copied exactly; a large one is cooked straight into the arena, so that no second
// copy nor a doubled scratch buffer outlives it (the few bytes escapes save stay unused).
char* Lexer::cook_buffer(uint32_t raw) {
  // slack for one escape cooked past the bound, which the scans never allow to happen
  const size_t room = size_t(raw) + 4;
  if (raw <= kScratchCookBytes) {
    if (scratch_.size() < room) scratch_.resize(room);
    return scratch_.data();
  }
  return static_cast<char*>(arena_.allocate(room, 1));
}

std::string_view Lexer::cooked_value(char* begin, char* end) {
  const size_t size = static_cast<size_t>(end - begin);
  if (begin == scratch_.data()) return arena_.copy(std::string_view(begin, size));
  return {begin, size};
}

// Reads one escape sequence after the backslash at p-1. Returns false on a syntax error
// (strings) or marks `invalid` (templates).
bool Lexer::read_escape(uint32_t& p, char*& out, bool in_template, bool& lone, bool& invalid,
                        bool& octal) {
  const uint32_t n = static_cast<uint32_t>(src_.size());
  if (p >= n) return false;
  unsigned char c = static_cast<unsigned char>(src_[p]);
  switch (c) {
    case 'n': put(out, '\n'); ++p; return true;
    case 't': put(out, '\t'); ++p; return true;
    case 'r': put(out, '\r'); ++p; return true;
    case 'b': put(out, '\b'); ++p; return true;
    case 'f': put(out, '\f'); ++p; return true;
    case 'v': put(out, '\v'); ++p; return true;
    case '\r':
      ++p;
      if (p < n && src_[p] == '\n') ++p;
      return true;
    case '\n': ++p; return true;
    case 'x': {
      if (p + 2 < n + 0 && hex_value(src_[p + 1]) >= 0 && p + 2 < n && hex_value(src_[p + 2]) >= 0) {
        put_utf8(out, hex_value(src_[p + 1]) * 16 + hex_value(src_[p + 2]));
        p += 3;
        return true;
      }
      if (in_template) {
        invalid = true;
        ++p;
        return true;
      }
      return false;
    }
    case 'u': {
      uint32_t q = p + 1;
      uint32_t cp;
      if (!read_unicode_escape(q, cp)) {
        if (in_template) {
          invalid = true;
          ++p;
          return true;
        }
        return false;
      }
      if (cp >= 0xD800 && cp <= 0xDBFF && q + 1 < n && src_[q] == '\\' && src_[q + 1] == 'u') {
        uint32_t r = q + 2;
        uint32_t lo;
        if (read_unicode_escape(r, lo) && lo >= 0xDC00 && lo <= 0xDFFF) {
          cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          q = r;
        }
      }
      if (cp >= 0xD800 && cp <= 0xDFFF) lone = true;
      put_utf8(out, cp);
      p = q;
      return true;
    }
    default:
      break;
  }
  if (c >= '0' && c <= '7') {
    if (c == '0' && (p + 1 >= n || src_[p + 1] < '0' || src_[p + 1] > '9')) {
      put(out, '\0');
      ++p;
      return true;
    }
    if (in_template) {
      invalid = true;
      ++p;
      return true;
    }
    octal = true;
    uint32_t v = c - '0';
    ++p;
    int max = c <= '3' ? 2 : 1;
    for (int i = 0; i < max && p < n && src_[p] >= '0' && src_[p] <= '7'; ++i) v = v * 8 + (src_[p++] - '0');
    put_utf8(out, v);
    return true;
  }
  if (c == '8' || c == '9') {
    if (in_template) {
      invalid = true;
      ++p;
      return true;
    }
    octal = true;
    put(out, static_cast<char>(c));
    ++p;
    return true;
  }
  // any other character stands for itself (line separators are continuations)
  uint32_t q = p;
  uint32_t cp = decode_utf8(src_, q);
  if (cp != 0x2028 && cp != 0x2029) put_utf8(out, cp);
  p = q;
  return true;
}

void Lexer::scan_string(uint32_t start, char quote) {
  const uint32_t n = static_cast<uint32_t>(src_.size());
  // fast path: no escapes
  uint32_t p = string_run_end(src_.data(), start + 1, n, quote);
  if (p < n && src_[p] == quote) {
    tok.kind = Tok::kString;
    tok.value = src_.substr(start + 1, p - start - 1);
    pos_ = p + 1;
    tok.end = pos_;
    return;
  }
  scan_string_with_escapes(start, p, quote);
}

// The rest of a string from p, its first backslash or line break (or the end of the text):
// out of line, so that plain strings save no registers.
void Lexer::scan_string_with_escapes(uint32_t start, uint32_t p, char quote) {
  const uint32_t n = static_cast<uint32_t>(src_.size());
  // The literal's extent first: a backslash and the unit after it (both units of CR LF) never
  // end it, which is all the cooking below needs to stay inside it.
  uint32_t e = p;
  while (e < n) {
    e = string_run_end(src_.data(), e, n, quote);
    if (e >= n || src_[e] != '\\') break;
    e += 2;
    if (e < n && src_[e - 1] == '\r' && src_[e] == '\n') ++e;
  }
  if (e > n) e = n;
  char* const buf = cook_buffer(e - start - 1);
  char* out = buf;
  put_run(out, src_.data() + start + 1, p - start - 1);
  bool lone = false, invalid = false, octal = false;
  while (p < e) {
    char c = src_[p];
    if (c == quote) break;
    if (c == '\n' || c == '\r') {
      error(p, "Unterminated string literal.");
      return;
    }
    if (c == '\\') {
      ++p;
      if (!read_escape(p, out, false, lone, invalid, octal)) {
        error(p - 1, "Invalid escape sequence.");
        return;
      }
      // the plain text up to the next escape or the end in one append
      const uint32_t run = p < e ? string_run_end(src_.data(), p, e, quote) : p;
      put_run(out, src_.data() + p, run - p);
      p = run;
      continue;
    }
    put(out, c);
    ++p;
  }
  if (p > e || p >= n || src_[p] != quote) {
    error(p == e && p < n ? p : start, "Unterminated string literal.");
    return;
  }
  tok.kind = Tok::kString;
  tok.value = cooked_value(buf, out);
  tok.lone_surrogates = lone;
  tok.legacy_octal = octal;
  pos_ = p + 1;
  tok.end = pos_;
}

// Scans template characters from pos_ (just after '`' or '}') up to '`' or '${'.
void Lexer::scan_template(uint32_t start, bool head) {
  const uint32_t n = static_cast<uint32_t>(src_.size());
  uint32_t p = pos_;
  uint32_t text_start = p;
  bool simple = true;
  while (p < n) {
    p = template_run_end(src_.data(), p, n);
    if (p >= n) break;
    char c = src_[p];
    if (c == '`' || c == '\\' || c == '\r' || (c == '$' && p + 1 < n && src_[p + 1] == '{')) break;
    ++p;
  }
  bool lone = false, invalid = false, octal = false;
  char* buf = nullptr;
  char* out = nullptr;
  if (p < n && (src_[p] == '\\' || src_[p] == '\r')) {
    simple = false;
    // The text's extent first: a backslash and the unit after it (both units of CR LF) never
    // end it, nor does a '$' without '{'.
    uint32_t e = p;
    while (e < n) {
      e = template_run_end(src_.data(), e, n);
      if (e >= n || src_[e] == '`' || (src_[e] == '$' && e + 1 < n && src_[e + 1] == '{')) break;
      if (src_[e] == '\\') {
        e += 2;
        if (e < n && src_[e - 1] == '\r' && src_[e] == '\n') ++e;
      } else {
        ++e;
      }
    }
    if (e > n) e = n;
    buf = cook_buffer(e - text_start);
    out = buf;
    put_run(out, src_.data() + text_start, p - text_start);
    while (p < e) {
      char c = src_[p];
      if (c == '`' || (c == '$' && p + 1 < n && src_[p + 1] == '{')) break;
      if (c == '\\') {
        ++p;
        if (!read_escape(p, out, true, lone, invalid, octal)) {
          error(p - 1, "Invalid escape sequence.");
          return;
        }
        continue;
      }
      if (c == '\r') {
        put(out, '\n');
        ++p;
        if (p < n && src_[p] == '\n') ++p;
        continue;
      }
      put(out, c);
      ++p;
      const uint32_t run = p < e ? template_run_end(src_.data(), p, e) : p;
      put_run(out, src_.data() + p, run - p);
      p = run;
    }
    if (p > e) p = n;  // cooked past its extent: never expected, reported as unterminated
  }
  if (p >= n) {
    error(start, "Unterminated template literal.");
    return;
  }
  tok.value = simple ? src_.substr(text_start, p - text_start) : cooked_value(buf, out);
  tok.invalid_escape = invalid;
  tok.lone_surrogates = lone;
  if (src_[p] == '`') {
    tok.kind = head ? Tok::kNoSubstitutionTemplate : Tok::kTemplateTail;
    pos_ = p + 1;
  } else {
    tok.kind = head ? Tok::kTemplateHead : Tok::kTemplateMiddle;
    pos_ = p + 2;
  }
  tok.end = pos_;
}


// The path of most tokens (no trivia but one space, an identifier or a one-byte punctuator) is
// kept small enough to need no saved registers; everything else continues out of line.
void Lexer::next() {
  tok.newline_before = false;
  tok.escaped = false;
  tok.lone_surrogates = false;
  tok.invalid_escape = false;
  tok.legacy_octal = false;
  uint32_t p = pos_;
  if (p < fast_end_) {
    // most tokens follow another directly (`a.b(c)`): only call skip_trivia when it can matter
    unsigned char c = static_cast<unsigned char>(src_[p]);
    // one space between tokens (`a = b`) is the commonest trivia of all: skipped here (below
    // fast_end_, the next byte is inside the text)
    if (c == ' ') c = static_cast<unsigned char>(src_[++p]);
    const uint8_t lead = lead_[c];
    if (lead != kLeadTrivia) {
      tok.start = p;
      if (lead == kLeadIdent) {
        scan_identifier_or_keyword(p);  // sets pos_
        return;
      }
      if (lead != kLeadOther) {
        tok.kind = static_cast<Tok>(lead);
        pos_ = p + 1;
        tok.end = p + 1;
        return;
      }
      pos_ = p;
      scan_token(p, c);
      return;
    }
    pos_ = p;
  }
  next_after_trivia();
}

void Lexer::next_after_trivia() {
  if (pos_ >= peeked_from_) {
    if (pos_ == peeked_from_) {
      tok = peeked_tok_;
      pos_ = peeked_pos_;
      forget_peeked();
      return;
    }
    forget_peeked();  // passed by a rescan
  }
  const uint32_t n = static_cast<uint32_t>(src_.size());
#ifdef __SSE2__
  // A line break and the next line's indentation, then the token: most trivia but single
  // spaces is this, settled by one block of sixteen bytes without the general loop.
  if (pos_ + 16 <= n) {
    const auto [run, breaks] = blank_run16(src_.data() + pos_);
    if (run < 16 && lead_[static_cast<unsigned char>(src_[pos_ + run])] != kLeadTrivia) {
      if (breaks & ((1u << run) - 1)) tok.newline_before = true;
      pos_ += run;
    } else {
      skip_trivia();
      if (has_error()) return;
    }
  } else
#endif
  if (pos_ < n) {
    skip_trivia();
    if (has_error()) return;
  }
  const uint32_t start = pos_;
  tok.start = start;
  if (pos_ >= n) {
    tok.kind = Tok::kEof;
    tok.end = pos_;
    return;
  }
  const unsigned char c = static_cast<unsigned char>(src_[start]);
  const uint8_t lead = lead_[c];
  if (lead == kLeadIdent) {
    scan_identifier_or_keyword(start);
    return;
  }
  if (lead > kLeadIdent) {
    tok.kind = static_cast<Tok>(lead);
    pos_ = start + 1;
    tok.end = pos_;
    return;
  }
  scan_token(start, c);
}

// Every token but identifiers and one-byte punctuators; pos_ is at start, which holds c.
void Lexer::scan_token(uint32_t start, unsigned char c) {
  switch (c) {
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':
      scan_number(start);
      return;
    case '"':
    case '\'':
      scan_string(start, static_cast<char>(c));
      return;
    case '`':
      ++pos_;
      scan_template(start, true);
      return;
    case '.':
      if (peek_byte(1) >= '0' && peek_byte(1) <= '9') {
        scan_number(start);
        return;
      }
      if (peek_byte(1) == '.' && peek_byte(2) == '.') return finish_token(Tok::kEllipsis, 3);
      return finish_token(Tok::kDot, 1);
    case '<':
      if (peek_byte(1) == '<') return peek_byte(2) == '=' ? finish_token(Tok::kShlEq, 3) : finish_token(Tok::kShl, 2);
      if (peek_byte(1) == '=') return finish_token(Tok::kLessEq, 2);
      return finish_token(Tok::kLess, 1);
    case '=':
      if (peek_byte(1) == '=') return peek_byte(2) == '=' ? finish_token(Tok::kEqEqEq, 3) : finish_token(Tok::kEqEq, 2);
      if (peek_byte(1) == '>') return finish_token(Tok::kArrow, 2);
      return finish_token(Tok::kEq, 1);
    case '!':
      if (peek_byte(1) == '=') return peek_byte(2) == '=' ? finish_token(Tok::kNotEqEq, 3) : finish_token(Tok::kNotEq, 2);
      return finish_token(Tok::kBang, 1);
    case '+':
      if (peek_byte(1) == '+') return finish_token(Tok::kPlusPlus, 2);
      if (peek_byte(1) == '=') return finish_token(Tok::kPlusEq, 2);
      return finish_token(Tok::kPlus, 1);
    case '-':
      if (peek_byte(1) == '-') return finish_token(Tok::kMinusMinus, 2);
      if (peek_byte(1) == '=') return finish_token(Tok::kMinusEq, 2);
      return finish_token(Tok::kMinus, 1);
    case '*':
      if (peek_byte(1) == '*') return peek_byte(2) == '=' ? finish_token(Tok::kStarStarEq, 3) : finish_token(Tok::kStarStar, 2);
      if (peek_byte(1) == '=') return finish_token(Tok::kStarEq, 2);
      return finish_token(Tok::kStar, 1);
    case '/':
      if (peek_byte(1) == '=') return finish_token(Tok::kSlashEq, 2);
      return finish_token(Tok::kSlash, 1);
    case '%':
      if (peek_byte(1) == '=') return finish_token(Tok::kPercentEq, 2);
      return finish_token(Tok::kPercent, 1);
    case '&':
      if (peek_byte(1) == '&') return peek_byte(2) == '=' ? finish_token(Tok::kAmpAmpEq, 3) : finish_token(Tok::kAmpAmp, 2);
      if (peek_byte(1) == '=') return finish_token(Tok::kAmpEq, 2);
      return finish_token(Tok::kAmp, 1);
    case '|':
      if (peek_byte(1) == '|') return peek_byte(2) == '=' ? finish_token(Tok::kBarBarEq, 3) : finish_token(Tok::kBarBar, 2);
      if (peek_byte(1) == '=') return finish_token(Tok::kBarEq, 2);
      return finish_token(Tok::kBar, 1);
    case '^':
      if (peek_byte(1) == '=') return finish_token(Tok::kCaretEq, 2);
      return finish_token(Tok::kCaret, 1);
    case '?':
      if (peek_byte(1) == '?') return peek_byte(2) == '=' ? finish_token(Tok::kQuestionQuestionEq, 3) : finish_token(Tok::kQuestionQuestion, 2);
      if (peek_byte(1) == '.' && !(peek_byte(2) >= '0' && peek_byte(2) <= '9')) return finish_token(Tok::kQuestionDot, 2);
      return finish_token(Tok::kQuestion, 1);
    default:
      scan_rare_token(start, c);
      return;
  }
}

// '#', a backslash, non-ASCII and invalid bytes: out of line, so that scan_token's common
// cases save no registers.
void Lexer::scan_rare_token(uint32_t start, unsigned char c) {
  switch (c) {
    case '#': {
      if (start == 0 && peek_byte(1) == '!') {
        // hashbang: handled by the parser before the first token; treat as a line comment
        error(start, "Invalid character.");
        return;
      }
      uint32_t p = pos_ + 1;
      if (p < src_.size()) {
        unsigned char d = static_cast<unsigned char>(src_[p]);
        if (is_ascii_id_start(d) || d == '\\' || d >= 0x80) {
          uint32_t q = p;
          uint32_t cp = d == '\\' ? '\\' : decode_utf8(src_, q);
          if (d == '\\' || is_js_id_start(cp)) {
            scan_identifier_slow(p, scratch_);
            if (has_error()) return;
            tok.kind = Tok::kPrivateName;
            tok.value = tok.escaped ? arena_.copy(scratch_) : src_.substr(p, pos_ - p);
            tok.end = pos_;
            return;
          }
        }
      }
      return finish_token(Tok::kHash, 1);
    }
    case '\\': {
      scan_identifier_slow(start, scratch_);
      if (has_error()) return;
      if (pos_ == start) {
        error(start, "Invalid character.");
        return;
      }
      tok.end = pos_;
      tok.value = arena_.copy(scratch_);
      Tok kw = lookup_keyword(scratch_);
      tok.kind = is_contextual(kw) ? kw : Tok::kIdentifier;
      return;
    }
    default:
      break;
  }
  if (c >= 0x80) {
    uint32_t q = pos_;
    uint32_t cp = decode_utf8(src_, q);
    if (is_js_id_start(cp)) {
      scan_identifier_slow(start, scratch_);
      if (has_error()) return;
      tok.end = pos_;
      tok.value = tok.escaped ? arena_.copy(scratch_) : src_.substr(start, pos_ - start);
      tok.kind = Tok::kIdentifier;
      return;
    }
  }
  error(start, "Invalid character.");
}

void Lexer::rescan_regex() {
  const uint32_t n = static_cast<uint32_t>(src_.size());
  uint32_t p = tok.start + 1;
  bool in_class = false;
  for (;;) {
    if (p >= n) {
      error(tok.start, "Unterminated regular expression literal.");
      return;
    }
    unsigned char c = static_cast<unsigned char>(src_[p]);
    if (c == '\n' || c == '\r' ||
        (c == 0xE2 && p + 2 < n && static_cast<unsigned char>(src_[p + 1]) == 0x80 &&
         (static_cast<unsigned char>(src_[p + 2]) & 0xFE) == 0xA8)) {
      error(tok.start, "Unterminated regular expression literal.");
      return;
    }
    if (c == '\\') {
      p += 2;
      if (p > n || src_[p - 1] == '\n' || src_[p - 1] == '\r') {
        error(tok.start, "Unterminated regular expression literal.");
        return;
      }
      continue;
    }
    if (c == '[') in_class = true;
    else if (c == ']') in_class = false;
    else if (c == '/' && !in_class) break;
    ++p;
  }
  uint32_t body_end = p;
  ++p;
  uint32_t flags_start = p;
  while (p < n) {
    unsigned char c = static_cast<unsigned char>(src_[p]);
    if (c < 0x80) {
      if (!is_ascii_id_part(c)) {
        if (c == '\\') {
          error(p, "Invalid regular expression flags.");
          return;
        }
        break;
      }
      ++p;
    } else {
      uint32_t q = p;
      if (!is_js_id_continue(decode_utf8(src_, q))) break;
      p = q;
    }
  }
  std::string_view flags = src_.substr(flags_start, p - flags_start);
  for (size_t i = 0; i < flags.size(); ++i) {
    if (std::string_view("dgimsuvy").find(flags[i]) == std::string_view::npos ||
        flags.find(flags[i], i + 1) != std::string_view::npos) {
      error(flags_start + static_cast<uint32_t>(i), "Invalid regular expression flags.");
      return;
    }
  }
  tok.kind = Tok::kRegExp;
  tok.value = src_.substr(tok.start + 1, body_end - tok.start - 1);
  pos_ = p;
  tok.end = p;
}

void Lexer::rescan_template_continuation() {
  pos_ = tok.start + 1;
  tok.invalid_escape = false;
  scan_template(tok.start, false);
}

void Lexer::rescan_greater() {
  const uint32_t n = static_cast<uint32_t>(src_.size());
  uint32_t p = tok.start + 1;
  auto at = [&](uint32_t k) -> char { return k < n ? src_[k] : '\0'; };
  if (at(p) == '=') {
    tok.kind = Tok::kGreaterEq;
    pos_ = p + 1;
  } else if (at(p) == '>') {
    if (at(p + 1) == '>') {
      if (at(p + 2) == '=') {
        tok.kind = Tok::kUShrEq;
        pos_ = p + 3;
      } else {
        tok.kind = Tok::kUShr;
        pos_ = p + 2;
      }
    } else if (at(p + 1) == '=') {
      tok.kind = Tok::kShrEq;
      pos_ = p + 2;
    } else {
      tok.kind = Tok::kShr;
      pos_ = p + 1;
    }
  } else {
    return;
  }
  tok.end = pos_;
}

void Lexer::split_less() {
  tok.kind = Tok::kLess;
  tok.end = tok.start + 1;
  pos_ = tok.end;
}

std::string_view Lexer::decode_jsx_entities(std::string_view raw) {
  if (raw.find('&') == std::string_view::npos) return raw;
  std::string out;
  size_t i = 0;
  while (i < raw.size()) {
    char c = raw[i];
    if (c != '&') {
      out.push_back(c);
      ++i;
      continue;
    }
    size_t semi = raw.find(';', i + 1);
    if (semi == std::string_view::npos || semi - i > 10) {
      out.push_back(c);
      ++i;
      continue;
    }
    std::string_view name = raw.substr(i + 1, semi - i - 1);
    uint32_t cp = 0;
    bool ok = false;
    if (!name.empty() && name[0] == '#') {
      std::string_view digits = name.substr(1);
      int base = 10;
      if (!digits.empty() && (digits[0] == 'x')) {
        base = 16;
        digits.remove_prefix(1);
      }
      ok = !digits.empty();
      for (char d : digits) {
        int v = hex_value(d);
        if (v < 0 || v >= base) {
          ok = false;
          break;
        }
        cp = cp * base + v;
        if (cp > 0x10FFFF) {
          ok = false;
          break;
        }
      }
    } else {
      size_t lo = 0, hi = std::size(kEntities);
      while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        int cmp = kEntities[mid].name.compare(name);
        if (cmp == 0) {
          cp = kEntities[mid].cp;
          ok = true;
          break;
        }
        if (cmp < 0) lo = mid + 1;
        else hi = mid;
      }
    }
    if (!ok) {
      out.push_back(c);
      ++i;
      continue;
    }
    append_utf8(out, cp);
    i = semi + 1;
  }
  return arena_.copy(out);
}

void Lexer::next_jsx_child() {
  const uint32_t n = static_cast<uint32_t>(src_.size());
  tok.newline_before = false;
  uint32_t start = pos_;
  tok.start = start;
  if (pos_ >= n) {
    tok.kind = Tok::kEof;
    tok.end = pos_;
    return;
  }
  char c = src_[pos_];
  if (c == '<') {
    tok.kind = Tok::kLess;
    tok.end = ++pos_;
    return;
  }
  if (c == '{') {
    tok.kind = Tok::kLBrace;
    tok.end = ++pos_;
    return;
  }
  uint32_t p = pos_;
  while (p < n && src_[p] != '<' && src_[p] != '{') ++p;
  tok.kind = Tok::kJSXText;
  std::string_view raw = src_.substr(start, p - start);
  tok.value = decode_jsx_entities(raw);
  pos_ = p;
  tok.end = p;
}

void Lexer::next_jsx_tag() {
  tok.newline_before = false;
  tok.escaped = false;
  skip_trivia();
  if (has_error()) return;
  const uint32_t n = static_cast<uint32_t>(src_.size());
  uint32_t start = pos_;
  tok.start = start;
  if (pos_ >= n) {
    tok.kind = Tok::kEof;
    tok.end = pos_;
    return;
  }
  char c = src_[pos_];
  if (c == '"' || c == '\'') {
    const void* close = std::memchr(src_.data() + pos_ + 1, c, n - pos_ - 1);
    if (!close) {
      error(start, "Unterminated string literal.");
      return;
    }
    uint32_t q = static_cast<uint32_t>(static_cast<const char*>(close) - src_.data());
    tok.kind = Tok::kString;
    tok.value = decode_jsx_entities(src_.substr(start + 1, q - start - 1));
    pos_ = q + 1;
    tok.end = pos_;
    return;
  }
  next();
  if (tok.kind == Tok::kIdentifier || is_keyword(tok.kind)) extend_jsx_identifier();
}

void Lexer::extend_jsx_identifier() {
  const uint32_t n = static_cast<uint32_t>(src_.size());
  uint32_t p = tok.end;
  if (p >= n || src_[p] != '-') return;
  while (p < n) {
    unsigned char c = static_cast<unsigned char>(src_[p]);
    if (c == '-' || is_ascii_id_part(c)) {
      ++p;
    } else if (c >= 0x80) {
      uint32_t q = p;
      if (!is_js_id_continue(decode_utf8(src_, q))) break;
      p = q;
    } else {
      break;
    }
  }
  tok.kind = Tok::kIdentifier;
  tok.value = src_.substr(tok.start, p - tok.start);
  pos_ = p;
  tok.end = p;
}

}  // namespace quarn::js
