#include "lib/js/sourcemap.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quarn::js {
namespace {

struct PositionCase {
  std::string_view text;
  uint32_t offset, line, column;
};
constexpr PositionCase kPositions[] = {
    {"abc", 2, 0, 2},
    {"a\nbc", 3, 1, 1},
    {"a\r\nbc", 4, 1, 1},
    {"a\rbc", 3, 1, 1},
    {"a\xE2\x80\xA8" "bc", 5, 1, 1},            // U+2028 ends a line
    {"\xC3\xA9x", 2, 0, 1},                     // é is one unit
    {"\xE2\x82\xAC" "x", 3, 0, 1},              // € is one unit
    {"\xF0\x9D\x92\xB3" "x", 4, 0, 2},          // U+1D4B3 is a surrogate pair
    {"\xF0\x9D\x92\xB3" "\n\xC3\xA9y", 7, 1, 1},
    {"ab", 99, 0, 2},                           // clamped to the end
};

TEST(LineIndex, Positions) {
  for (const auto& c : kPositions) {
    LineIndex index(c.text);
    auto p = index.position(c.offset);
    EXPECT_EQ(p.line, c.line) << c.text;
    EXPECT_EQ(p.column, c.column) << c.text;
  }
}

TEST(LineIndex, EmptyViewWithoutData) {
  // std::string_view{} has a null data pointer, which memchr must not be given.
  LineIndex index{std::string_view()};
  EXPECT_EQ(index.position(0).line, 0u);
  EXPECT_EQ(index.position(5).column, 0u);
  SourceMapBuilder builder("a.js", std::string_view());
  builder.add("x", 0);
  EXPECT_NE(builder.to_json("x").find("\"sourcesContent\":[\"\"]"), std::string::npos) << builder.to_json("x");
}

TEST(LineIndex, CachedAndRandomOrderAgree) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += (i % 7 == 0) ? "\n" : (i % 5 == 0 ? "\xC3\xA9" : "x");
  LineIndex forward(text);
  std::vector<LineIndex::Position> expected;
  for (uint32_t i = 0; i <= text.size(); ++i) expected.push_back(forward.position(i));
  LineIndex jumping(text);
  for (uint32_t k = 0; k <= text.size(); ++k) {
    uint32_t i = (k * 37) % static_cast<uint32_t>(text.size() + 1);
    auto p = jumping.position(i);
    EXPECT_EQ(p.line, expected[i].line) << i;
    EXPECT_EQ(p.column, expected[i].column) << i;
  }
}

// Line breaks and characters that straddle the scanner's block boundaries (every 64 bytes),
// checked at every offset against a plain byte-by-byte count.
TEST(LineIndex, BreaksAcrossBlockBoundaries) {
  struct Piece { size_t at; std::string_view bytes; };
  constexpr Piece kPieces[] = {
      {63, "\r\n"}, {126, "\xE2\x80\xA8"}, {190, "\xC3\xA9"}, {255, "\xF0\x9F\x98\x80"},
      {300, "\xE2\x82\xAC"}, {319, "\r"}, {383, "\xE2\x80\xA9"}, {447, "\n"},
  };
  std::string text(520, 'x');
  for (const Piece& p : kPieces) text.replace(p.at, p.bytes.size(), p.bytes);
  LineIndex index(text);
  uint32_t line = 0, column = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    auto got = index.position(static_cast<uint32_t>(i));
    EXPECT_EQ(got.line, line) << i;
    EXPECT_EQ(got.column, column) << i;
    if (i == text.size()) break;
    unsigned char b = static_cast<unsigned char>(text[i]);
    bool separator = text.compare(i, 3, "\xE2\x80\xA8") == 0 || text.compare(i, 3, "\xE2\x80\xA9") == 0;
    if (b == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++column;  // the LF of a CR LF ends the line
    } else if (b == '\n' || b == '\r') {
      ++line, column = 0;
    } else if (separator) {
      // offsets inside the separator still belong to its line
      EXPECT_EQ(index.position(static_cast<uint32_t>(i + 1)).line, line);
      i += 2;
      ++line, column = 0;
    } else {
      column += ((b & 0xC0) != 0x80) + (b >= 0xF0);
    }
  }
  EXPECT_EQ(line, 5u);
}

TEST(SourceMapBuilder, EncodesKnownMappings) {
  // Generated "a;\n\tb" from source "b\na": known VLQ strings.
  std::string_view source = "b\na";
  SourceMapBuilder map("in.js", source);
  std::string out;
  map.add(out, 2, "a");  // "a" at 0:0 -> 1:0
  out += "a;\n\t";
  map.add(out, 0);  // "b" at 1:1 -> 0:0
  out += "b";
  EXPECT_EQ(map.mappings(out), "AACAA;CADA");
  EXPECT_EQ(map.to_json(out),
            "{\"version\":3,\"sources\":[\"in.js\"],\"sourcesContent\":[\"b\\na\"],\"names\":[\"a\"],"
            "\"mappings\":\"AACAA;CADA\"}");
}

TEST(SourceMapBuilder, EncodedMapWritesTheSameText) {
  // Names and paths are owned by the encoded map: the strings they came from may be gone.
  std::string_view source = "b\n\xC3\xA9" "a";
  std::string out = "x;\n\t\xC3\xA9y";
  auto build = [&](const std::string& path, const std::string& name, const std::string& other) {
    auto map = std::make_unique<SourceMapBuilder>(path, source);
    map->add(std::string_view(out).substr(0, 0), 4, name);
    map->add(std::string_view(out).substr(0, 5), 0);
    map->add(std::string_view(out).substr(0, 7), 2, other);
    return map;
  };
  const std::string path = "in.js", name = "a", other = "b2";
  for (std::string_view file : {std::string_view(), std::string_view("out.js")}) {
    std::string expected = build(path, name, other)->to_json(out, file);
    EncodedSourceMap encoded;
    {
      std::string path_copy = path, name_copy = name, other_copy = other, file_copy(file);
      encoded = build(path_copy, name_copy, other_copy)->finish(out, file_copy);
      for (std::string* s : {&path_copy, &name_copy, &other_copy, &file_copy}) s->assign(32, '?');
    }
    EXPECT_EQ(encoded.to_json(), expected) << file;
    EXPECT_EQ(encoded.to_json(), expected) << "written twice";
    EXPECT_EQ(encoded.mappings(), *json_string_field(expected, "mappings"));
  }
}

TEST(SourceMapBuilder, EmptyLinesAndDuplicatePositions) {
  SourceMapBuilder map("x", "abcdef");
  std::string out = "\n\n";
  map.add(out, 3);
  map.add(out, 4);  // same generated position: replaces the first
  out += "xx";
  map.add(out, 5);
  auto decoded = decode_mappings(map.mappings(out));
  ASSERT_TRUE(decoded);
  ASSERT_EQ(decoded->size(), 2u);
  EXPECT_EQ((*decoded)[0].generated_line, 2u);
  EXPECT_EQ((*decoded)[0].source_column, 4);
  EXPECT_EQ((*decoded)[1].generated_column, 2u);
  EXPECT_EQ((*decoded)[1].source_column, 5);
  EXPECT_EQ(map.mappings(out).substr(0, 2), ";;");
}

TEST(SourceMapBuilder, RoundTripsThroughDecoder) {
  // Non-ASCII on both sides, large jumps backwards and forwards, names.
  std::string source;
  for (int i = 0; i < 500; ++i) source += (i % 11 == 0) ? "\r\n" : (i % 13 == 0 ? "\xF0\x9F\x98\x80" : "q");
  LineIndex source_lines(source);
  SourceMapBuilder map("dir/src.ts", source);
  std::string out;
  struct Expect { uint32_t gl, gc, sl, sc; };
  std::vector<Expect> expected;
  LineIndex::Position gen{0, 0};
  for (uint32_t k = 0; k < 300; ++k) {
    uint32_t offset = (k * 7919) % static_cast<uint32_t>(source.size());
    // Only character starts are meaningful offsets.
    while ((static_cast<unsigned char>(source[offset]) & 0xC0) == 0x80) --offset;
    map.add(out, offset, k % 3 == 0 ? std::string_view("nm") : std::string_view());
    auto s = source_lines.position(offset);
    expected.push_back({gen.line, gen.column, s.line, s.column});
    std::string_view piece = k % 4 == 0 ? "\n" : (k % 4 == 1 ? "\xC3\xA9" : (k % 4 == 2 ? "\xF0\x9F\x98\x80" : "ab"));
    out += piece;
    if (piece == "\n") gen = {gen.line + 1, 0};
    else gen.column += utf16_length(piece);
  }
  auto decoded = decode_mappings(map.mappings(out));
  ASSERT_TRUE(decoded);
  ASSERT_EQ(decoded->size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const Mapping& m = (*decoded)[i];
    EXPECT_EQ(m.generated_line, expected[i].gl) << i;
    EXPECT_EQ(m.generated_column, expected[i].gc) << i;
    EXPECT_EQ(m.source, 0) << i;
    EXPECT_EQ(m.source_line, static_cast<int32_t>(expected[i].sl)) << i;
    EXPECT_EQ(m.source_column, static_cast<int32_t>(expected[i].sc)) << i;
    EXPECT_EQ(m.name, i % 3 == 0 ? 0 : -1) << i;
  }
}

// Every character start mapped on both sides of a text whose breaks and wide characters
// straddle 64-byte blocks: the mappings must give the positions the line table gives.
TEST(SourceMapBuilder, BreaksAcrossBlockBoundaries) {
  struct Piece { size_t at; std::string_view bytes; };
  constexpr Piece kPieces[] = {
      {62, "\xE2\x80\xA8"}, {127, "\r\n"}, {190, "\xC3\xA9"}, {255, "\xF0\x9F\x98\x80"}, {300, "\xE2\x82\xAC"},
      {319, "\r"}, {382, "\xE2\x80\xA9"}, {447, "\n"}, {448, "\xC3\xA9\n"}, {511, "\r\n"},
  };
  std::string text(530, 'x');
  for (const Piece& p : kPieces) text.replace(p.at, p.bytes.size(), p.bytes);
  LineIndex lines(text);
  SourceMapBuilder map("a.js", text);
  std::vector<LineIndex::Position> expected;
  for (uint32_t i = 0; i < text.size(); ++i) {
    bool continuation = (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
    bool lf_of_crlf = i > 0 && text[i] == '\n' && text[i - 1] == '\r';
    if (continuation || lf_of_crlf) continue;
    map.add(std::string_view(text).substr(0, i), i);
    expected.push_back(lines.position(i));
  }
  auto decoded = decode_mappings(map.mappings(text));
  ASSERT_TRUE(decoded);
  ASSERT_EQ(decoded->size(), expected.size());
  for (size_t k = 0; k < expected.size(); ++k) {
    const Mapping& m = (*decoded)[k];
    EXPECT_EQ(m.generated_line, expected[k].line) << k;
    EXPECT_EQ(m.generated_column, expected[k].column) << k;
    EXPECT_EQ(m.source_line, static_cast<int32_t>(expected[k].line)) << k;
    EXPECT_EQ(m.source_column, static_cast<int32_t>(expected[k].column)) << k;
  }
}

TEST(SourceMapDecoder, RejectsMalformed) {
  constexpr std::string_view kBad[] = {"AA", "AAAAAA", "A!AA", "g", "AAAA,D", "D"};
  for (auto bad : kBad) EXPECT_FALSE(decode_mappings(bad)) << bad;
  EXPECT_TRUE(decode_mappings(";;A,AAAA;"));
}

TEST(SourceMapJson, StringsAndFields) {
  struct Case { std::string_view text, json; };
  constexpr Case kCases[] = {
      {"plain", "\"plain\""},
      {"q\"b\\s", "\"q\\\"b\\\\s\""},
      {"\n\r\t\x01", "\"\\n\\r\\t\\u0001\""},
      // Beyond ASCII, every character is escaped: the map is ASCII whatever the source holds.
      {"\xC3\xA9", "\"\\u00e9\""},                                // U+00E9, two bytes
      {"\xD8\xB9\xD8\xB1 \xE4\xB8\xAD", "\"\\u0639\\u0631 \\u4e2d\""},  // Arabic, CJK
      {"\xEF\xBF\xBF", "\"\\uffff\""},                                // last of the BMP
      {"\xF0\x9F\x98\x80", "\"\\ud83d\\ude00\""},                    // U+1F600: a surrogate pair
      {"\xF4\x8F\xBF\xBF", "\"\\udbff\\udfff\""},                    // U+10FFFF
      {"\xE2\x80\xA8", "\"\\u2028\""},
      {"\xE2\x80\xA9", "\"\\u2029\""},
      {"\"\xC3\xA9\\\x01\xF0\x9F\x98\x80\n", "\"\\\"\\u00e9\\\\\\u0001\\ud83d\\ude00\\n\""},
      {"\xFF" "a\xC3", "\"\\ufffda\\ufffd\""},                  // invalid UTF-8: a U+FFFD per byte
      {"\xED\xA0\x80", "\"\\ufffd\\ufffd\\ufffd\""},            // encoded surrogate
      {"\xE2\x82" "a", "\"\\ufffd\\ufffda\""},                   // truncated
      {"\xC0\xAF", "\"\\ufffd\\ufffd\""},                       // overlong
      {"\xF4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},   // above U+10FFFF
  };
  for (const auto& c : kCases) {
    std::string out;
    append_json_quoted(out, c.text);
    EXPECT_EQ(out, c.json) << c.text;
  }
  // Long texts whose escapes outgrow the first guess of the room, early, late or throughout.
  const std::string kLong[] = {
      std::string(40000, '\x01'),
      std::string(30000, 'a') + std::string(30000, '"'),
      std::string(20000, '\n') + std::string(50000, 'b'),
      [] {
        std::string t;
        for (int k = 0; k < 30000; ++k) t += (k % 7 == 0) ? "ab\\\t" : "x\x1f\"";
        return t;
      }(),
  };
  for (const std::string& text : kLong) {
    std::string out = "[";
    append_json_quoted(out, text);
    size_t expected = 3;
    for (unsigned char b : text) {
      bool short_escape = b == '"' || b == '\\' || b == '\n' || b == '\r' || b == '\t' || b == '\b' || b == '\f';
      expected += short_escape ? 2 : b < 0x20 ? 6 : 1;
    }
    EXPECT_EQ(out.size(), expected);
    out += "]";
    EXPECT_EQ(json_string_field("{\"f\":" + out + "}", "f", 0), text);
  }

  // The same escapes inside long texts: at every offset in a 32-byte block, and in runs longer
  // than a block (a line indented by many tabs, a text of control bytes).
  for (const auto& c : kCases) {
    std::string_view inner = c.json.substr(1, c.json.size() - 2);
    for (size_t lead = 0; lead < 34; ++lead) {
      for (size_t times : {1, 7, 40}) {
        std::string text(lead, 'x'), json = "\"" + std::string(lead, 'x');
        for (size_t k = 0; k < times; ++k) {
          text += c.text;
          json += inner;
        }
        text += std::string(lead + 20, 'y');
        json += std::string(lead + 20, 'y') + "\"";
        std::string out = "prefix";
        append_json_quoted(out, text);
        EXPECT_EQ(out, "prefix" + json) << c.text << " lead " << lead << " times " << times;
      }
    }
  }
  std::string_view source = "const \xC3\xA9 = \"x\xF0\x9F\x98\x80\";\n";
  SourceMapBuilder map("C:\\a b\\\xC3\xA9.tsx", source);
  std::string json = map.to_json("", "\xE4\xB8\xAD.js");
  for (char c : json) ASSERT_LT(static_cast<unsigned char>(c), 0x80) << json;
  EXPECT_EQ(json_string_field(json, "sources", 0), "C:\\a b\\\xC3\xA9.tsx");
  EXPECT_EQ(json_string_field(json, "sourcesContent", 0), source);
  EXPECT_EQ(json_string_field(json, "file"), "\xE4\xB8\xAD.js");
  EXPECT_EQ(json_string_field(json, "mappings"), "");
  // A C++ caller may hand over bytes that are not UTF-8: they arrive as U+FFFD, still in ASCII.
  SourceMapBuilder invalid("a\xFF.js", "x\xC3\xFF\n");
  std::string invalid_json = invalid.to_json("x");
  for (char c : invalid_json) ASSERT_LT(static_cast<unsigned char>(c), 0x80) << invalid_json;
  EXPECT_EQ(json_string_field(invalid_json, "sources", 0), "a\xEF\xBF\xBD.js");
  EXPECT_EQ(json_string_field(invalid_json, "sourcesContent", 0), "x\xEF\xBF\xBD\xEF\xBF\xBD\n");
  EXPECT_FALSE(json_string_field(json, "sources", 1));
  EXPECT_FALSE(json_string_field(json, "missing"));
}

}  // namespace
}  // namespace quarn::js
