#pragma once
// How far down the calling thread's stack a recursive walk may go. The bounds are the
// thread's own (a Node worker may have 512 KB, a main thread under `ulimit -s` 1 MB), so a
// walk stops cleanly on whatever stack it runs on instead of trusting a fixed budget.
#include <cstddef>
#include <cstdint>

namespace quarn::base {

#if defined(__SANITIZE_ADDRESS__)
#define QUARN_BASE_LARGE_FRAMES 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUARN_BASE_LARGE_FRAMES 1
#endif
#endif

class StackLimit {
 public:
  // Bytes kept free below the limit: the deepest stretch any engine runs between two checks
  // (leaf calls into the standard library and the allocator included) stays inside it.
#if defined(QUARN_BASE_LARGE_FRAMES)
  static constexpr uintptr_t kMargin = uintptr_t{160} << 10;
#else
  static constexpr uintptr_t kMargin = uintptr_t{64} << 10;
#endif

  // The limit of the calling thread (its stack bounds are read once per thread).
  static StackLimit current();

  // True once the caller's frame lies within the margin of the stack's end.
  [[gnu::always_inline]] bool exhausted() const { return stack_pointer() < limit_; }

  // The stack pointer where the register can be read: asking for the frame address instead
  // makes every checking function set up a frame pointer.
  [[gnu::always_inline]] static uintptr_t stack_pointer() {
#if defined(__x86_64__)
    uintptr_t sp;
    asm volatile("mov %%rsp, %0" : "=r"(sp));
    return sp;
#elif defined(__aarch64__)
    uintptr_t sp;
    asm volatile("mov %0, sp" : "=r"(sp));
    return sp;
#else
    return reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
#endif
  }

 private:
  uintptr_t limit_ = 0;
};

}  // namespace quarn::base
