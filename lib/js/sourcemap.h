#pragma once
// Source map version 3: a builder that the printer feeds while it writes, and a decoder for tests
// and tools. Columns are counted in UTF-16 code units on both sides, lines are split at LF, CR,
// CR LF, U+2028 and U+2029 (the ECMAScript line terminators).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::js {

// Line starts of a text, for turning byte offsets into (line, UTF-16 column).
class LineIndex {
 public:
  explicit LineIndex(std::string_view text);

  struct Position {
    uint32_t line = 0;    // 0-based
    uint32_t column = 0;  // 0-based, UTF-16 code units
  };
  // Offsets past the end are clamped. Offsets inside a multi-byte character count the
  // character as started. Fast when called with increasing offsets on the same line.
  Position position(uint32_t offset) {
    // The usual answer: on the line of the last one, before its first non-ASCII byte.
    if (offset >= cached_start_ && offset < cached_end_ && offset <= cached_wide_) {
      cached_offset_ = offset;
      cached_column_ = offset - cached_start_;
      return {cached_line_, cached_column_};
    }
    return position_slow(offset);
  }
  bool ascii() const { return wide_.empty(); }
  bool has_cr() const { return has_cr_; }
  uint32_t line_count() const { return static_cast<uint32_t>(line_starts_.size()); }
  const uint32_t& line_start(uint32_t line) const { return line_starts_[line]; }
  // The first byte of `line` that is not ASCII, or UINT32_MAX: before it a column is a byte
  // distance.
  uint32_t first_wide(uint32_t line) const { return wide_.empty() ? UINT32_MAX : wide_[line]; }

 private:
  std::string_view text_;
  bool has_cr_ = false;
  std::vector<uint32_t> line_starts_;
  // Per line, its first non-ASCII byte (UINT32_MAX for none); empty for an ASCII text.
  std::vector<uint32_t> wide_;
  Position position_slow(uint32_t offset);

  // Cache of the last answer, so that a left-to-right walk costs O(text) in all: its line, the
  // line's extent (the end is one past the text's end on the last line) and first wide byte.
  uint32_t cached_start_ = 0, cached_end_ = 0, cached_wide_ = 0;
  uint32_t cached_line_ = 0;
  uint32_t cached_offset_ = 0;
  uint32_t cached_column_ = 0;
};

// Number of UTF-16 code units that the UTF-8 bytes of `text` decode to. Invalid bytes count as
// one unit each (a decoder replaces them by U+FFFD), stray continuation bytes count as none.
uint32_t utf16_length(std::string_view text);

// A map whose mappings are encoded and whose JSON text is still to be written. The source text
// is referenced where the caller keeps it, everything else is owned: a caller can free the
// tree and the printer's memory, and on a large file other results too, before the JSON text
// (as large as the source) takes its room.
class EncodedSourceMap {
 public:
  EncodedSourceMap() = default;
  // The JSON text; the source text must still be alive. Byte for byte what
  // SourceMapBuilder::to_json writes.
  std::string to_json() const;
  std::string_view mappings() const { return {mappings_.get(), mappings_size_}; }

 private:
  friend class SourceMapBuilder;
  std::string source_path_;
  std::string_view source_text_;
  std::string file_;
  std::vector<std::string> names_;
  std::unique_ptr<char[]> mappings_;
  size_t mappings_size_ = 0;
};

class SourceMapBuilder {
 public:
  // `source_path` is stored as given in `sources`; `source_text` goes into `sourcesContent` and
  // is the text that source offsets refer to. Both must outlive the builder.
  SourceMapBuilder(std::string_view source_path, std::string_view source_text);

  // Maps the end of `generated` (everything printed so far) to byte offset `source_offset` of the
  // source. `generated` must only grow between calls (the printer's buffer). A second mapping at
  // the same generated position replaces the earlier one (the innermost node that starts there
  // wins). `name`, when given, is recorded in `names`. Only the offsets are kept: lines, columns
  // and their encoding are worked out in one pass when the map is asked for.
  void add(std::string_view generated, uint32_t source_offset, std::string_view name = {}) {
    // Inline: the printer calls it at the start of every node.
    uint32_t at = static_cast<uint32_t>(generated.size());
    uint32_t slot = name.empty() ? kNoName : pending_name(name);
    if (record_count_ != 0 && records_[record_count_ - 1].generated == at) {
      records_[record_count_ - 1] = {at, source_offset, slot};
      return;
    }
    if (record_count_ == record_capacity_) grow_records();
    records_[record_count_++] = {at, source_offset, slot};
  }

  // The map as JSON text, for `generated`, the final text that the mappings were added along.
  // `file`, when not empty, is written as the "file" field. The text is ASCII whatever the
  // source holds, so that a host can keep it one byte per character.
  std::string to_json(std::string_view generated, std::string_view file = {});
  // The same map with its JSON text not yet written; the builder is spent afterwards.
  EncodedSourceMap finish(std::string_view generated, std::string_view file = {});
  std::string_view mappings(std::string_view generated) {
    encode(generated);
    return {mappings_.get(), mappings_size_};
  }

 private:
  struct Record {
    uint32_t generated;  // byte offset into the generated text
    uint32_t source;     // byte offset into the source text
    uint32_t name;       // index into pending_names_, or kNoName
  };
  static constexpr uint32_t kNoName = UINT32_MAX;

  void encode(std::string_view generated);
  void grow_records();
  uint32_t pending_name(std::string_view name);
  uint32_t name_index(std::string_view name);

  std::string_view source_path_;
  std::string_view source_text_;
  // A plain array rather than a vector: the printer's calls stay small enough to inline.
  std::unique_ptr<Record[]> records_;
  size_t record_count_ = 0;
  size_t record_capacity_ = 0;
  std::vector<std::string_view> pending_names_;
  bool encoded_ = false;
  // The encoder's own buffer, kept rather than copied: a large file's mappings run to megabytes.
  std::unique_ptr<char[]> mappings_;
  size_t mappings_size_ = 0;
  std::vector<std::string_view> names_;
};

// One decoded segment; source fields are -1 for a segment of one field.
struct Mapping {
  uint32_t generated_line = 0;
  uint32_t generated_column = 0;
  int32_t source = -1;
  int32_t source_line = -1;
  int32_t source_column = -1;
  int32_t name = -1;
};

// Decodes a "mappings" string. Returns nothing on malformed input.
std::optional<std::vector<Mapping>> decode_mappings(std::string_view mappings);

// Appends `text` as a JSON string literal (with quotes) in ASCII: every character beyond ASCII
// is a \u escape (a surrogate pair beyond U+FFFF), and each byte of invalid UTF-8 one U+FFFD.
void append_json_quoted(std::string& out, std::string_view text);

// Reads the string value of a top-level field of a JSON object such as a source map ("mappings",
// "file"), or element `index` of a top-level array field ("sources", "sourcesContent", "names").
// Small and strict; meant for tests and tools, not for arbitrary JSON.
std::optional<std::string> json_string_field(std::string_view json, std::string_view field, int index = -1);

}  // namespace quarn::js
