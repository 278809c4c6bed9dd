#pragma once
// Shared by the fuzz targets: the first input byte picks the options, the rest is the text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <pthread.h>

#include <string_view>

namespace quarn::fuzz {

struct Input {
  uint8_t mode = 0;
  std::string_view text;
};

inline Input split_mode(const uint8_t* data, size_t size) {
  if (size == 0) return {};
  return {data[0], std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1)};
}

// A broken invariant: print why and abort, so libFuzzer saves the input.
[[noreturn]] inline void fail(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "fuzz invariant broken: %s\n%.*s\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

// "Small stack" mode: with QUARN_FUZZ_STACK_KB set (run.sh --small-stack sets 256), every input
// runs on a new thread with a stack of that many KiB, so the stack guards of the engines are
// checked against a stack far smaller than their level caps assume.
inline size_t small_stack_bytes() {
  static const size_t bytes = [] {
    const char* kb = std::getenv("QUARN_FUZZ_STACK_KB");
    return kb ? static_cast<size_t>(std::strtoul(kb, nullptr, 10)) * 1024 : size_t{0};
  }();
  return bytes;
}

using TestOneInput = int (*)(const uint8_t*, size_t);

inline int run_input(TestOneInput f, const uint8_t* data, size_t size) {
  const size_t stack = small_stack_bytes();
  if (stack == 0) return f(data, size);
  struct Call { TestOneInput f; const uint8_t* data; size_t size; };
  Call call{f, data, size};
  pthread_attr_t attr;
  pthread_t thread;
  if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, stack) != 0) fail("bad QUARN_FUZZ_STACK_KB");
  auto body = [](void* arg) -> void* {
    auto* c = static_cast<Call*>(arg);
    c->f(c->data, c->size);
    return nullptr;
  };
  if (pthread_create(&thread, &attr, body, &call) != 0) fail("cannot start the small-stack thread");
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  return 0;
}

}  // namespace quarn::fuzz

// Defines libFuzzer's entry around a target's function, honouring the small-stack mode.
#define QUARN_FUZZ_ENTRY(function) \
  extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { \
    return quarn::fuzz::run_input(function, data, size); \
  }
