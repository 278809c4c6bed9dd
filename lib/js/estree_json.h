#pragma once
// Debug dump of the tree as ESTree / TS-ESTree JSON (the shape of
// @typescript-eslint/typescript-estree), with byte-offset `range` on every node.
#include <string>
#include <string_view>
#include <vector>

#include "lib/js/ast.h"

namespace quarn::js {

struct EstreeJsonOptions {
  bool ranges = true;
  // Parenthesized expressions/types are printed as their inner node (ESTree has none).
  bool keep_parens = false;
  // Raw source spellings (Literal.raw, template raw, JSXText raw, directive); off to compare trees
  // of programs that spell the same values differently.
  bool raws = true;
  // When set, Program gets "comments": [{"type": "Line"|"Block", "value", "range"}] (the source
  // text must be given too).
  const std::vector<Comment>* comments = nullptr;
  std::string_view source;
};

void append_estree_json(std::string& out, const Node* node, EstreeJsonOptions options = {});
std::string estree_json(const Node* node, EstreeJsonOptions options = {});

// JSON string literal (with quotes) of UTF-8 text; 3-byte encoded surrogates become \uXXXX.
void append_json_string(std::string& out, std::string_view text);

}  // namespace quarn::js
