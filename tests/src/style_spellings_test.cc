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
      {"'\\\\u0075'", false},                       // an escaped backslash, then plain text
      {"'\\\\\\u0075'", true},                      // an escaped backslash, then an escape
      {"'not\\\\allowed'", false},
      {"const re = /[\\u00a0\\u2000-\\u200b]/; const s = '\\x41\\101\\u{41}\\0\\8';", false},  // no letter of the name
      {"x.q\\u{00000075}arn", true},
      {"x.q\\u{110075}arn", false},               // out of range: a syntax error
      {"from '@q\\x75", true},
      {"from '@qu\\141rn'", true},                 // octal a
      {"from '@qua\\162n'", true},                 // octal r
      {"from '@quar\\156'", true},                 // octal n
      {"'\\1655'", true},                         // three octal digits at most: \165 then 5
      {"'\\u007'", false},                        // too few digits: a syntax error
      {"a long text without the name, longer than one block: \\t\\n", false},
      {"a long text, the name after one block of sixteen: x.quarn", true},
      {"a long text, an escape after one block of sixteen: x.q\\u0075arn", true},
      {"0123456789abcdeuarn", true},                // a name across two blocks
      {"0123456789abcdef0123456789abcdeuarn", true},  // across two blocks of thirty-two
  };
  for (const auto& c : kCases) EXPECT_EQ(may_hold_styles(c.source), c.may_hold) << c.source;
}

// The block-wise search against the rule written plainly, on texts made of the characters that
// matter, at every length around the block size.
TEST(StyleSpellings, AgreesWithThePlainRuleAtEveryPosition) {
  // The rule written plainly: the name itself, or a backslash whose escape decodes to a letter
  // of "uarn" (or is `a`, a line continuation, or the lead byte of U+2028/9).
  auto plain = [](std::string_view s) {
    if (s.find("uarn") != std::string_view::npos) return true;
    auto letter = [](unsigned long v) { return v == 'u' || v == 'a' || v == 'r' || v == 'n'; };
    auto all_hex = [](std::string_view d) {
      return !d.empty() && d.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
    };
    for (size_t i = 0; i + 1 < s.size(); ++i) {
      if (s[i] != '\\') continue;
      if (s[i + 1] == '\\') {
        ++i;  // a pair: an escaped backslash
        continue;
      }
      char c = s[i + 1];
      if (c == 'a' || c == '\n' || c == '\r' || c == '\xE2') return true;
      if (c == 'u' && i + 2 < s.size() && s[i + 2] == '{') {
        size_t close = s.find('}', i + 3);
        if (close == std::string_view::npos) continue;
        std::string_view d = s.substr(i + 3, close - i - 3);
        if (!all_hex(d)) continue;
        while (d.size() > 1 && d[0] == '0') d.remove_prefix(1);
        if (d.size() <= 6 && letter(std::stoul(std::string(d), nullptr, 16))) return true;
      } else if (c == 'u' || c == 'x') {
        std::string_view d = s.substr(i + 2, c == 'u' ? 4 : 2);
        if (d.size() == (c == 'u' ? 4u : 2u) && all_hex(d) && letter(std::stoul(std::string(d), nullptr, 16))) return true;
      } else if (c >= '0' && c <= '7') {
        size_t n = 1, most = c <= '3' ? 3 : 2;
        while (n < most && i + 1 + n < s.size() && s[i + 1 + n] >= '0' && s[i + 1 + n] <= '7') ++n;
        if (letter(std::stoul(std::string(s.substr(i + 1, n)), nullptr, 8))) return true;
      }
    }
    return false;
  };
  constexpr char kAlphabet[] = {'u', 'a', 'r', 'n', '\\', 'x', '7', '6', '1', '5', '0', '{', '}', '\n', 'q', '\xE2'};
  // Every third text without backslashes: blocks that hold neither a backslash nor the name
  // take the quickest path.
  constexpr char kLetters[] = {'u', 'a', 'r', 'n', 'x'};
  uint32_t seed = 12345;
  int agreeing = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text(round % 110, ' ');
    for (char& c : text) {
      seed = seed * 1103515245u + 12345u;
      c = round % 3 == 0 ? kLetters[(seed >> 16) % sizeof(kLetters)] : kAlphabet[(seed >> 16) % sizeof(kAlphabet)];
    }
    ASSERT_EQ(may_hold_styles(text), plain(text)) << text;
    agreeing += may_hold_styles(text);
  }
  EXPECT_GT(agreeing, 1000);  // both answers occur
  EXPECT_LT(agreeing, 19000);
}

}  // namespace
}  // namespace quarn::transform
