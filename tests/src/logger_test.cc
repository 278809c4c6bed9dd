/*
 * Tests the process-wide log through logger::append and logger::drain, on one thread and under
 * contention. Each test starts with a drain, because entries left by earlier code in the process
 * would otherwise be counted.
 */
#include "src/logger/logger.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace quarn {
namespace {

// Built with append: GCC 12 warns falsely (-Wrestrict) on chained operator+ here.
std::string label(int thread, int index) {
  std::string s = std::to_string(thread);
  s.append(":").append(std::to_string(index));
  return s;
}

TEST(Logger, DrainReturnsEntriesInOrderAndEmpties) {
  logger::drain();
  logger::append("first", LogLevel::Error);
  logger::append("second", LogLevel::Warn);
  std::vector<LogEntry> expected = {{"first", "error"}, {"second", "warn"}};
  EXPECT_EQ(logger::drain(), expected);
  EXPECT_TRUE(logger::drain().empty());
}

// Appenders and drainers race; every entry must come out exactly once.
TEST(Logger, ConcurrentAppendAndDrainLoseNothingAndDuplicateNothing) {
  logger::drain();
  constexpr int kThreads = 8;
  constexpr int kPerThread = 5000;
  std::vector<std::vector<LogEntry>> drained(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread collects only into its own drained[t], and the outer vector was sized
    // beforehand, so the lists need no lock.
    threads.emplace_back([t, &drained] {
      for (int i = 0; i < kPerThread; ++i) {
        logger::append(label(t, i), i % 2 ? LogLevel::Warn : LogLevel::Error);
        // i = 0, 97, ... 4947 makes 52 drains per thread, and each may take entries that other
        // threads appended.
        if (i % 97 == 0) {
          for (auto& e : logger::drain()) drained[t].push_back(std::move(e));
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  std::multiset<std::string> seen;
  for (auto& list : drained)
    for (auto& e : list) seen.insert(e.message);
  // Picks up what was appended after the last drain; with all threads joined, nothing more can
  // arrive.
  for (auto& e : logger::drain()) seen.insert(e.message);
  ASSERT_EQ(seen.size(), static_cast<size_t>(kThreads * kPerThread));
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kPerThread; ++i)
      EXPECT_EQ(seen.count(label(t, i)), 1u);
}

// Within one thread, the order of appending survives any interleaving of drains.
TEST(Logger, PerThreadOrderIsKept) {
  logger::drain();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 1000; ++i) logger::append(label(t, i), LogLevel::Warn);
    });
  for (auto& th : threads) th.join();
  // next[t] is the index expected from thread t. Entries of different threads may mix, but those
  // of one thread must run 0, 1, 2 and so on.
  std::vector<int> next(4, 0);
  for (const auto& e : logger::drain()) {
    int t = std::stoi(e.message.substr(0, e.message.find(':')));
    int i = std::stoi(e.message.substr(e.message.find(':') + 1));
    EXPECT_EQ(i, next[t]++);
  }
}

}  // namespace
}  // namespace quarn
