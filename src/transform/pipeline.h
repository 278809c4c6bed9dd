#pragma once
#include <optional>
#include <string_view>

#include "src/records.h"

namespace quarn::transform {

// One transformation of one source file. Never throws: problems become log
// entries or no result.
std::optional<TransformResult> transform(std::string_view source, std::string_view file_path,
                                         TransformOptions options, const CssCallback* css_callback);

}  // namespace quarn::transform
