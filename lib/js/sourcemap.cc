#include "lib/js/sourcemap.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "lib/base/utf16.h"
#include "lib/base/utf8.h"

namespace quarn::js {

namespace {

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// U+2028 and U+2029 are E2 80 A8 and E2 80 A9.
bool is_ls_ps(std::string_view text, size_t i) {
  return i + 2 < text.size() && static_cast<unsigned char>(text[i]) == 0xE2 &&
         static_cast<unsigned char>(text[i + 1]) == 0x80 &&
         (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9);
}

using base::append_utf8;

// Bit k of each mask stands for byte k of a 64-byte block.
struct BlockMasks {
  uint64_t lf, cr, high, e2;
};
constexpr size_t kBlock = 64;

inline BlockMasks block_masks(const unsigned char* p) {
#ifdef __SSE2__
  BlockMasks m{0, 0, 0, 0};
  const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r'), e2 = _mm_set1_epi8(static_cast<char>(0xE2));
  for (int k = 0; k < 4; ++k) {
    __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    auto bits = [k](__m128i v) { return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(v))) << (16 * k); };
    m.lf |= bits(_mm_cmpeq_epi8(w, lf));
    m.cr |= bits(_mm_cmpeq_epi8(w, cr));
    m.high |= bits(w);
    m.e2 |= bits(_mm_cmpeq_epi8(w, e2));
  }
  return m;
#else
  BlockMasks m{0, 0, 0, 0};
  for (uint32_t k = 0; k < kBlock; ++k) {
    unsigned b = p[k];
    m.lf |= uint64_t{b == '\n'} << k;
    m.cr |= uint64_t{b == '\r'} << k;
    m.high |= uint64_t{b >= 0x80} << k;
    m.e2 |= uint64_t{b == 0xE2} << k;
  }
  return m;
#endif
}

// The line feeds of a 64-byte block; `special` is not zero when the block holds a CR or a
// non-ASCII byte, which only some blocks do.
inline uint64_t line_feeds(const unsigned char* p, uint64_t* special) {
#ifdef __SSE2__
  uint64_t lf = 0;
  __m128i other = _mm_setzero_si128();
  const __m128i nl = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
  for (int k = 0; k < 4; ++k) {
    __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    lf |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(w, nl)))) << (16 * k);
    other = _mm_or_si128(other, _mm_or_si128(w, _mm_cmpeq_epi8(w, cr)));
  }
  *special = static_cast<uint32_t>(_mm_movemask_epi8(other));  // only whether there is one
  return lf;
#else
  BlockMasks m = block_masks(p);
  *special = m.cr | m.high;
  return m.lf;
#endif
}

// One pass over `text`: the start of every line and, per line, its first non-ASCII byte. Only
// line breaks, CR and, until a line has one, non-ASCII bytes stop the scan; after that only a
// possible U+2028/U+2029 lead does.
void scan_lines(std::string_view text, std::vector<uint32_t>& starts, std::vector<uint32_t>& wide, bool& has_cr) {
  starts.reserve(text.size() / 48 + 2);
  starts.push_back(0);
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  uint32_t line_wide = UINT32_MAX;
  bool any_wide = false, any_cr = false;
  for (size_t i = 0; i < n;) {
    BlockMasks m;
    if (n - i >= kBlock) {
      m = block_masks(p + i);
    } else {
      unsigned char tail[kBlock] = {};  // zero bytes are never events
      std::memcpy(tail, p + i, n - i);
      m = block_masks(tail);
    }
    size_t next = i + kBlock;  // a break or character may run into the next block
    if ((m.cr | m.high) == 0) {
      // The usual block: line feeds only.
      if (any_wide) {
        for (uint64_t lf = m.lf; lf; lf &= lf - 1) {
          wide.push_back(line_wide);
          line_wide = UINT32_MAX;
          starts.push_back(static_cast<uint32_t>(i + static_cast<size_t>(std::countr_zero(lf)) + 1));
        }
      } else {
        for (uint64_t lf = m.lf; lf; lf &= lf - 1)
          starts.push_back(static_cast<uint32_t>(i + static_cast<size_t>(std::countr_zero(lf)) + 1));
      }
      i = next;
      continue;
    }
    any_cr |= m.cr != 0;
    uint64_t events = m.lf | m.cr | (line_wide == UINT32_MAX ? m.high : m.e2);
    while (events) {
      size_t at = i + static_cast<size_t>(std::countr_zero(events));
      unsigned b = p[at];
      size_t resume = at + 1;
      bool ends = true;
      if (b == '\r') {
        if (resume < n && p[resume] == '\n') ++resume;
      } else if (b != '\n') {
        if (line_wide == UINT32_MAX) {
          line_wide = static_cast<uint32_t>(at);
          // The table of first wide bytes starts with the first one: ASCII texts need none.
          if (!any_wide) wide.assign(starts.size() - 1, UINT32_MAX);
          any_wide = true;
        }
        ends = b == 0xE2 && is_ls_ps(text, at);
        if (ends) resume = at + 3;
      }
      if (ends) {
        if (any_wide) wide.push_back(line_wide);
        line_wide = UINT32_MAX;
        starts.push_back(static_cast<uint32_t>(resume));
      }
      if (resume >= i + kBlock) {
        next = resume;
        break;
      }
      events = (m.lf | m.cr | (line_wide == UINT32_MAX ? m.high : m.e2)) & (~uint64_t{0} << (resume - i));
    }
    i = next;
  }
  if (any_wide) wide.push_back(line_wide);
  has_cr = any_cr;
}

}  // namespace

uint32_t utf16_length(std::string_view text) {
  // Continuation bytes (10xxxxxx) add no unit, four-byte leads (11110xxx) add two; eight bytes
  // at a time, counted with the byte's top bits shifted onto bit 7.
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size(), i = 0;
  uint64_t units = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    if (!(w & kHigh)) {
      units += 8;
      continue;
    }
    uint64_t continuation = w & ~(w << 1) & kHigh;
    uint64_t four = w & (w << 1) & (w << 2) & (w << 3) & kHigh;
    // The marks are bit 7 of each byte: summed by a multiply (a population count is a library
    // call without POPCNT).
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    units += 8 - (((continuation >> 7) * kOnes) >> 56) + (((four >> 7) * kOnes) >> 56);
  }
  for (; i < n; ++i) {
    unsigned b = p[i];
    units += ((b & 0xC0) != 0x80) + (b >= 0xF0);
  }
  return static_cast<uint32_t>(units);
}

LineIndex::LineIndex(std::string_view text) : text_(text) { scan_lines(text, line_starts_, wide_, has_cr_); }

LineIndex::Position LineIndex::position_slow(uint32_t offset) {
  offset = std::min<uint32_t>(offset, static_cast<uint32_t>(text_.size()));
  uint32_t line = cached_line_;
  uint32_t count = static_cast<uint32_t>(line_starts_.size());
  bool same_line = offset >= line_starts_[line] && (line + 1 == count || offset < line_starts_[line + 1]);
  if (!same_line) {
    // Printing moves forward through the source a line or two at a time.
    if (offset >= line_starts_[line] && line + 2 < count && offset < line_starts_[line + 2]) {
      ++line;
    } else {
      auto it = std::upper_bound(line_starts_.begin(), line_starts_.end(), offset);
      line = static_cast<uint32_t>(it - line_starts_.begin()) - 1;
    }
  }
  uint32_t start = line_starts_[line];
  uint32_t wide = first_wide(line);
  uint32_t column;
  if (offset <= wide) {
    column = offset - start;
  } else if (same_line && cached_offset_ >= wide && offset >= cached_offset_) {
    column = cached_column_ + utf16_length(text_.substr(cached_offset_, offset - cached_offset_));
  } else {
    column = (wide - start) + utf16_length(text_.substr(wide, offset - wide));
  }
  cached_line_ = line;
  cached_offset_ = offset;
  cached_column_ = column;
  cached_start_ = start;
  cached_end_ = line + 1 < count ? line_starts_[line + 1] : static_cast<uint32_t>(text_.size()) + 1;
  cached_wide_ = wide;
  return {line, column};
}

SourceMapBuilder::SourceMapBuilder(std::string_view source_path, std::string_view source_text)
    : source_path_(source_path), source_text_(source_text) {
  record_capacity_ = source_text.size() / 8 + 16;
  records_.reset(new Record[record_capacity_]);
}

void SourceMapBuilder::grow_records() {
  size_t capacity = record_capacity_ * 2 + 16;
  std::unique_ptr<Record[]> grown(new Record[capacity]);
  if (record_count_ != 0) std::memcpy(grown.get(), records_.get(), record_count_ * sizeof(Record));
  records_ = std::move(grown);
  record_capacity_ = capacity;
}

uint32_t SourceMapBuilder::pending_name(std::string_view name) {
  pending_names_.push_back(name);
  return static_cast<uint32_t>(pending_names_.size() - 1);
}

uint32_t SourceMapBuilder::name_index(std::string_view name) {
  // Names are few and short in practice; a linear scan of the most recent ones keeps this simple.
  for (size_t i = names_.size(); i-- > 0;) {
    if (names_[i] == name) return static_cast<uint32_t>(i);
  }
  names_.push_back(name);
  return static_cast<uint32_t>(names_.size() - 1);
}

namespace {

// Writes the VLQ digits of `value` at `out`; returns the end.
inline char* put_vlq(char* out, int64_t value) {
  uint64_t v = value < 0 ? ((static_cast<uint64_t>(-value)) << 1) | 1 : static_cast<uint64_t>(value) << 1;
  if (v < 32) {  // most deltas are small
    *out++ = kBase64[v];
    return out;
  }
  do {
    uint32_t digit = v & 31;
    v >>= 5;
    if (v != 0) digit |= 32;
    *out++ = kBase64[digit];
  } while (v != 0);
  return out;
}

// A segment of up to five fields takes at most 1 + 4 * 7 + 11 bytes (32-bit deltas need 7
// digits, the name index at most 11 for 64-bit deltas never reached).
constexpr size_t kMaxSegmentBytes = 48;

// Walks a text forward without a table of its lines: at each position asked for, the line that
// holds it (its number and start) and that line's first non-ASCII byte before the position. A
// line break counts once the next line has started at or before the position, that is once its
// last byte (the LF of a CR LF, the third byte of U+2028) stands before it. Positions must not
// go back to an earlier line.
class LineCursor {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;
  static constexpr uint32_t kWidth = kBlock;

  explicit LineCursor(std::string_view text)
      : p_(reinterpret_cast<const unsigned char*>(text.data())), n_(static_cast<uint32_t>(text.size())) {
    load();
  }

  uint32_t line = 0;
  uint32_t start = 0;
  uint32_t wide = kNone;
  bool seen_cr = false;  // a CR stood before some position asked for

  // `target` is at most the text's size.
  void advance(uint32_t target) {
    uint32_t rel = target - base_;
    if (rel < kWidth && plain_) {
      take_line_feeds(m_.lf & ((uint64_t{1} << rel) - 1));
      return;
    }
    advance_slow(target);
  }

 private:
  // In a block of line feeds only, m_.lf keeps those not yet passed.
  void take_line_feeds(uint64_t lf) {
    if (!lf) return;
    start = base_ + kWidth - static_cast<uint32_t>(std::countl_zero(lf));
    wide = kNone;
    m_.lf &= ~lf;
    // Mostly one: counted bit by bit, as a population count is a library call without POPCNT.
    do ++line;
    while (lf &= lf - 1);
  }

  [[gnu::noinline]] void advance_slow(uint32_t target) {
    while (target >= base_) {  // behind the block: on the line already reached
      uint32_t rel = target - base_;
      if (plain_) {
        take_line_feeds(rel < kWidth ? m_.lf & ((uint64_t{1} << rel) - 1) : m_.lf);
      } else if (!take_events(target)) {
        return;
      }
      if (rel < kWidth) return;
      base_ += kWidth;
      load();
    }
  }

  // A block with CR or non-ASCII bytes: its events before `target`, one at a time; pending_
  // keeps the bytes not yet looked at. False when a U+2028 or U+2029 that starts before
  // `target` does not end before it: it waits for a later position.
  bool take_events(uint32_t target) {
    uint32_t rel = target - base_;
    uint64_t before = rel < kWidth ? (uint64_t{1} << rel) - 1 : ~uint64_t{0};
    for (;;) {
      uint64_t events = (m_.lf | m_.cr | (wide == kNone ? m_.high : m_.e2)) & pending_ & before;
      if (!events) return true;
      uint32_t at = base_ + static_cast<uint32_t>(std::countr_zero(events));
      unsigned b = p_[at];
      uint32_t done = at + 1;
      bool breaks = false;
      if (b == '\n') {
        breaks = true;
      } else if (b == '\r') {
        seen_cr = true;
        breaks = at + 1 >= n_ || p_[at + 1] != '\n';  // a CR LF breaks at its LF
      } else {
        if (wide == kNone) wide = at;
        if (b == 0xE2 && at + 2 < n_ && p_[at + 1] == 0x80 && (p_[at + 2] == 0xA8 || p_[at + 2] == 0xA9)) {
          if (at + 2 >= target) return false;
          breaks = true;
          done = at + 3;
        }
      }
      if (breaks) {
        ++line;
        start = done;
        wide = kNone;
      }
      if (done - base_ >= kWidth) {
        skip_to_ = done;
        pending_ = 0;
        return true;
      }
      pending_ &= ~uint64_t{0} << (done - base_);
    }
  }

  void load() {
    if (base_ >= n_) {
      m_ = {0, 0, 0, 0};
      plain_ = true;
      return;
    }
    const unsigned char* block = p_ + base_;
    unsigned char tail[kBlock];
    if (n_ - base_ < kWidth) {
      std::memset(tail, 0, kBlock);  // zero bytes are never events
      std::memcpy(tail, block, n_ - base_);
      block = tail;
    }
    uint64_t special = 0;
    m_.lf = line_feeds(block, &special);
    plain_ = special == 0;
    if (!plain_) {
      m_ = block_masks(block);
      pending_ = skip_to_ > base_ ? ~uint64_t{0} << (skip_to_ - base_) : ~uint64_t{0};
    }
  }

  const unsigned char* p_;
  uint32_t n_;
  uint32_t base_ = 0;  // the current 64-byte block
  BlockMasks m_{0, 0, 0, 0};
  bool plain_ = true;
  uint64_t pending_ = 0;
  uint32_t skip_to_ = 0;  // the end of a U+2028 or U+2029 that ran into the next block
};

}  // namespace

void SourceMapBuilder::encode(std::string_view generated) {
  if (encoded_) return;
  encoded_ = true;
  // Room for every segment and every line break, so that no write checks: a line holds at
  // least one byte of the generated text. The pages beyond what is written are never touched.
  const size_t capacity = record_count_ * kMaxSegmentBytes + generated.size() + 32;
  std::unique_ptr<char[]> buffer(new char[capacity]);
  char* o = buffer.get();

  // The generated position of a record: LF, CR, CR LF, U+2028 and U+2029 end lines; columns
  // are UTF-16 units. Records come in generated order, so the text is walked once.
  const auto* text = reinterpret_cast<const unsigned char*>(generated.data());
  const uint32_t generated_size = static_cast<uint32_t>(generated.size());
  LineCursor gen(generated);
  // On a line with non-ASCII bytes: the units counted up to `counted_to`.
  uint32_t counted_line = UINT32_MAX, counted_to = 0, counted_units = 0;

  // The source side moves forward too, but for a few nodes printed out of source order; those
  // take a line table, made the first time one comes.
  const uint32_t source_size = static_cast<uint32_t>(source_text_.size());
  LineCursor src(source_text_);
  std::optional<LineIndex> source_lines;
  uint32_t src_counted_line = UINT32_MAX, src_counted_to = 0, src_counted_units = 0;

  bool have_segment = false;
  uint32_t last_gen_line = 0, last_gen_column = 0;
  int64_t last_src_line = 0, last_src_column = 0, last_name = 0;
  // Locals: the writes through `o` could alias any member.
  const Record* records = records_.get();
  const size_t record_count = record_count_;
  for (size_t index = 0; index < record_count; ++index) {
    const Record& r = records[index];
    uint32_t target = std::min(r.generated, generated_size);
    gen.advance(target);
    const uint32_t line = gen.line;
    const uint32_t start = gen.start;
    const uint32_t wide = gen.wide;
    uint32_t column;
    uint32_t record_line = line;
    if (target <= wide) {
      column = target - start;
    } else {
      if (counted_line != line || counted_to < wide || counted_to > target) {
        counted_line = line;
        counted_to = wide;
        counted_units = wide - start;
      }
      // A character cut by the mapping counts from the next one.
      uint32_t stop = target;
      if (target - counted_to >= 2 && text[target - 2] == 0xE2) {
        stop = target - 2;
      } else if (target - counted_to >= 1 && text[target - 1] == 0xE2) {
        stop = target - 1;
      }
      column = counted_units + utf16_length(generated.substr(counted_to, stop - counted_to));
      counted_to = stop;
      counted_units = column;
    }
    // The LF of a CR LF: the CR has already ended the line.
    if (gen.seen_cr && target > 0 && target < generated_size && text[target] == '\n' && text[target - 1] == '\r') {
      record_line = line + 1;
      column = 0;
    }

    uint32_t source = std::min(r.source, source_size);
    uint32_t src_line, src_column;
    if (source >= src.start) {
      src.advance(source);
      src_line = src.line;
      if (source <= src.wide) {
        src_column = source - src.start;
      } else {
        if (src_counted_line != src_line || src_counted_to < src.wide || src_counted_to > source) {
          src_counted_line = src_line;
          src_counted_to = src.wide;
          src_counted_units = src.wide - src.start;
        }
        src_column = src_counted_units + utf16_length(source_text_.substr(src_counted_to, source - src_counted_to));
        src_counted_to = source;
        src_counted_units = src_column;
      }
    } else {
      if (!source_lines) source_lines.emplace(source_text_);
      LineIndex::Position p = source_lines->position(source);
      src_line = p.line;
      src_column = p.column;
    }

    // Lines only grow along the records; the guard keeps a broken order from writing wild.
    uint32_t breaks = record_line > last_gen_line ? record_line - last_gen_line : 0;
    if (!have_segment || breaks != 0) {
      if (breaks <= 8) {
        std::memcpy(o, ";;;;;;;;", 8);  // the room of the segments covers the bytes past `breaks`
      } else {
        std::memset(o, ';', breaks);
      }
      o += breaks;
      last_gen_column = 0;
    } else {
      *o++ = ',';
    }
    int64_t d_column = static_cast<int64_t>(column) - last_gen_column;
    int64_t d_line = static_cast<int64_t>(src_line) - last_src_line;
    int64_t d_src_column = static_cast<int64_t>(src_column) - last_src_column;
    // Most segments: four one-digit fields.
    auto zigzag = [](int64_t v) { return v < 0 ? (static_cast<uint64_t>(-v) << 1) | 1 : static_cast<uint64_t>(v) << 1; };
    uint64_t z_column = zigzag(d_column), z_line = zigzag(d_line), z_src_column = zigzag(d_src_column);
    if ((z_column | z_line | z_src_column) < 32) {
      o[0] = kBase64[z_column];
      o[1] = 'A';  // the one source, always index 0
      o[2] = kBase64[z_line];
      o[3] = kBase64[z_src_column];
      o += 4;
    } else {
      o = put_vlq(o, d_column);
      *o++ = 'A';
      o = put_vlq(o, d_line);
      o = put_vlq(o, d_src_column);
    }
    if (r.name != kNoName) {
      int64_t index = name_index(pending_names_[r.name]);
      o = put_vlq(o, index - last_name);
      last_name = index;
    }
    have_segment = true;
    last_gen_line = record_line;
    last_gen_column = column;
    last_src_line = src_line;
    last_src_column = src_column;
  }
  mappings_size_ = static_cast<size_t>(o - buffer.get());
  mappings_ = std::move(buffer);
  // Many records (megabytes on a large file) are given back before the JSON text is made. Not
  // a few: freeing the block the allocator mapped for them raises its threshold for mapping,
  // and what the call asks for next then costs more than the records did.
  if (record_capacity_ * sizeof(Record) >= (size_t(4) << 20)) {
    records_.reset();
    record_count_ = record_capacity_ = 0;
    std::vector<std::string_view>().swap(pending_names_);
  }
}

namespace {

// Per byte inside a JSON string: 0 stands for itself, 1 is non-ASCII (a character to decode
// and escape), 'u' takes \u00XX, any other value is the letter of a two-byte escape.
struct JsonEscapeTable {
  char v[256] = {};
  constexpr JsonEscapeTable() {
    for (int c = 0; c < 0x20; ++c) v[c] = 'u';
    for (int c = 0x80; c < 0x100; ++c) v[c] = 1;
    v[static_cast<unsigned char>('"')] = '"';
    v[static_cast<unsigned char>('\\')] = '\\';
    v[static_cast<unsigned char>('\n')] = 'n';
    v[static_cast<unsigned char>('\r')] = 'r';
    v[static_cast<unsigned char>('\t')] = 't';
    v[static_cast<unsigned char>('\b')] = 'b';
    v[static_cast<unsigned char>('\f')] = 'f';
  }
};
constexpr JsonEscapeTable kJsonEscape;
constexpr char kHex[] = "0123456789abcdef";

// \uXXXX for one UTF-16 unit.
inline void put_unit_escape(char* o, uint32_t unit) {
  const char escape[] = {'\\', 'u', kHex[(unit >> 12) & 15], kHex[(unit >> 8) & 15], kHex[(unit >> 4) & 15],
                         kHex[unit & 15]};
  std::memcpy(o, escape, 6);
}

// The escape of each ASCII byte that needs one, padded to eight bytes for a fixed-size copy.
struct AsciiEscape {
  char text[7];
  uint8_t size;
};
struct AsciiEscapeTable {
  AsciiEscape v[128] = {};
  constexpr AsciiEscapeTable() {
    for (int c = 0; c < 128; ++c) {
      char e = kJsonEscape.v[c];
      AsciiEscape& x = v[c];
      if (e == 'u') {
        const char u[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
        for (int k = 0; k < 6; ++k) x.text[k] = u[k];
        x.size = 6;
      } else if (e != 0) {
        x.text[0] = '\\';
        x.text[1] = e;
        x.size = 2;
      } else {
        x.text[0] = static_cast<char>(c);
        x.size = 1;
      }
    }
  }
};
constexpr AsciiEscapeTable kAsciiEscape;

// Writes the \u escape of the character beyond ASCII at text[i] (a U+FFFD for a byte that is
// not part of well-formed UTF-8) at o; returns the bytes read, and adds the bytes written to o.
inline size_t put_wide_escape(std::string_view text, size_t i, char* base, size_t& o) {
  // Every character beyond ASCII as \u escapes, so that the text is ASCII: the host then
  // holds it one byte per character. A byte that is not part of well-formed UTF-8 stands
  // for U+FFFD, as a host decoding the text would show it.
  uint32_t cp = 0;
  size_t bytes = base::decode_utf8(text, i, &cp);
  if (bytes == 0) {
    cp = 0xFFFD;
    bytes = 1;
  }
  if (cp < 0x10000) {
    put_unit_escape(base + o, cp);
    o += 6;
  } else {
    put_unit_escape(base + o, 0xD800 | ((cp - 0x10000) >> 10));
    put_unit_escape(base + o + 6, 0xDC00 | ((cp - 0x10000) & 0x3FF));
    o += 12;
  }
  return bytes;
}

#ifdef __SSE2__
// Bit k: byte k of the 16 at p needs escaping (a control byte, a quote, a backslash, non-ASCII).
inline uint32_t json_special16(const unsigned char* p) {
  // As signed bytes, control bytes and non-ASCII ones are all less than 0x20.
  __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i special = _mm_or_si128(_mm_cmplt_epi8(w, _mm_set1_epi8(0x20)),
                                 _mm_or_si128(_mm_cmpeq_epi8(w, _mm_set1_epi8('"')),
                                              _mm_cmpeq_epi8(w, _mm_set1_epi8('\\'))));
  return static_cast<uint32_t>(_mm_movemask_epi8(special));
}
#else
inline uint32_t json_special16(const unsigned char* p) {
  uint32_t mask = 0;
  for (size_t k = 0; k < 16; ++k) mask |= uint32_t{kJsonEscape.v[p[k]] != 0} << k;
  return mask;
}
#endif

}  // namespace

void append_json_quoted(std::string& out, std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  // Written in place through a pointer: room for the text, its quotes and some escapes, made
  // larger when escapes need it; cut to the written size at the end.
  // Room for one block of 32 bytes that are all escapes of six bytes, a character beyond
  // U+FFFF that starts in it (12 bytes), and the fixed-size copies that run past the end.
  constexpr size_t kBlockRoom = 32 * 6 + 12 + 40;
  size_t o = out.size();
  out.resize(o + n + n / 8 + kBlockRoom + 2);
  char* base = out.data();
  base[o++] = '"';
  const size_t begin = o;
  size_t i = 0;
  while (i < n) {
    if (out.size() - o < kBlockRoom) {
      // Room for the rest at the rate of escapes so far and an eighth more, not twice the
      // whole: a large source's map would take its full size again for a few escapes more.
      double rate = static_cast<double>(o - begin) / static_cast<double>(i ? i : 1);
      size_t rest = n - i;
      size_t room = static_cast<size_t>(static_cast<double>(rest) * rate) + rest / 8 + 2 * kBlockRoom + 2;
      out.resize(std::max(o + room, out.size() + out.size() / 16 + kBlockRoom));
      base = out.data();
    }
    if (n - i >= 64) {
      // A block of 32 bytes, with every escape in it found by one scan: between escapes the
      // plain bytes go over in copies of a fixed 32 bytes (the text has 64 from the block's
      // start), and an ASCII escape is one copy from a table, so the loop takes no branch per
      // kind of escape.
      const size_t block = i;
      uint32_t special = json_special16(p + block) | (json_special16(p + block + 16) << 16);
      if (!special) {
        std::memcpy(base + o, p + block, 32);
        o += 32;
        i += 32;
        continue;
      }
      do {
        size_t at = block + static_cast<size_t>(std::countr_zero(special));
        std::memcpy(base + o, p + i, 32);
        o += at - i;
        unsigned b = p[at];
        if (b < 0x80) {
          std::memcpy(base + o, &kAsciiEscape.v[b], 8);
          o += kAsciiEscape.v[b].size;
          i = at + 1;
          special &= special - 1;
        } else {
          i = at + put_wide_escape(text, at, base, o);
          size_t done = i - block;  // past a character's last byte, which may be in the next block
          special = done >= 32 ? 0 : special & (~uint32_t{0} << done);
        }
      } while (special);
      if (i < block + 32) {
        std::memcpy(base + o, p + i, 32);
        o += block + 32 - i;
        i = block + 32;
      }
      continue;
    }
    // The last bytes: blocks of 16 while there are, then one at a time.
    if (n - i >= 16) {
      uint32_t special = json_special16(p + i);
      std::memcpy(base + o, p + i, 16);  // plain bytes as they are; an escape overwrites
      if (!special) {
        o += 16;
        i += 16;
        continue;
      }
      size_t k = static_cast<size_t>(std::countr_zero(special));
      o += k;
      i += k;
    }
    unsigned b = p[i];
    if (b < 0x80) {
      std::memcpy(base + o, &kAsciiEscape.v[b], 8);
      o += kAsciiEscape.v[b].size;
      ++i;
    } else {
      i += put_wide_escape(text, i, base, o);
    }
  }
  base[o++] = '"';
  out.resize(o);
}

namespace {

template <typename Names>
std::string map_json(std::string_view source_path, std::string_view source_text, std::string_view file,
                     const Names& names, std::string_view mappings) {
  std::string out;
  // Room for the escaped source as append_json_quoted makes it, and what follows.
  out.reserve(mappings.size() + source_text.size() + source_text.size() / 8 + source_path.size() * 6 + 512);
  out += "{\"version\":3,";
  if (!file.empty()) {
    out += "\"file\":";
    append_json_quoted(out, file);
    out += ',';
  }
  out += "\"sources\":[";
  append_json_quoted(out, source_path);
  out += "],\"sourcesContent\":[";
  append_json_quoted(out, source_text);
  out += "],\"names\":[";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) out += ',';
    append_json_quoted(out, names[i]);
  }
  out += "],\"mappings\":\"";
  out.append(mappings);
  out += "\"}";
  return out;
}

}  // namespace

std::string SourceMapBuilder::to_json(std::string_view generated, std::string_view file) {
  encode(generated);
  return map_json(source_path_, source_text_, file, names_, {mappings_.get(), mappings_size_});
}

EncodedSourceMap SourceMapBuilder::finish(std::string_view generated, std::string_view file) {
  encode(generated);
  EncodedSourceMap map;
  map.source_path_ = std::string(source_path_);
  map.source_text_ = source_text_;
  map.file_ = std::string(file);
  // Names may point into memory that dies before the JSON text is written.
  map.names_.reserve(names_.size());
  for (std::string_view name : names_) map.names_.emplace_back(name);
  map.mappings_ = std::move(mappings_);
  map.mappings_size_ = mappings_size_;
  mappings_size_ = 0;
  return map;
}

std::string EncodedSourceMap::to_json() const {
  return map_json(source_path_, source_text_, file_, names_, mappings());
}

std::optional<std::vector<Mapping>> decode_mappings(std::string_view mappings) {
  std::vector<Mapping> result;
  uint32_t line = 0;
  int64_t column = 0, source = 0, source_line = 0, source_column = 0, name = 0;
  size_t i = 0;
  while (i < mappings.size()) {
    char c = mappings[i];
    if (c == ';') {
      ++line;
      column = 0;
      ++i;
      continue;
    }
    if (c == ',') {
      ++i;
      continue;
    }
    int64_t fields[5];
    int count = 0;
    while (i < mappings.size() && mappings[i] != ',' && mappings[i] != ';') {
      if (count == 5) return std::nullopt;
      uint64_t value = 0;
      int shift = 0;
      while (true) {
        if (i >= mappings.size() || shift > 60) return std::nullopt;
        int digit = base64_value(mappings[i++]);
        if (digit < 0) return std::nullopt;
        value |= static_cast<uint64_t>(digit & 31) << shift;
        shift += 5;
        if ((digit & 32) == 0) break;
      }
      int64_t magnitude = static_cast<int64_t>(value >> 1);
      fields[count++] = (value & 1) ? -magnitude : magnitude;
    }
    if (count != 1 && count != 4 && count != 5) return std::nullopt;
    Mapping m;
    m.generated_line = line;
    column += fields[0];
    if (column < 0) return std::nullopt;
    m.generated_column = static_cast<uint32_t>(column);
    if (count >= 4) {
      source += fields[1];
      source_line += fields[2];
      source_column += fields[3];
      if (source < 0 || source_line < 0 || source_column < 0) return std::nullopt;
      m.source = static_cast<int32_t>(source);
      m.source_line = static_cast<int32_t>(source_line);
      m.source_column = static_cast<int32_t>(source_column);
    }
    if (count == 5) {
      name += fields[4];
      if (name < 0) return std::nullopt;
      m.name = static_cast<int32_t>(name);
    }
    result.push_back(m);
  }
  return result;
}

namespace {

// A minimal JSON reader over the top level of an object.
struct JsonReader {
  std::string_view s;
  size_t i = 0;

  void skip_space() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\n' || s[i] == '\r' || s[i] == '\t')) ++i;
  }
  bool eat(char c) {
    skip_space();
    if (i < s.size() && s[i] == c) {
      ++i;
      return true;
    }
    return false;
  }
  bool hex4(uint32_t* out) {
    if (i + 4 > s.size()) return false;
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      char c = s[i++];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= c - '0';
      else if (c >= 'a' && c <= 'f') v |= c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') v |= c - 'A' + 10;
      else return false;
    }
    *out = v;
    return true;
  }
  bool string(std::string* out) {
    skip_space();
    if (i >= s.size() || s[i] != '"') return false;
    ++i;
    while (i < s.size()) {
      char c = s[i++];
      if (c == '"') return true;
      if (c != '\\') {
        if (out) out->push_back(c);
        continue;
      }
      if (i >= s.size()) return false;
      char e = s[i++];
      uint32_t cp = 0;
      switch (e) {
        case '"': cp = '"'; break;
        case '\\': cp = '\\'; break;
        case '/': cp = '/'; break;
        case 'b': cp = '\b'; break;
        case 'f': cp = '\f'; break;
        case 'n': cp = '\n'; break;
        case 'r': cp = '\r'; break;
        case 't': cp = '\t'; break;
        case 'u': {
          if (!hex4(&cp)) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i] == '\\' && s[i + 1] == 'u') {
            size_t save = i;
            i += 2;
            uint32_t low = 0;
            if (hex4(&low) && low >= 0xDC00 && low <= 0xDFFF) {
              cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            } else {
              i = save;
            }
          }
          if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
          break;
        }
        default: return false;
      }
      if (out) append_utf8(*out, cp);
    }
    return false;
  }
  // Skips any value, with a depth limit.
  bool skip_value(int depth = 0) {
    if (depth > 64) return false;
    skip_space();
    if (i >= s.size()) return false;
    char c = s[i];
    if (c == '"') return string(nullptr);
    if (c == '[' || c == '{') {
      char close = c == '[' ? ']' : '}';
      ++i;
      if (eat(close)) return true;
      while (true) {
        if (c == '{') {
          if (!string(nullptr) || !eat(':')) return false;
        }
        if (!skip_value(depth + 1)) return false;
        if (eat(close)) return true;
        if (!eat(',')) return false;
      }
    }
    size_t start = i;
    while (i < s.size() && s[i] != ',' && s[i] != '}' && s[i] != ']' && s[i] != ' ' && s[i] != '\n') ++i;
    return i > start;
  }
};

}  // namespace

std::optional<std::string> json_string_field(std::string_view json, std::string_view field, int index) {
  JsonReader r{json};
  if (!r.eat('{')) return std::nullopt;
  if (r.eat('}')) return std::nullopt;
  while (true) {
    std::string key;
    if (!r.string(&key) || !r.eat(':')) return std::nullopt;
    if (key == field) {
      if (index < 0) {
        std::string value;
        if (!r.string(&value)) return std::nullopt;
        return value;
      }
      if (!r.eat('[')) return std::nullopt;
      for (int k = 0; k < index; ++k) {
        if (!r.skip_value() || !r.eat(',')) return std::nullopt;
      }
      std::string value;
      if (!r.string(&value)) return std::nullopt;
      return value;
    }
    if (!r.skip_value()) return std::nullopt;
    if (r.eat('}')) return std::nullopt;
    if (!r.eat(',')) return std::nullopt;
  }
}

}  // namespace quarn::js
