#include "src/transform/style_spellings.h"

#include <gtest/gtest.h>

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
      {"\\\\u0075", false},                        // an escaped backslash, then plain text
  };
  for (const auto& c : kCases) EXPECT_EQ(may_hold_styles(c.source), c.may_hold) << c.source;
}

}  // namespace
}  // namespace quarn::transform
