/*
 * Checks that rewrite_class_tokens swaps each space-separated token found in the map for its
 * generated name and leaves everything else, spacing included, byte for byte.
 */
#include "src/update_attribute/class_tokens.h"

#include <gtest/gtest.h>

namespace quarn::update_attribute {
namespace {

TEST(ClassTokens, ReplacesWholeTokensAndKeepsSpacing) {
  base::Arena arena;
  // The entry with an empty name is a trap: were the gap in "root  active" looked up as a token,
  // "never" would show in the output.
  std::vector<transform::ClassNameMap::Entry> entries = {{"root", "abcdef_root"}, {"active", "abcdef_active"}, {"", "never"}};
  const transform::ClassNameMap map = transform::ClassNameMap::build(arena, entries);
  struct Case { std::string_view input, expected; };
  constexpr Case kCases[] = {
      {"root", "abcdef_root"},
      {"root other", "abcdef_root other"},
      {"root  active", "abcdef_root  abcdef_active"},
      {" root ", " abcdef_root "},
      {"root root", "abcdef_root abcdef_root"},
      {"Root rootx xroot", "Root rootx xroot"},
      {"root\tactive", "root\tactive"},  // only U+0020 separates tokens
      {"", ""},
      {"   ", "   "},
  };
  for (const auto& c : kCases) EXPECT_EQ(rewrite_class_tokens(c.input, map), c.expected) << c.input;
  EXPECT_EQ(rewrite_class_tokens(" a  b ", {}), " a  b ");
}

}  // namespace
}  // namespace quarn::update_attribute
