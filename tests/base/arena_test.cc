#include "lib/base/arena.h"

#include <gtest/gtest.h>

#include <vector>

namespace quarn::base {
namespace {

TEST(ChunkCache, ReusesTheSmallestChunkThatFits) {
  ChunkCache cache;
  ChunkCache::Chunk* small = ChunkCache::new_chunk(32 << 10);
  ChunkCache::Chunk* large = ChunkCache::new_chunk(2 << 20);
  cache.give(large);
  cache.give(small);
  EXPECT_EQ(cache.take(20 << 10), small);
  EXPECT_EQ(cache.take(20 << 10), large);
  ChunkCache::Chunk* fresh = cache.take(20 << 10);
  EXPECT_NE(fresh, small);
  EXPECT_NE(fresh, large);
  EXPECT_EQ(cache.kept_bytes(), 0u);
  for (ChunkCache::Chunk* c : {small, large, fresh}) cache.give(c);
}

// What stays between calls is bounded: past the bound the smallest chunks go first, and a chunk
// larger than the bound is never kept.
TEST(ChunkCache, KeepsABoundedAmount) {
  ChunkCache cache;
  constexpr size_t kBig = ChunkCache::kKeptBytes / 8 * 3;  // two fit in the bound, three do not
  const size_t sizes[] = {16 << 10, 64 << 10, kBig / 4, kBig, kBig, kBig};
  std::vector<ChunkCache::Chunk*> given;
  for (size_t size : sizes) given.push_back(ChunkCache::new_chunk(size));
  for (ChunkCache::Chunk* c : given) {
    cache.give(c);
    EXPECT_LE(cache.kept_bytes(), ChunkCache::kKeptBytes);
  }
  EXPECT_EQ(cache.kept_bytes(), 2 * kBig);  // everything smaller went first
  ChunkCache::Chunk* first = cache.take(4096);
  EXPECT_EQ(first->size, kBig);
  cache.give(first);

  size_t kept = cache.kept_bytes();
  cache.give(ChunkCache::new_chunk(ChunkCache::kKeptBytes + 4096));
  EXPECT_EQ(cache.kept_bytes(), kept);

  std::vector<ChunkCache::Chunk*> many;
  for (size_t i = 0; i < 2 * ChunkCache::kKeptChunks; ++i) many.push_back(ChunkCache::new_chunk(4096));
  for (ChunkCache::Chunk* c : many) cache.give(c);
  EXPECT_LE(cache.kept_bytes(), ChunkCache::kKeptBytes);
  ChunkCache::Chunk* kept_large = cache.take(kBig);  // the small ones went first
  EXPECT_EQ(kept_large->size, kBig);
  cache.give(kept_large);
}

// The cache for CSS compiles keeps a stylesheet's megabytes, beyond what the smaller one keeps.
TEST(ChunkCache, LargerBoundKeepsLargerChunks) {
  ChunkCache cache(ChunkCache::kKeptBytesLarge);
  ChunkCache::Chunk* c = ChunkCache::new_chunk(2 * ChunkCache::kKeptBytes);
  cache.give(c);
  EXPECT_EQ(cache.kept_bytes(), 2 * ChunkCache::kKeptBytes);
  EXPECT_EQ(cache.take(4096), c);
  cache.give(c);
  cache.give(ChunkCache::new_chunk(ChunkCache::kKeptBytesLarge + 4096));
  EXPECT_EQ(cache.kept_bytes(), 2 * ChunkCache::kKeptBytes);
}

// An arena that keeps its pages takes its first chunk from what an earlier one gave back.
TEST(Arena, KeptPagesServeTheNextArena) {
  void* first;
  {
    Arena arena(64 << 10, Arena::kKeepPages);
    first = arena.allocate(1000, 8);
  }
  Arena next(64 << 10, Arena::kKeepPages);
  void* again = next.allocate(1000, 8);
  EXPECT_EQ(again, first);
}

}  // namespace
}  // namespace quarn::base
