/*
 * Judges a file by its path alone, in two steps: a cheap gate on the extension, then the language
 * and JSX setting for the parser. The second step looks only at the name after the last slash, so
 * it can still refuse a path that the gate let through.
 */
#include "src/transform/source_type.h"

namespace quarn::transform {

bool passes_extension_gate(std::string_view path) {
  size_t dot = path.rfind('.');
  // Without a dot the whole path is compared, so a bare "js" passes here but gets no source type.
  std::string_view ext = dot == std::string_view::npos ? path : path.substr(dot + 1);
  return ext == "js" || ext == "jsx" || ext == "ts" || ext == "tsx";
}

namespace {

// "a.d.ts" and "a.d.css.ts" are declaration files: "d" is the last or the
// second-to-last dot-separated part of the name before ".ts".
bool is_declaration_stem(std::string_view stem) {
  size_t last_dot = stem.rfind('.');
  // A stem without a dot is never a declaration: "d.ts" is plain TypeScript.
  if (last_dot == std::string_view::npos) return false;
  if (stem.substr(last_dot + 1) == "d") return true;
  // For the stem "a.d.css", rest is "a.d", whose last part "d" matches.
  std::string_view rest = stem.substr(0, last_dot);
  size_t prev_dot = rest.rfind('.');
  if (prev_dot == std::string_view::npos) return false;
  return rest.substr(prev_dot + 1) == "d";
}

}  // namespace

std::optional<js::SourceType> source_type_from_path(std::string_view path) {
  size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  // A name whose only dot comes first, such as ".ts", has no type.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string_view ext = name.substr(dot + 1);
  js::SourceType type;
  type.module_kind = js::ModuleKind::kModule;
  if (ext == "js") {
    type.language = js::Language::kJavaScript;
  } else if (ext == "jsx") {
    type.language = js::Language::kJavaScript;
    type.jsx = true;
  } else if (ext == "ts") {
    type.language = is_declaration_stem(name.substr(0, dot)) ? js::Language::kTypeScriptDeclaration
                                                             : js::Language::kTypeScript;
  } else if (ext == "tsx") {
    type.language = js::Language::kTypeScript;
    type.jsx = true;
  } else {
    return std::nullopt;
  }
  return type;
}

}  // namespace quarn::transform
