#include "src/transform/style_spellings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace quarn::transform {
namespace {

TEST(StyleSpellings, OnlyTextsThatCannotSpellAStyleNameAreSkipped) {
  struct Case { std::string_view source; bool may_hold; };
  constexpr Case kCases[] = {
      {"", false},
      {"const a = 1; export default a;", false},
      {"const re = /\\d+\\s*\\w/; const s = 'a\\tb\\\\';", false},
      {"const s = '\\n\\r\\'\\\"';", false},
      {"trailing \\", false},
      {"Button.quarn = '.a{}';", true},
      {"Button.globalQuarn = '.a{}';", true},
      {"import { Style } from '@quarnjs/client';", true},
      {"// quarn in a comment", true},
      {"Button.q\\u0075arn = x;", true},          // identifier escape
      {"Button.q\\u{75}arn = x;", true},
      {"from '\\x40q\\x75arnjs/client'", true},    // hex escapes in a string
      {"from '@q\\165arnjs/client'", true},       // legacy octal
      {"from '@qu\\arnjs/client'", true},         // identity escape of a letter
      {"from '@qu\\\narnjs/client'", true},       // line continuation
      {"from '@qu\\\r\narnjs/client'", true},
      {"from '@qu\\\xE2\x80\xA8" "arnjs/client'", true},  // U+2028 continuation
      {"\\\\u0075", true},                         // an escaped backslash counts too: errs towards parsing
      {"a long text without the name, longer than one block: \\t\\n", false},
      {"a long text, the name after one block of sixteen: x.quarn", true},
      {"a long text, an escape after one block of sixteen: x.q\\u0075arn", true},
      {"0123456789abcdeuarn", true},                // a name across two blocks
  };
  for (const auto& c : kCases) EXPECT_EQ(may_hold_styles(c.source), c.may_hold) << c.source;
}

// The block-wise search against the rule written plainly, on texts made of the characters that
// matter, at every length around the block size.
TEST(StyleSpellings, AgreesWithThePlainRuleAtEveryPosition) {
  auto plain = [](std::string_view s) {
    if (s.find("uarn") != std::string_view::npos) return true;
    for (size_t i = 0; i + 1 < s.size(); ++i) {
      if (s[i] != '\\') continue;
      unsigned char c = static_cast<unsigned char>(s[i + 1]);
      if (c == 'u' || c == 'x' || c == 'a' || (c >= '0' && c <= '9') || c == '\n' || c == '\r' || c == 0xE2) return true;
    }
    return false;
  };
  constexpr char kAlphabet[] = {'u', 'a', 'r', 'n', '\\', 'x', '7', '\n', 'q', ' ', '\xE2', 't'};
  uint32_t seed = 12345;
  int agreeing = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text(round % 70, ' ');
    for (char& c : text) {
      seed = seed * 1103515245u + 12345u;
      c = kAlphabet[(seed >> 16) % sizeof(kAlphabet)];
    }
    ASSERT_EQ(may_hold_styles(text), plain(text)) << text;
    agreeing += may_hold_styles(text);
  }
  EXPECT_GT(agreeing, 1000);  // both answers occur
  EXPECT_LT(agreeing, 19000);
}

}  // namespace
}  // namespace quarn::transform
