#pragma once
// One CSS text compiled for browser targets ("defaults" unless given):
// optional theme rewrite, parse, class scoping with generated names, readable
// print.
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lib/base/ordered_map.h"
#include "lib/browsers/targets.h"
#include "src/records.h"

namespace quarn::parse_css {

struct ExportedName {
  std::string name;                   // generated name, without the leading "."
  std::vector<std::string> composes;  // names composed through `composes`
  bool referenced = false;
  friend bool operator==(const ExportedName&, const ExportedName&) = default;
};

// Local name as written in the CSS -> its generated name, in the order the
// printer met them.
using ExportMap = base::InsertionOrderedMap<std::string, ExportedName>;

struct CompiledCss {
  std::string css;                 // always ends with a line feed
  std::optional<ExportMap> exports;  // present exactly when class scoping was on
};

// The failure text: "Failed to parse CSS: ..." or "Failed to convert
// stylesheet to CSS: ...", with " at label:line:column" when located.
struct CompileError {
  std::string message;
};

using CompileResult = std::variant<CompiledCss, CompileError>;

// `label` is the stylesheet's file name in error locations and the input of
// the generated-name hash. Writes no log entries itself; the theme rewrite
// (run when `use_theme`) may.
CompileResult compile(std::string_view css, std::string_view label, bool class_scoping, bool use_theme,
                      const std::optional<Theme>& theme);
// The same for other targets; `prefix` adds and removes vendor prefixes for them.
CompileResult compile(std::string_view css, std::string_view label, bool class_scoping, bool use_theme,
                      const std::optional<Theme>& theme, const browsers::Targets& targets, bool prefix);

}  // namespace quarn::parse_css
