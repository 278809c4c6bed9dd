/*
 * Exercises the insertion-ordered KeyMap, the KeySet and the arena-built ClassNameMap against
 * contents worked out beside them. Present and absent keys are both looked up, so a search that
 * stops early or matches too much fails.
 */
#include "src/transform/key_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "src/transform/tables.h"

namespace quarn::transform {
namespace {

// Keys that share their low bits or step evenly, as offsets and ids do, past several growths;
// every other key assigned twice. The map must keep first-insertion order and the last value.
TEST(KeyMap, KeepsInsertionOrderAndLastValueAcrossGrowth) {
  KeyMap<uint32_t, uint32_t> map;
  std::vector<std::pair<uint32_t, uint32_t>> expected;
  for (uint32_t i = 0; i < 5000; ++i) {
    // Multiples of 3 become i * 65536, all alike in their low 16 bits (3 gives 196608); the other
    // values give 7 * i + 1 (1 gives 8, 2 gives 15).
    uint32_t key = i % 3 == 0 ? i << 16 : 7 * i + 1;
    if (std::find_if(expected.begin(), expected.end(), [&](auto& e) { return e.first == key; }) != expected.end()) continue;
    map.insert_or_assign(key, i);
    expected.push_back({key, i});
  }
  // Only even positions get a new value, so position 1 still holds its first one for the
  // try_emplace check below.
  for (size_t i = 0; i < expected.size(); i += 2) {
    map.insert_or_assign(expected[i].first, 1000000 + uint32_t(i));
    expected[i].second = 1000000 + uint32_t(i);
  }
  ASSERT_EQ(map.size(), expected.size());
  size_t at = 0;
  for (const auto& [key, value] : map) {
    EXPECT_EQ(key, expected[at].first);
    EXPECT_EQ(value, expected[at].second);
    const uint32_t* found = map.find(key);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(*found, value);
    ++at;
  }
  // 3 is neither a multiple of 65536 nor one more than a multiple of 7, so it was never inserted.
  EXPECT_EQ(map.find(3), nullptr);
  EXPECT_EQ(map.try_emplace(expected[1].first, 5), expected[1].second);  // present: kept
  EXPECT_EQ(map.size(), expected.size());
}

TEST(KeySet, PairKeysDifferInEitherHalf) {
  KeySet<uint64_t> set;
  EXPECT_TRUE(set.empty());
  EXPECT_FALSE(set.contains(0));
  // target fills the high 32 bits and start the low ones, so (1, 40) and (40, 1) must count as two
  // keys.
  for (uint64_t target : {0u, 1u, 40u})
    for (uint64_t start : {0u, 1u, 40u}) EXPECT_TRUE(set.insert(target << 32 | start));
  for (uint64_t target : {0u, 1u, 40u})
    for (uint64_t start : {0u, 1u, 40u}) {
      EXPECT_FALSE(set.insert(target << 32 | start));
      EXPECT_TRUE(set.contains(target << 32 | start));
    }
  EXPECT_FALSE(set.contains(uint64_t(2) << 32 | 1));
  EXPECT_FALSE(set.contains(uint64_t(1) << 32 | 2));
}

// Few names are scanned, many are searched: both ways find every name and nothing else.
TEST(ClassNameMap, FindsEveryNameOfSmallAndLargeMaps) {
  for (size_t count : {1u, 8u, 9u, 40u}) {
    base::Arena arena;
    std::vector<ClassNameMap::Entry> entries;
    std::vector<std::string> locals, generated;
    for (size_t i = 0; i < count; ++i) {
      // 17 shares no factor with 1, 8, 9 or 40, so each name comes up once but out of order: for
      // 40, n0, n17, n34, n11.
      locals.push_back("n" + std::to_string((i * 17) % count));
      generated.push_back("x_" + locals.back());
    }
    // Entries are made only after both vectors have stopped growing: growth moves the strings, and
    // a view into a short one would then dangle.
    for (size_t i = 0; i < count; ++i) entries.push_back({locals[i], generated[i]});
    ClassNameMap map = ClassNameMap::build(arena, entries);
    ASSERT_EQ(map.size(), count);
    for (size_t i = 0; i < count; ++i) {
      const std::string_view* found = map.find(locals[i]);
      ASSERT_NE(found, nullptr) << locals[i];
      EXPECT_EQ(*found, generated[i]);
    }
    EXPECT_EQ(map.find("n"), nullptr);
    EXPECT_EQ(map.find("n" + std::to_string(count)), nullptr);
    EXPECT_EQ(map.find(""), nullptr);
  }
  EXPECT_TRUE(ClassNameMap().empty());
  EXPECT_EQ(ClassNameMap().find("a"), nullptr);
}

}  // namespace
}  // namespace quarn::transform
