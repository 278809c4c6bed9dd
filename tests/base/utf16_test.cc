#include "lib/base/utf16.h"

#include <gtest/gtest.h>

#include <string>

namespace quarn::base {
namespace {

TEST(Utf16, AsciiTest) {
  struct Case { std::string_view text; bool ascii; };
  const std::string long_ascii(100, 'a');
  std::string long_with_high = long_ascii;
  long_with_high[77] = '\xC3';
  const Case kCases[] = {
      {"", true}, {"abc", true}, {long_ascii, true}, {"\x7F", true},
      {"\x80", false}, {"abcdefgh\xE2\x80\xA8", false}, {long_with_high, false},
  };
  for (const auto& c : kCases) EXPECT_EQ(is_ascii(c.text), c.ascii) << c.text;
}

TEST(Utf16, WellFormedTextConverts) {
  struct Case { std::string_view text; std::u16string expected; };
  const Case kCases[] = {
      {"", u""},
      {"plain ascii, longer than eight", u"plain ascii, longer than eight"},
      {"caf\xC3\xA9", u"caf\u00E9"},
      {"\xE2\x82\xAC 10 and more ascii after it", u"\u20AC 10 and more ascii after it"},
      {"\xF0\x9F\x98\x80!", u"\U0001F600!"},
      {"\xEF\xBF\xBD", u"\uFFFD"},
      {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
  };
  for (const auto& c : kCases) {
    std::u16string out(c.text.size(), u'\0');
    size_t n = utf8_to_utf16(c.text, out.data());
    ASSERT_NE(n, SIZE_MAX) << c.text;
    out.resize(n);
    EXPECT_EQ(out, c.expected) << c.text;
  }
}

TEST(Utf16, MalformedTextIsRefused) {
  constexpr std::string_view kCases[] = {
      "\x80", "a\xC3", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80",
      "\xE2\x82", "\xF0\x9F\x98", "\xC3\x28",
  };
  for (std::string_view text : kCases) {
    std::u16string out(text.size() + 1, u'\0');
    EXPECT_EQ(utf8_to_utf16(text, out.data()), SIZE_MAX) << text;
  }
}

}  // namespace
}  // namespace quarn::base
