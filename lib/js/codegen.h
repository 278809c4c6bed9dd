#pragma once
// Prints a syntax tree (ECMAScript, TypeScript, JSX) as readable code: one statement per line,
// one indentation unit per level, strings in double quotes, comments where they stood, and
// optionally a version 3 source map built along the way.
//
// The tree may have been edited: parentheses are added wherever a replaced node needs them
// (ParenthesizedExpression nodes are always printed as written), numbers, regular expressions,
// template texts and JSX text print as written, string literals print from their value. Nodes
// with an empty span at 0 (made by a pass) produce no mapping.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "lib/js/ast.h"
#include "lib/js/sourcemap.h"

namespace quarn::js {

struct CodegenOptions {
  // The text the tree was parsed from: comments are printed from it and it becomes the map's
  // sourcesContent.
  std::string_view source_text;
  // Comments in source order (ParseResult::comments); printed where they stood when
  // `comments` is on.
  std::span<const Comment> comment_list;
  bool comments = true;
  std::string_view indent = "\t";
  // Source map: `sources` holds `source_path` exactly as given.
  bool source_map = false;
  std::string_view source_path;
  std::string_view map_file;  // the map's "file" field; left out when empty
  // The map is handed over encoded (CodegenResult::encoded_map) rather than as JSON text, for a
  // caller that writes the text once the tree and the printer's memory are gone.
  bool encoded_map = false;
};

struct CodegenResult {
  std::string code;        // nothing is appended (no sourceMappingURL comment)
  std::string source_map;  // JSON text, always ASCII; empty unless CodegenOptions::source_map
  // With CodegenOptions::encoded_map, the map instead of source_map; it refers to source_text.
  std::optional<EncodedSourceMap> encoded_map;
  // False when the tree was too deep to print (the code is then incomplete).
  bool ok = true;
};

CodegenResult generate(const Program& program, const CodegenOptions& options);

// `value` as a JavaScript string literal between `quote` characters (' or "), escaping what
// must be escaped. `value` is UTF-8 with lone surrogates as 3-byte sequences (printed as \u).
void append_quoted_string(std::string& out, std::string_view value, char quote = '"');

}  // namespace quarn::js
