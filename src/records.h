#pragma once
// The records that cross the boundary between the host and the pipeline.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lib/js/sourcemap.h"

namespace quarn {

struct Theme {
  std::optional<std::unordered_map<std::string, std::string>> breakpoints;
  std::optional<std::string> prefix;
};

struct TransformOptions {
  std::string css_out_dir;
  // Absent means the default attribute list; an empty list selects nothing.
  std::optional<std::vector<std::string>> class_name_list;
  std::optional<bool> use_theme;
  std::optional<Theme> theme;
  std::optional<bool> append_timestamp_to_css_file;
  // Browserslist queries; absent means "defaults". A single string is a list of one.
  std::optional<std::vector<std::string>> targets;
  // Vendor prefixes added and removed for the targets.
  std::optional<bool> prefix;
};

enum class LogLevel : int { Error = 0, Warn = 1, Info = 2 };

struct LogEntry {
  std::string message;
  std::string level;  // "error" or "warn"
  friend bool operator==(const LogEntry&, const LogEntry&) = default;
};

struct TransformResult {
  std::string code;
  std::string css;
  std::vector<LogEntry> logs;
  // Its JSON text (always ASCII) is written by the caller, with to_json(), while the source text
  // given to the transform is still alive: on a large file the caller can give the rest of the
  // call's memory back first.
  std::optional<js::EncodedSourceMap> sourcemap;
  std::optional<std::string> generated_css_name;
};

// The host's CSS callback as the pipeline sees it: CSS text in, replacement
// text out, or nothing when the call failed in any way.
using CssCallback = std::function<std::optional<std::string>(std::string_view css)>;

}  // namespace quarn
