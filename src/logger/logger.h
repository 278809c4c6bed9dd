#pragma once
// The process-wide list of log entries, shared by every call on every thread.
#include <string>
#include <vector>

#include "src/records.h"

namespace quarn::logger {

void append(std::string message, LogLevel level);

// Moves every entry out, oldest first, and leaves the collector empty.
std::vector<LogEntry> drain();

}  // namespace quarn::logger
