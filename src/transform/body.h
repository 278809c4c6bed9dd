#pragma once
// The statements of a function body as the body hooks see them: the statement
// list of a braced body, or the one expression of a concise arrow function.
#include <cstdint>

#include "lib/js/ast.h"

namespace quarn::transform {

struct BodyView {
  js::Node** statements = nullptr;
  uint32_t count = 0;

  js::Node** begin() const { return statements; }
  js::Node** end() const { return statements + count; }
};

}  // namespace quarn::transform
