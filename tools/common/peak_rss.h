// Peak resident set of the running tool, for the --bench figures.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/resource.h>

namespace quarn::tools {

// In KB: VmHWM, which starts afresh at exec (getrusage's figure keeps the parent's peak when
// the parent forked us).
inline long peak_rss_kb() {
  if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, f)) {
      if (std::strncmp(line, "VmHWM:", 6) == 0) kb = std::strtol(line + 6, nullptr, 10);
    }
    std::fclose(f);
    if (kb >= 0) return kb;
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace quarn::tools
