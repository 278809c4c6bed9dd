#include "lib/js/sourcemap.h"

#include <algorithm>
#include <cstring>

#include "lib/base/utf8.h"

namespace quarn::js {

namespace {

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void append_vlq(std::string& out, int64_t value) {
  uint64_t v = value < 0 ? ((static_cast<uint64_t>(-value)) << 1) | 1 : static_cast<uint64_t>(value) << 1;
  if (v < 32) {  // most deltas are small
    out.push_back(kBase64[v]);
    return;
  }
  do {
    uint32_t digit = v & 31;
    v >>= 5;
    if (v != 0) digit |= 32;
    out.push_back(kBase64[digit]);
  } while (v != 0);
}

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

LineIndex::LineIndex(std::string_view text) : text_(text) {
  line_starts_.push_back(0);
  // An empty view may have no data pointer, which memchr must not see.
  if (text.empty()) return;
  // Most texts end their lines with LF only: find those with memchr.
  if (!std::memchr(text.data(), '\r', text.size()) && !std::memchr(text.data(), 0xE2, text.size())) {
    const char* base = text.data();
    const char* end = base + text.size();
    for (const char* p = base; p < end;) {
      const void* hit = std::memchr(p, '\n', static_cast<size_t>(end - p));
      if (!hit) break;
      p = static_cast<const char*>(hit) + 1;
      line_starts_.push_back(static_cast<uint32_t>(p - base));
    }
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
    : source_path_(source_path), source_text_(source_text), source_lines_(source_text) {
  mappings_.reserve(source_text.size() / 2 + 16);
}

void SourceMapBuilder::advance_generated(std::string_view generated) {
  size_t i = scanned_;
  size_t end = generated.size();
  // Fast path: a piece without CR or E2 (the lead byte of U+2028/9): count LFs, then measure the
  // text after the last one.
  std::string_view piece = generated.substr(i);
  if (piece.size() < 48) {
    // Short pieces (the common case: a token or two between mappings) in one loop.
    bool plain = !pending_cr_;
    uint32_t columns = 0, lines = 0;
    for (size_t k = 0; plain && k < piece.size(); ++k) {
      auto b = static_cast<unsigned char>(piece[k]);
      if (b == '\n') {
        ++lines;
        columns = 0;
      } else if (b == '\r' || b == 0xE2) {
        plain = false;
      } else {
        columns += ((b & 0xC0) != 0x80) + (b >= 0xF0);
      }
    }
    if (plain) {
      if (lines) {
        gen_line_ += lines;
        gen_column_ = columns;
      } else {
        gen_column_ += columns;
      }
      scanned_ = end;
      return;
    }
  } else if (!pending_cr_ && !std::memchr(piece.data(), '\r', piece.size()) &&
             !std::memchr(piece.data(), 0xE2, piece.size())) {
    size_t last = piece.rfind('\n');
    if (last == std::string_view::npos) {
      gen_column_ += utf16_length(piece);
    } else {
      uint32_t lines = 0;
      for (size_t k = 0; k <= last; ++k) lines += piece[k] == '\n';
      gen_line_ += lines;
      gen_column_ = utf16_length(piece.substr(last + 1));
    }
    scanned_ = end;
    return;
  }
  while (i < end) {
    auto b = static_cast<unsigned char>(generated[i]);
    if (b == '\n') {
      if (!pending_cr_) {
        ++gen_line_;
        gen_column_ = 0;
      }
      pending_cr_ = false;
      ++i;
      continue;
    }
    pending_cr_ = false;
    if (b == '\r') {
      ++gen_line_;
      gen_column_ = 0;
      pending_cr_ = true;
      ++i;
      continue;
    }
    if (b == 0xE2) {
      if (i + 2 >= end) break;  // finish the character on the next call
      if (is_ls_ps(generated, i)) {
        ++gen_line_;
        gen_column_ = 0;
        i += 3;
        continue;
      }
    }
    gen_column_ += (b & 0xC0) != 0x80;
    gen_column_ += b >= 0xF0;
    ++i;
  }
  scanned_ = i;
}

uint32_t SourceMapBuilder::name_index(std::string_view name) {
  // Names are few and short in practice; a linear scan of the most recent ones keeps this simple.
  for (size_t i = names_.size(); i-- > 0;) {
    if (names_[i] == name) return static_cast<uint32_t>(i);
  }
  names_.push_back(name);
  return static_cast<uint32_t>(names_.size() - 1);
}

void SourceMapBuilder::add(std::string_view generated, uint32_t source_offset, std::string_view name) {
  if (generated.size() != last_gen_offset_) {
    flush();
    last_gen_offset_ = generated.size();
    advance_generated(generated);
  }
  pending_ = true;
  pending_line_ = gen_line_;
  pending_column_ = gen_column_;
  pending_source_ = source_offset;
  pending_name_ = name;
}

void SourceMapBuilder::flush() {
  if (!pending_) return;
  pending_ = false;
  LineIndex::Position src = source_lines_.position(pending_source_);
  if (!have_segment_ || pending_line_ != last_gen_line_) {
    mappings_.append(pending_line_ - (have_segment_ ? last_gen_line_ : 0), ';');
    last_gen_column_ = 0;
  } else {
    mappings_.push_back(',');
  }
  append_vlq(mappings_, static_cast<int64_t>(pending_column_) - last_gen_column_);
  append_vlq(mappings_, 0);  // the one source
  append_vlq(mappings_, static_cast<int64_t>(src.line) - last_src_line_);
  append_vlq(mappings_, static_cast<int64_t>(src.column) - last_src_column_);
  if (!pending_name_.empty()) {
    int64_t index = name_index(pending_name_);
    append_vlq(mappings_, index - last_name_);
    last_name_ = index;
  }
  have_segment_ = true;
  last_gen_line_ = pending_line_;
  last_gen_column_ = pending_column_;
  last_src_line_ = src.line;
  last_src_column_ = src.column;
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

std::string SourceMapBuilder::to_json(std::string_view file) {
  flush();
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
