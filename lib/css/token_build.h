#pragma once
// Helpers for the passes that build token lists (lowering, colour computation).
#include <cstdint>
#include <string_view>
#include <vector>

#include "lib/css/tokenizer.h"

namespace quarn::css {

inline Token make_token(TokenKind kind, std::string_view value = {}) {
  Token t;
  t.kind = kind;
  t.value = value;
  return t;
}

inline bool is_closer_kind(TokenKind k) {
  return k == TokenKind::kCloseParen || k == TokenKind::kCloseSquare || k == TokenKind::kCloseCurly;
}

// Index of the closer of the function or block opened at t[i], or n.
inline uint32_t block_end(const Token* t, uint32_t n, uint32_t i) {
  uint32_t level = 1, j = i + 1;
  for (; j < n; ++j) {
    if (t[j].opens_block()) ++level;
    else if (is_closer_kind(t[j].kind) && --level == 0) break;
  }
  return j;
}

// Same token as written. Tokens made by a pass have no source text: they
// compare by content.
inline bool same_token(const Token& x, const Token& y, std::string_view text) {
  if (x.computed || y.computed || x.end <= x.start || y.end <= y.start) {
    return x.kind == y.kind && x.computed == y.computed && x.number == y.number && x.value == y.value &&
           x.unit == y.unit && x.delim == y.delim;
  }
  return x.text(text) == y.text(text);
}

// A number made by a transformation: printed in its shortest form.
inline Token computed_number(float v, TokenKind kind = TokenKind::kNumber) {
  Token t = make_token(kind);
  t.number = v;
  t.computed = true;
  return t;
}

// name([space] c0 c1 c2[ / alpha]) with computed channels; the first one as a
// percentage when asked, a missing one (missing[0..3]) as `none`.
inline void append_color_function(std::vector<Token>& out, std::string_view name, std::string_view space,
                                  const float c[3], bool first_percentage, float alpha,
                                  const bool* missing = nullptr) {
  out.push_back(make_token(TokenKind::kFunction, name));
  if (!space.empty()) {
    out.push_back(make_token(TokenKind::kIdent, space));
    out.push_back(make_token(TokenKind::kWhitespace, " "));
  }
  for (int k = 0; k < 3; ++k) {
    if (k) out.push_back(make_token(TokenKind::kWhitespace, " "));
    if (missing && missing[k]) out.push_back(make_token(TokenKind::kIdent, "none"));
    else out.push_back(computed_number(c[k], k == 0 && first_percentage ? TokenKind::kPercentage : TokenKind::kNumber));
  }
  bool alpha_missing = missing && missing[3];
  if (alpha < 1 || alpha_missing) {
    out.push_back(make_token(TokenKind::kWhitespace, " "));
    Token slash = make_token(TokenKind::kDelim);
    slash.delim = '/';
    out.push_back(slash);
    out.push_back(make_token(TokenKind::kWhitespace, " "));
    out.push_back(alpha_missing ? make_token(TokenKind::kIdent, "none") : computed_number(alpha));
  }
  out.push_back(make_token(TokenKind::kCloseParen));
}

}  // namespace quarn::css
