/*
 * Turns one stylesheet into printed CSS by running an optional theme rewrite, then the parser,
 * then the printer, each working on the previous result. The shorter compile() overload only fills
 * in default targets with prefixing off and delegates to the longer one. A parse or print error
 * ends the chain early through failure(), so callers get either a CompiledCss or a CompileError.
 */
#include "src/parse_css/compile.h"

#include <utility>

#include "lib/browsers/resolve.h"
#include "lib/css/parser.h"
#include "lib/css/printer.h"
#include "lib/css/scoped_name.h"
#include "src/parse_css/theme_rewrite.h"

namespace quarn::parse_css {
namespace {

// Locations count in the text that was parsed (after the theme rewrite) and
// name the source label, so the caller can point at the component.
CompileError failure(std::string_view prefix, const css::Error& error, std::string_view label) {
  std::string message(prefix);
  message += error.message;
  if (error.has_location) {
    message += " at ";
    message += label;
    message += ':';
    message += std::to_string(error.location.line);
    message += ':';
    message += std::to_string(error.location.column);
  }
  return CompileError{std::move(message)};
}

ExportMap convert_exports(css::ExportMap&& exports) {
  ExportMap out;
  for (auto& [local, exported] : exports.entries) {
    // A repeated local name replaces the earlier entry, and the {} starts its composes list empty,
    // so names from two entries never mix.
    ExportedName& name = out.insert_or_assign(local, ExportedName{std::move(exported.name), {}, exported.referenced});
    for (auto& composed : exported.composes) name.composes.push_back(std::move(composed.name));
  }
  return out;
}

}  // namespace

CompileResult compile(std::string_view css, std::string_view label, bool class_scoping, bool use_theme,
                      const std::optional<Theme>& theme) {
  // "defaults" resolves from built-in data, so one resolution serves the
  // whole process; a failed resolution leaves the targets empty.
  return compile(css, label, class_scoping, use_theme, theme, browsers::default_targets(), false);
}

CompileResult compile(std::string_view css, std::string_view label, bool class_scoping, bool use_theme,
                      const std::optional<Theme>& theme, const browsers::Targets& targets, bool prefix) {
  std::string rewritten;
  if (use_theme) rewritten = theme_rewrite(css, theme);
  // This view may point into rewritten, which therefore has to stay alive and unchanged while text
  // is in use.
  const std::string_view text = use_theme ? std::string_view(rewritten) : css;

  css::ParseOptions parse_options;
  parse_options.filename = label;
  parse_options.nesting = true;
  parse_options.css_modules = class_scoping;
  auto parsed = css::parse(text, parse_options);
  if (!parsed.ok()) return failure("Failed to parse CSS: ", parsed.error, label);

  css::PrintOptions print_options;
  print_options.targets = targets;
  print_options.prefix = prefix;
  if (class_scoping) {
    print_options.scoped = true;
    print_options.scope_prefix = css::scoped_name_prefix(label);
  }
  auto printed = css::print(*parsed.value, print_options);
  if (!printed.ok()) return failure("Failed to convert stylesheet to CSS: ", printed.error, label);

  CompiledCss result;
  result.css = std::move(printed.value->css);
  // The empty() test must come first because back() on an empty string is undefined; empty output
  // becomes a single line feed.
  if (result.css.empty() || result.css.back() != '\n') result.css += '\n';
  if (class_scoping) {
    // With scoping on, a printer that returns no exports still yields an empty map, leaving
    // nullopt to mean that scoping was off.
    result.exports = printed.value->exports ? convert_exports(std::move(*printed.value->exports)) : ExportMap{};
  }
  return result;
}

}  // namespace quarn::parse_css
