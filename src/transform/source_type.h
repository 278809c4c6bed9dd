#pragma once
#include <optional>
#include <string_view>

#include "lib/js/source_type.h"

namespace quarn::transform {

// True when the text after the path's last "." is js, jsx, ts or tsx.
bool passes_extension_gate(std::string_view path);

// The parser's source type from the file name's extension, or nothing when the
// path has no usable file name or extension.
std::optional<js::SourceType> source_type_from_path(std::string_view path);

}  // namespace quarn::transform
