#include "src/logger/logger.h"

#include <mutex>
#include <utility>

namespace quarn::logger {
namespace {

struct Collector {
  std::mutex mutex;
  std::vector<LogEntry> entries;
  // Set when an operation failed half-way while holding the lock. The list may
  // then be inconsistent, so later appends are dropped and drains return
  // nothing, instead of handing out a damaged list. std::lock_guard releases
  // the mutex on any exception, so a failing holder never leaves it locked.
  bool poisoned = false;
};

Collector& collector() {
  // Constructed exactly once, thread-safely, and never destroyed, so worker
  // threads that log during process exit never touch a dead object.
  static Collector* instance = new Collector();
  return *instance;
}

}  // namespace

void append(std::string message, LogLevel level) {
  const char* text = level == LogLevel::Error ? "error" : level == LogLevel::Warn ? "warn" : "info";
  LogEntry entry{std::move(message), text};
  Collector& c = collector();
  std::lock_guard<std::mutex> lock(c.mutex);
  if (c.poisoned) return;
  try {
    c.entries.push_back(std::move(entry));
  } catch (...) {
    c.poisoned = true;
  }
}

std::vector<LogEntry> drain() {
  Collector& c = collector();
  std::lock_guard<std::mutex> lock(c.mutex);
  if (c.poisoned) return {};
  std::vector<LogEntry> out;
  out.swap(c.entries);
  return out;
}

}  // namespace quarn::logger
