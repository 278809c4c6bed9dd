#pragma once
#include <cstdint>
#include <string>

namespace quarn::js {

// An error found in a source file: the message and the byte span it points at.
struct Diagnostic {
  std::string message;
  uint32_t start = 0;
  uint32_t end = 0;
};

}  // namespace quarn::js
