#include "lib/js/sourcemap.h"

#include <algorithm>
#include <cstring>
#include <memory>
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

// The start of every line after an LF, for a text in which LF is the only line break.
void push_lf_line_starts(std::string_view text, std::vector<uint32_t>& out) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  for (const char* p = begin; p < end;) {
    const void* hit = std::memchr(p, '\n', static_cast<size_t>(end - p));
    if (!hit) break;
    p = static_cast<const char*>(hit) + 1;
    out.push_back(static_cast<uint32_t>(p - begin));
  }
}

}  // namespace

uint32_t utf16_length(std::string_view text) {
  uint32_t units = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t i = 0, n = text.size(); i < n; ++i) {
    unsigned b = p[i];
    units += ((b & 0xC0) != 0x80) + (b >= 0xF0);
  }
  return units;
}

LineIndex::LineIndex(std::string_view text) : text_(text), ascii_(base::is_ascii(text)) {
  line_starts_.push_back(0);
  // An empty view may have no data pointer, which memchr must not see.
  if (text.empty()) return;
  // Most texts end their lines with LF only: find those with memchr.
  if (!std::memchr(text.data(), '\r', text.size()) && !std::memchr(text.data(), 0xE2, text.size())) {
    push_lf_line_starts(text, line_starts_);
    return;
  }
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\n') {
      line_starts_.push_back(static_cast<uint32_t>(i + 1));
    } else if (c == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      line_starts_.push_back(static_cast<uint32_t>(i + 1));
    } else if (is_ls_ps(text, i)) {
      i += 2;
      line_starts_.push_back(static_cast<uint32_t>(i + 1));
    }
  }
}

LineIndex::Position LineIndex::position(uint32_t offset) {
  offset = std::min<uint32_t>(offset, static_cast<uint32_t>(text_.size()));
  uint32_t line = cached_line_;
  bool same_line = offset >= line_starts_[line] && (line + 1 == line_starts_.size() || offset < line_starts_[line + 1]);
  if (ascii_) {
    if (!same_line) {
      // Printing moves forward through the source a line or two at a time.
      uint32_t count = static_cast<uint32_t>(line_starts_.size());
      if (offset >= line_starts_[line] && line + 2 < count && offset < line_starts_[line + 2]) {
        ++line;
      } else {
        auto it = std::upper_bound(line_starts_.begin(), line_starts_.end(), offset);
        line = static_cast<uint32_t>(it - line_starts_.begin()) - 1;
      }
    }
    cached_line_ = line;
    cached_offset_ = offset;
    cached_column_ = offset - line_starts_[line];
    return {line, cached_column_};
  }
  if (same_line && offset >= cached_offset_) {
    cached_column_ += utf16_length(text_.substr(cached_offset_, offset - cached_offset_));
  } else {
    if (!same_line) {
      auto it = std::upper_bound(line_starts_.begin(), line_starts_.end(), offset);
      line = static_cast<uint32_t>(it - line_starts_.begin()) - 1;
    }
    uint32_t start = line_starts_[line];
    cached_column_ = utf16_length(text_.substr(start, offset - start));
  }
  cached_line_ = line;
  cached_offset_ = offset;
  return {line, cached_column_};
}

SourceMapBuilder::SourceMapBuilder(std::string_view source_path, std::string_view source_text)
    : source_path_(source_path), source_text_(source_text) {
  records_.reserve(source_text.size() / 8 + 16);
}

void SourceMapBuilder::add(std::string_view generated, uint32_t source_offset, std::string_view name) {
  uint32_t at = static_cast<uint32_t>(generated.size());
  uint32_t slot = kNoName;
  if (!name.empty()) {
    slot = static_cast<uint32_t>(pending_names_.size());
    pending_names_.push_back(name);
  }
  if (!records_.empty() && records_.back().generated == at) {
    records_.back() = {at, source_offset, slot};
    return;
  }
  records_.push_back({at, source_offset, slot});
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

}  // namespace

void SourceMapBuilder::encode(std::string_view generated) {
  if (encoded_) return;
  encoded_ = true;
  LineIndex source_lines(source_text_);
  // Room for every segment; line separators make room for themselves as they come.
  size_t capacity = records_.size() * kMaxSegmentBytes + 16;
  std::unique_ptr<char[]> buffer(new char[capacity]);
  char* o = buffer.get();
  char* limit = o + capacity;

  const auto* text = reinterpret_cast<const unsigned char*>(generated.data());
  size_t pos = 0;
  uint32_t line = 0, column = 0;
  bool pending_cr = false;  // the scan stopped right after a CR: an LF there is the same break
  // ASCII output without CR, the usual case: only LF ends a line and a column is a byte
  // distance, so the line starts found by memchr give every position.
  std::vector<uint32_t> line_starts;
  bool plain = !generated.empty() && base::is_ascii(generated) && !std::memchr(generated.data(), '\r', generated.size());
  if (plain) {
    line_starts.push_back(0);
    push_lf_line_starts(generated, line_starts);
    line_starts.push_back(UINT32_MAX);  // a sentinel past the last line
  }

  bool have_segment = false;
  uint32_t last_gen_line = 0, last_gen_column = 0;
  int64_t last_src_line = 0, last_src_column = 0, last_name = 0;
  for (size_t index = 0; index < records_.size(); ++index) {
    const Record& r = records_[index];
    size_t target = std::min<size_t>(r.generated, generated.size());
    // The generated position of `target`: LF, CR, CR LF, U+2028 and U+2029 end lines; columns
    // are UTF-16 units (continuation bytes add none, four-byte characters add two).
    if (plain) {
      while (line_starts[line + 1] <= target) ++line;
      column = static_cast<uint32_t>(target - line_starts[line]);
    }
    while (!plain && pos < target) {
      unsigned b = text[pos];
      if (b >= 0x20 && b < 0x80) {
        pending_cr = false;
        ++column;
        ++pos;
        continue;
      }
      if (b == '\n') {
        if (!pending_cr) {
          ++line;
          column = 0;
        }
        pending_cr = false;
        ++pos;
        continue;
      }
      pending_cr = false;
      if (b == '\r') {
        ++line;
        column = 0;
        pending_cr = true;
        ++pos;
        continue;
      }
      if (b == 0xE2) {
        if (pos + 2 >= target) break;  // a character cut by the mapping counts from the next one
        if (is_ls_ps(generated, pos)) {
          ++line;
          column = 0;
          pos += 3;
          continue;
        }
      }
      column += (b & 0xC0) != 0x80;
      column += b >= 0xF0;
      ++pos;
    }

    LineIndex::Position src = source_lines.position(r.source);
    uint32_t breaks = line - (have_segment ? last_gen_line : 0);
    if (!have_segment || breaks != 0) {
      // Room for the breaks and every segment still to come.
      size_t need = breaks + (records_.size() - index) * kMaxSegmentBytes;
      if (static_cast<size_t>(limit - o) < need) {
        size_t used = static_cast<size_t>(o - buffer.get());
        capacity = used + need + capacity / 2;
        std::unique_ptr<char[]> grown(new char[capacity]);
        std::memcpy(grown.get(), buffer.get(), used);
        buffer = std::move(grown);
        o = buffer.get() + used;
        limit = buffer.get() + capacity;
      }
      std::memset(o, ';', breaks);
      o += breaks;
      last_gen_column = 0;
    } else {
      *o++ = ',';
    }
    o = put_vlq(o, static_cast<int64_t>(column) - last_gen_column);
    *o++ = 'A';  // the one source, always index 0
    o = put_vlq(o, static_cast<int64_t>(src.line) - last_src_line);
    o = put_vlq(o, static_cast<int64_t>(src.column) - last_src_column);
    if (r.name != kNoName) {
      int64_t index = name_index(pending_names_[r.name]);
      o = put_vlq(o, index - last_name);
      last_name = index;
    }
    have_segment = true;
    last_gen_line = line;
    last_gen_column = column;
    last_src_line = src.line;
    last_src_column = src.column;
  }
  mappings_.assign(buffer.get(), static_cast<size_t>(o - buffer.get()));
}

namespace {
// Bytes that stand for themselves inside a JSON string.
struct JsonPlainTable {
  bool v[256] = {};
  constexpr JsonPlainTable() {
    for (int c = 0x20; c < 0x80; ++c) v[c] = c != '"' && c != '\\';
  }
  constexpr bool operator[](unsigned char c) const { return v[c]; }
};
constexpr JsonPlainTable kJsonPlain;
}  // namespace

void append_json_quoted(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  size_t i = 0;
  while (i < text.size()) {
    auto b = static_cast<unsigned char>(text[i]);
    if (kJsonPlain[b]) {
      size_t j = i + 1;
#ifdef __SSE2__
      // Sixteen bytes at a time while none is a control byte, non-ASCII, '"' or '\\': as signed
      // bytes, those below 0x20 and the non-ASCII ones are all less than 0x20.
      const __m128i below = _mm_set1_epi8(0x20), quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\');
      while (j + 16 <= text.size()) {
        __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + j));
        __m128i special = _mm_or_si128(_mm_cmplt_epi8(w, below),
                                       _mm_or_si128(_mm_cmpeq_epi8(w, quote), _mm_cmpeq_epi8(w, backslash)));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(special));
        if (mask) {
          j += static_cast<size_t>(__builtin_ctz(mask));
          break;
        }
        j += 16;
      }
#endif
      // Eight bytes at a time while none is a control byte, non-ASCII, '"' or '\\'.
      constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
      while (j + 8 <= text.size()) {
        uint64_t w;
        std::memcpy(&w, text.data() + j, 8);
        uint64_t quote = w ^ (kOnes * '"'), slash = w ^ (kOnes * '\\');
        uint64_t special = (w & kHigh) | ((w - kOnes * 0x20) & ~w & kHigh) | ((quote - kOnes) & ~quote & kHigh) |
                           ((slash - kOnes) & ~slash & kHigh);
        if (special) break;
        j += 8;
      }
      while (j < text.size() && kJsonPlain[static_cast<unsigned char>(text[j])]) ++j;
      out.append(text.substr(i, j - i));
      i = j;
      continue;
    }
    switch (b) {
      case '"': out += "\\\""; ++i; continue;
      case '\\': out += "\\\\"; ++i; continue;
      case '\n': out += "\\n"; ++i; continue;
      case '\r': out += "\\r"; ++i; continue;
      case '\t': out += "\\t"; ++i; continue;
      case '\b': out += "\\b"; ++i; continue;
      case '\f': out += "\\f"; ++i; continue;
      default: break;
    }
    if (b < 0x20) {
      out += "\\u00";
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 15]);
      ++i;
      continue;
    }
    uint32_t cp = 0;
    size_t n = base::decode_utf8(text, i, &cp);
    if (n == 0) {
      out += "\\ufffd";
      ++i;
    } else if (cp == 0x2028 || cp == 0x2029) {
      out += cp == 0x2028 ? "\\u2028" : "\\u2029";
      i += n;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  out.push_back('"');
}

std::string SourceMapBuilder::to_json(std::string_view generated, std::string_view file) {
  encode(generated);
  std::string out;
  out.reserve(mappings_.size() + source_text_.size() + source_path_.size() + 128);
  out += "{\"version\":3,";
  if (!file.empty()) {
    out += "\"file\":";
    append_json_quoted(out, file);
    out += ',';
  }
  out += "\"sources\":[";
  append_json_quoted(out, source_path_);
  out += "],\"sourcesContent\":[";
  append_json_quoted(out, source_text_);
  out += "],\"names\":[";
  for (size_t i = 0; i < names_.size(); ++i) {
    if (i) out += ',';
    append_json_quoted(out, names_[i]);
  }
  out += "],\"mappings\":\"";
  out += mappings_;
  out += "\"}";
  return out;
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
