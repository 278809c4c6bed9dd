#pragma once
#include <string>
#include <string_view>

#include "src/transform/tables.h"

namespace quarn::update_attribute {

// Replaces every space-separated token that the map knows by its generated
// name. Only U+0020 separates tokens; empty tokens (leading, trailing or
// repeated spaces) are kept, so the spacing survives exactly.
std::string rewrite_class_tokens(std::string_view text, const transform::ClassNameMap& map);

}  // namespace quarn::update_attribute
