#pragma once
// Static colours in the lab()/lch()/oklab()/oklch()/color() notations, and
// their conversion to an sRGB fallback and to lab().
#include <cstdint>
#include <string>

#include "lib/css/tokenizer.h"

namespace quarn::css {

struct ParsedColor {
  enum Space : uint8_t { kOklch, kOklab, kLab, kLch, kColor } space = kOklch;
  enum RgbSpace : uint8_t { kSrgb, kP3 } rgb_space = kSrgb;
  float v[3] = {0, 0, 0};
  float alpha = 1;
};

// tokens[0] is the function token and tokens[n - 1] its closer; false when
// the function is not one of these or its arguments are not all static.
bool read_color(const Token* tokens, uint32_t n, ParsedColor& color);
// "#rrggbb" (or "#rrggbbaa"), gamut mapped into sRGB.
void color_to_srgb_hex(const ParsedColor& color, std::string& out);
// "lab(L% a b)" of an oklab()/oklch() colour, as text or as L, a, b.
void color_to_lab(const ParsedColor& color, std::string& out);
void color_to_lab_values(const ParsedColor& color, float lab[3]);

// A hex colour, a named colour, `transparent`, or a static rgb()/rgba()/
// hsl()/hsla()/hwb() over tokens [0, n); the channels as bytes.
bool read_srgb_color(const Token* tokens, uint32_t n, uint8_t rgba[4]);
void srgb_to_lab_values(const uint8_t rgba[4], float lab[3]);
// Printed as a name or hex, whichever is shorter ("red", "#fff", "#0000").
void srgb_to_css(const uint8_t rgba[4], std::string& out);

}  // namespace quarn::css
