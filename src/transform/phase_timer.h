#pragma once
// Time spent in each stage of transformCode, summed over calls on this thread. Only a build
// configured with QUARN_TIMING records anything; in every other build the marks are empty
// inline functions, so the release binary carries no clock reads.
#include <cstdint>

#ifdef QUARN_TIMING
#include <chrono>
#endif

namespace quarn::transform {

enum class Phase : uint8_t {
  kArguments,
  kGate,
  kParse,
  kSemantic,
  kCollection,
  kCompile,
  kRewrite,
  kDeclaration,
  kCssFile,
  kCodegen,
  kRelease,
  kResult,
  kCount,
};

inline constexpr const char* kPhaseNames[] = {
    "arguments", "gate", "parse", "semantic", "collection", "compile",
    "rewrite", "declaration", "cssFile", "codegen", "release", "result",
};
static_assert(sizeof(kPhaseNames) / sizeof(kPhaseNames[0]) == static_cast<size_t>(Phase::kCount));

struct PhaseTotals {
  uint64_t nanoseconds[static_cast<size_t>(Phase::kCount)] = {};
  uint64_t calls = 0;
};

#ifdef QUARN_TIMING
struct PhaseClock {
  PhaseTotals totals;
  std::chrono::steady_clock::time_point last;
};

inline PhaseClock& phase_clock() {
  thread_local PhaseClock clock;
  return clock;
}

// Starts a call's timeline.
inline void phase_start() {
  PhaseClock& clock = phase_clock();
  clock.last = std::chrono::steady_clock::now();
  ++clock.totals.calls;
}

// Charges the time since the previous mark to `phase`.
inline void phase_mark(Phase phase) {
  PhaseClock& clock = phase_clock();
  auto now = std::chrono::steady_clock::now();
  clock.totals.nanoseconds[static_cast<size_t>(phase)] +=
      static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now - clock.last).count());
  clock.last = now;
}

// Returns the totals so far and starts new ones.
inline PhaseTotals phase_take() {
  PhaseTotals out = phase_clock().totals;
  phase_clock().totals = {};
  return out;
}
#else
inline void phase_start() {}
inline void phase_mark(Phase) {}
inline PhaseTotals phase_take() { return {}; }
#endif

}  // namespace quarn::transform
