/*
 * Swaps known class tokens for generated names in one left-to-right scan, copying the other tokens
 * and the spaces through as they are.
 */
#include "src/update_attribute/class_tokens.h"

namespace quarn::update_attribute {

std::string rewrite_class_tokens(std::string_view text, const transform::ClassNameMap& map) {
  std::string out;
  out.reserve(text.size() + 16);
  size_t start = 0;
  while (true) {
    size_t space = text.find(' ', start);
    std::string_view token = text.substr(start, space == std::string_view::npos ? std::string_view::npos : space - start);
    const std::string_view* generated = token.empty() ? nullptr : map.find(token);
    if (generated) {
      out += *generated;
    } else {
      out += token;
    }
    // The last token has no space after it, so the loop ends before writing one; "a " first runs
    // once more with an empty token.
    if (space == std::string_view::npos) break;
    out += ' ';
    start = space + 1;
  }
  return out;
}

}  // namespace quarn::update_attribute
