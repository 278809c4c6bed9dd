// rgb() and hsl() with space-separated arguments, for browsers that read only
// the comma-separated form: rgb(0 0 0 / var(--a)) -> rgba(0, 0, 0, var(--a)).
// Only the channels need to be known tokens; the alpha may be anything (a
// var() alpha is what keeps such a colour from being computed away).
#include <cmath>
#include <vector>

#include "lib/css/parser_internal.h"
#include "lib/css/passes.h"
#include "lib/css/token_build.h"

namespace quarn::css {
namespace {

constexpr uint32_t kMaxDepth = 512;

struct Component {
  uint32_t from = 0, to = 0;  // token range
};

struct LegacyColors {
  Arena& arena;
  bool changed = false;

  // A channel as the comma form takes it; false when it cannot be written so.
  static bool channel(const Token& t, bool hsl, int index, bool& percent, std::vector<Token>& out) {
    if (hsl && index == 0) {
      if (t.kind == TokenKind::kNumber) {
        out.push_back(t);
        return true;
      }
      if (t.kind != TokenKind::kDimension) return false;
      double deg;
      if (equals_ascii_ci(t.unit, "deg")) deg = t.number;
      else if (equals_ascii_ci(t.unit, "grad")) deg = t.number * 0.9;
      else if (equals_ascii_ci(t.unit, "rad")) deg = t.number * 180.0 / 3.14159265358979323846;
      else if (equals_ascii_ci(t.unit, "turn")) deg = t.number * 360.0;
      else return false;
      out.push_back(computed_number(static_cast<float>(deg)));
      return true;
    }
    if (hsl) {
      if (t.kind != TokenKind::kPercentage) return false;
      out.push_back(t);
      return true;
    }
    // rgb(): numbers, or percentages read as 0-255 numbers as lightningcss writes them.
    if (t.kind == TokenKind::kNumber) {
      if (index > 0 && percent) return false;
      out.push_back(t);
      return true;
    }
    if (t.kind != TokenKind::kPercentage || (index > 0 && !percent)) return false;
    percent = true;
    out.push_back(computed_number(static_cast<float>(std::round(t.number * 2.55))));
    return true;
  }

  // Appends the comma form of the function at t[i..end] (its closer); false
  // when it is not a space-separated colour that form can express.
  static bool rewrite(const Token* t, uint32_t i, uint32_t end, std::vector<Token>& out) {
    bool hsl = equals_ascii_ci(t[i].value, "hsl") || equals_ascii_ci(t[i].value, "hsla");
    std::vector<Component> channels, alpha;
    bool slash = false;
    for (uint32_t j = i + 1; j < end;) {
      const Token& x = t[j];
      if (x.kind == TokenKind::kWhitespace) {
        ++j;
        continue;
      }
      if (x.kind == TokenKind::kComma) return false;
      if (x.is_delim('/')) {
        if (slash) return false;
        slash = true;
        ++j;
        continue;
      }
      uint32_t to = x.opens_block() ? block_end(t, end, j) + 1 : j + 1;
      (slash ? alpha : channels).push_back({j, to});
      j = to;
    }
    if (channels.size() != 3 || alpha.size() > 1 || (slash && alpha.empty())) return false;
    std::vector<Token> parts;
    bool percent = false;
    for (int k = 0; k < 3; ++k) {
      if (channels[k].to != channels[k].from + 1) return false;
      if (!channel(t[channels[k].from], hsl, k, percent, parts)) return false;
    }
    out.push_back(make_token(TokenKind::kFunction, hsl ? (alpha.empty() ? "hsl" : "hsla") : (alpha.empty() ? "rgb" : "rgba")));
    for (size_t k = 0; k < parts.size(); ++k) {
      if (k) {
        out.push_back(make_token(TokenKind::kComma));
        out.push_back(make_token(TokenKind::kWhitespace, " "));
      }
      out.push_back(parts[k]);
    }
    if (!alpha.empty()) {
      out.push_back(make_token(TokenKind::kComma));
      out.push_back(make_token(TokenKind::kWhitespace, " "));
      for (uint32_t j = alpha[0].from; j < alpha[0].to; ++j) out.push_back(t[j]);
    }
    out.push_back(make_token(TokenKind::kCloseParen));
    return true;
  }

  static bool is_color_function(const Token& t) {
    return t.kind == TokenKind::kFunction && (equals_ascii_ci(t.value, "rgb") || equals_ascii_ci(t.value, "rgba") ||
                                              equals_ascii_ci(t.value, "hsl") || equals_ascii_ci(t.value, "hsla"));
  }

  void value(TokenList& v) {
    bool any = false;
    for (const Token& t : v) any = any || is_color_function(t);
    if (!any) return;
    std::vector<Token> out;
    bool rewritten = false;
    for (uint32_t i = 0; i < v.size; ++i) {
      if (is_color_function(v[i])) {
        uint32_t end = block_end(v.data, v.size, i);
        if (end < v.size && rewrite(v.data, i, end, out)) {
          rewritten = true;
          i = end;
          continue;
        }
      }
      out.push_back(v[i]);
    }
    if (!rewritten) return;
    Token* p = arena.allocate_array<Token>(out.size());
    for (size_t k = 0; k < out.size(); ++k) p[k] = out[k];
    v = TokenList{p, static_cast<uint32_t>(out.size())};
    changed = true;
  }

  void rules(ArenaVector<Rule*>& list, uint32_t depth) {
    if (depth > kMaxDepth) return;
    for (Rule* r : list) {
      for (Declaration& d : r->declarations) value(d.value);
      rules(r->rules, depth + 1);
    }
  }
};

}  // namespace

void lower_space_separated_colors(Stylesheet& sheet) {
  LegacyColors c{*sheet.arena};
  c.rules(sheet.rules, 0);
}

}  // namespace quarn::css
