#include "src/transform/pipeline.h"

#include <string>

#include "src/logger/logger.h"
#include "src/transform/source_type.h"

namespace quarn::transform {

std::optional<TransformResult> transform(std::string_view source, std::string_view file_path,
                                         TransformOptions options, const CssCallback* css_callback) {
  if (!passes_extension_gate(file_path)) return std::nullopt;
  std::optional<js::SourceType> source_type = source_type_from_path(file_path);
  if (!source_type) {
    logger::append("Failed to determine source type from file path: " + std::string(file_path),
                   LogLevel::Error);
    return std::nullopt;
  }
  (void)source;
  (void)options;
  (void)css_callback;
  return std::nullopt;
}

}  // namespace quarn::transform
