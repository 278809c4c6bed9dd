/*
 * Checks is_ascii and the conversions between UTF-8 and UTF-16 with tables of edge cases. The two
 * directions treat bad input differently: utf8_to_utf16 refuses the whole text with SIZE_MAX,
 * while utf16_to_utf8 writes U+FFFD for a lone surrogate and goes on. Both fill a buffer that the
 * caller has sized and return the length used.
 */
#include "lib/base/utf16.h"

#include <gtest/gtest.h>

#include <string>

namespace quarn::base {
namespace {

TEST(Utf16, AsciiTest) {
  struct Case { std::string_view text; bool ascii; };
  const std::string long_ascii(100, 'a');
  std::string long_with_high = long_ascii;
  // The one high byte sits at index 77 of 100, so looking at just the start or the end would miss
  // it.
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
      {"seventeen bytes, \xC3\xA9 inside the second block of sixteen",
       u"seventeen bytes, \u00E9 inside the second block of sixteen"},
      {"\xE2\x82\xAC 10 and more ascii after it", u"\u20AC 10 and more ascii after it"},
      {"\xF0\x9F\x98\x80!", u"\U0001F600!"},
      {"\xEF\xBF\xBD", u"\uFFFD"},
      {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
  };
  for (const auto& c : kCases) {
    // One unit per byte is enough: even a four-byte sequence becomes just two units.
    std::u16string out(c.text.size(), u'\0');
    size_t n = utf8_to_utf16(c.text, out.data());
    // Must stop here on failure, since resizing to SIZE_MAX would throw.
    ASSERT_NE(n, SIZE_MAX) << c.text;
    out.resize(n);
    EXPECT_EQ(out, c.expected) << c.text;
  }
}

TEST(Utf16, ToUtf8) {
  struct Case { std::u16string text; std::string_view expected; };
  const Case kCases[] = {
      {u"", ""},
      {u"plain ascii, longer than eight", "plain ascii, longer than eight"},
      {u"caf\u00E9 and a few more", "caf\xC3\xA9 and a few more"},
      {u"thirty-three units of plain text \u00E9, then a tail after it",
       "thirty-three units of plain text \xC3\xA9, then a tail after it"},
      {u"\u07FF\u0800\uFFFF", "\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
      {u"abc\U0001F600!", "abc\xF0\x9F\x98\x80!"},
      {u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
      // Lone surrogates: a high one at the end or before anything but a low one, a low one alone.
      {std::u16string(u"ab\xD800"), "ab\xEF\xBF\xBD"},
      {std::u16string(u"\xD800x\xDC00y"), "\xEF\xBF\xBDx\xEF\xBF\xBDy"},
      {std::u16string(u"\xDBFF\xDBFF\xDC00"), "\xEF\xBF\xBD\xF4\x8F\xB0\x80"},
      {std::u16string(u"\xDC00\xD800"), "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : kCases) {
    // A single unit needs at most three bytes, and a surrogate pair needs four for its two units.
    std::string out(3 * c.text.size(), '\0');
    out.resize(utf16_to_utf8(c.text.data(), c.text.size(), out.data()));
    EXPECT_EQ(out, c.expected) << c.expected;
  }
}

TEST(Utf16, MalformedTextIsRefused) {
  // Stray continuation bytes, cut-off sequences, overlong forms, an encoded surrogate (ED A0 80),
  // values above U+10FFFF, and a lead byte followed by plain ASCII.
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
