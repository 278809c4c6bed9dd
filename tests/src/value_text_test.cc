/*
 * Pins the exact text that numbers and property names become in a CSS declaration. Each table row
 * pairs an input with its full output, and a mismatch doesn't stop the rows after it.
 */
#include "src/quarn_property/value_text.h"

#include <gtest/gtest.h>

namespace quarn::quarn_property {
namespace {

TEST(FormatNumber, ShortestRoundTripWithoutExponent) {
  struct Case { double value; std::string expected; };
  // Digits past the shortest round trip are zeros: the largest double gives 17 digits and 292
  // zeros, 309 in all. The literal 9007199254740993.0 is already rounded to an even
  // 9007199254740992 before the call.
  const Case kCases[] = {
      {4, "4"},
      {0.5, "0.5"},
      {0.1, "0.1"},
      {1e21, "1000000000000000000000"},
      {16, "16"},
      {1.5e-7, "0.00000015"},
      {123456.789, "123456.789"},
      {0.1 + 0.2, "0.30000000000000004"},
      {9007199254740993.0, "9007199254740992"},
      {123456789012345680000.0, "123456789012345680000"},
      {1e22, "10000000000000000000000"},
      {1.7976931348623157e308, "17976931348623157" + std::string(292, '0')},
      {5e-324, "0." + std::string(323, '0') + "5"},
      {-2.5e-3, "-0.0025"},
      {0, "0"},
      {-0.0, "-0"},
  };
  for (const auto& c : kCases) EXPECT_EQ(format_number(c.value), c.expected) << c.expected;
}

TEST(PropertyName, UppercaseBecomesHyphenAndLowercase) {
  struct Case { std::string_view key, expected; };
  // Every capital except one at the very start gets its own hyphen, so MSTransform gives
  // m-s-transform. Existing hyphens stay as they are.
  const Case kCases[] = {
      {"backgroundColor", "background-color"},
      {"WebkitTransition", "webkit-transition"},
      {"MSTransform", "m-s-transform"},
      {"background-color", "background-color"},
      {"--brandColor", "--brand-color"},
      {"", ""},
      {"zIndex", "z-index"},
      {"\xC3\x89lan", "\xC3\xA9lan"},                    // É at the start: no hyphen
      {"a\xC4\xB0", "a-i"},                               // U+0130 keeps only the first char of "i̇"
      {"\xCE\xA3igma", "\xCF\x83igma"},                   // Greek capital sigma
      {"x\xFF" "Y", "x\xFF-y"},                           // a stray byte passes through
  };
  for (const auto& c : kCases) EXPECT_EQ(convert_property_name(c.key), c.expected) << c.key;
}

}  // namespace
}  // namespace quarn::quarn_property
