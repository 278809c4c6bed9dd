#include "lib/base/stack_limit.h"

#include <pthread.h>

namespace quarn::base {
namespace {

// The lowest usable address of the calling thread's stack, or 0 when the system does not say.
uintptr_t read_stack_end() {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
  void* low = nullptr;
  size_t size = 0;
  int status = pthread_attr_getstack(&attr, &low, &size);
  size_t guard = 0;
  pthread_attr_getguardsize(&attr, &guard);
  pthread_attr_destroy(&attr);
  if (status != 0 || !low) return 0;
  // Some systems count the guard page inside the reported range.
  return reinterpret_cast<uintptr_t>(low) + guard;
}

}  // namespace

StackLimit StackLimit::current() {
  // pthread_getattr_np reads /proc/self/maps for the main thread: once per thread is enough,
  // its stack never moves.
  static thread_local uintptr_t end = read_stack_end();
  StackLimit limit;
  const uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  if (end != 0 && here > end + kMargin) {
    limit.limit_ = end + kMargin;
  } else if (end != 0) {
    limit.limit_ = UINTPTR_MAX;  // already within the margin: nothing may recurse
  }
  return limit;
}

}  // namespace quarn::base
