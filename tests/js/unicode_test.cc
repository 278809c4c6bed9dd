// The generated Unicode property tables (lib/base/unicode_tables.cc) and the identifier rules
// the lexer builds on them.
#include "lib/base/unicode.h"

#include <gtest/gtest.h>

#include <string>

#include "lib/base/arena.h"
#include "lib/js/parser.h"

namespace {

using namespace quarn::base;

struct PropertyCase {
  uint32_t cp;
  bool id_start, id_continue, alphabetic, uppercase, lowercase, white_space, grapheme_extend, numeric;
};

constexpr PropertyCase kProperties[] = {
    // cp       start  cont   alpha  upper  lower  space  gext   num
    {'a',       true,  true,  true,  false, true,  false, false, false},
    {'Z',       true,  true,  true,  true,  false, false, false, false},
    {'7',       false, true,  false, false, false, false, false, true},
    {' ',       false, false, false, false, false, true,  false, false},
    {'_',       false, true,  false, false, false, false, false, false},
    {0x00E9,    true,  true,  true,  false, true,  false, false, false},  // é
    {0x0130,    true,  true,  true,  true,  false, false, false, false},  // İ
    {0x03A3,    true,  true,  true,  true,  false, false, false, false},  // Σ
    {0x0301,    false, true,  false, false, false, false, true,  false},  // combining acute
    {0x00A0,    false, false, false, false, false, true,  false, false},  // no-break space
    {0x3000,    false, false, false, false, false, true,  false, false},  // ideographic space
    {0x0663,    false, true,  false, false, false, false, false, true},   // Arabic-Indic three
    {0x2167,    true,  true,  true,  true,  false, false, false, true},   // Roman numeral eight
    {0x4E2D,    true,  true,  true,  false, false, false, false, false},  // 中
    {0x1F600,   false, false, false, false, false, false, false, false},  // emoji
    {0x200C,    false, false, false, false, false, false, true,  false},  // ZWNJ (JS adds it to ID_Continue)
    {0x200D,    false, false, false, false, false, false, false, false},  // ZWJ
    {0x10FFFF,  false, false, false, false, false, false, false, false},
};

TEST(Unicode, Properties) {
  for (const auto& c : kProperties) {
    EXPECT_EQ(is_id_start(c.cp), c.id_start) << std::hex << c.cp;
    EXPECT_EQ(is_id_continue(c.cp), c.id_continue) << std::hex << c.cp;
    EXPECT_EQ(is_alphabetic(c.cp), c.alphabetic) << std::hex << c.cp;
    EXPECT_EQ(is_uppercase(c.cp), c.uppercase) << std::hex << c.cp;
    EXPECT_EQ(is_lowercase(c.cp), c.lowercase) << std::hex << c.cp;
    EXPECT_EQ(is_white_space(c.cp), c.white_space) << std::hex << c.cp;
    EXPECT_EQ(is_grapheme_extend(c.cp), c.grapheme_extend) << std::hex << c.cp;
    EXPECT_EQ(is_numeric(c.cp), c.numeric) << std::hex << c.cp;
  }
}

TEST(Unicode, CaseMapping) {
  struct Case {
    uint32_t cp, lower, upper;
  };
  constexpr Case cases[] = {
      {'A', 'a', 'A'}, {'z', 'z', 'Z'}, {'1', '1', '1'}, {0x00C9, 0x00E9, 0x00C9},
      {0x0130, 'i', 0x0130},  // İ: the first character of its lowercase form
      {0x03A3, 0x03C3, 0x03A3}, {0x0410, 0x0430, 0x0410}, {0x1E9E, 0x00DF, 0x1E9E}, {0x00DF, 0x00DF, 0x00DF},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_lower(c.cp), c.lower) << std::hex << c.cp;
    EXPECT_EQ(to_upper(c.cp), c.upper) << std::hex << c.cp;
  }
}

TEST(Unicode, IdentifiersInSource) {
  struct Case {
    const char* source;
    bool ok;
  };
  constexpr Case cases[] = {
      {"let café = 1, 中文 = 2, ℮ = 3;", true},
      {"let a\u200Db = 1;", true},   // ZWJ continues an identifier
      {"let \\u0061b = 1, \\u{62}c = 2;", true},
      {"let \\u0030a = 1;", false},  // escape of a digit cannot start a name
      {"let a\u3000= 1;", true},     // ideographic space is whitespace
      {"let 😀 = 1;", false},
      {"x = #y in z", false},        // private name outside a class
  };
  for (const auto& c : cases) {
    Arena arena;
    auto r = quarn::js::parse(arena, c.source, quarn::js::SourceType{});
    EXPECT_EQ(r.ok(), c.ok) << c.source;
  }
}

}  // namespace
