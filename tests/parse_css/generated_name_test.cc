#include "lib/css/scoped_name.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

using quarn::css::scoped_name_prefix;

struct Case {
  std::string_view label, expected;
};
// Computed with an independent Python implementation of the hash and the
// 6-bit encoding; the 64-bit hashes agree with Rust's DefaultHasher, and the
// prefixes with lightningcss's "[hash]" for the same file name.
constexpr Case kPrefixes[] = {
    {"src/Button.tsx:0", "qBu-ea"},
    {"src/Card.tsx:2", "vlX2ma"},
    {"src/App.jsx:123", "CkShva"},
    {"abcdefgh", "fMZ6PW"},
    {"abcdefghijklmno", "Aud00W"},
    {"src/components/very/long/path/Component.tsx:1234", "d6gAzG"},
    {"ünïcödé/组件.tsx:42", "Ts4yQq"},
    {"😀:1", "kgJcVq"},
    // A leading digit gets "_" so the class name stays an identifier.
    {"", "_8Z4fiW"},
    {"a", "_9_NWPa"},
    {"abcdefg", "_7yOhVq"},
};

TEST(GeneratedName, Prefix) {
  for (const auto& c : kPrefixes) EXPECT_EQ(scoped_name_prefix(c.label), c.expected) << c.label;
}

TEST(GeneratedName, LastSymbolCarriesTwoBitsOnly) {
  // The sixth symbol is two data bits followed by four zero bits: a, q, G or W.
  for (const auto& c : kPrefixes) {
    const std::string h = scoped_name_prefix(c.label);
    const char last = h.back();
    EXPECT_TRUE(last == 'a' || last == 'q' || last == 'G' || last == 'W') << c.label << " -> " << h;
  }
}

}  // namespace
