#pragma once
// Static colours in the lab()/lch()/oklab()/oklch()/color() notations, and
// their conversion to an sRGB fallback and to lab().
#include <cstdint>
#include <string>
#include <string_view>

#include "lib/css/tokenizer.h"

namespace quarn::css {

// The colour spaces colours are computed in. Channels are in CSS units: the
// rgb spaces and xyz 0..1, hsl/hwb hue in degrees and the others 0..100, lab
// and lch L 0..100, oklab and oklch L 0..1.
enum class ColorSpace : uint8_t {
  kSrgb, kSrgbLinear, kDisplayP3, kA98Rgb, kProphotoRgb, kRec2020, kXyzD50, kXyzD65,
  kLab, kLch, kOklab, kOklch, kHsl, kHwb,
};
// The space a color() function names ("xyz" is xyz-d65); false for others.
bool predefined_space(std::string_view name, ColorSpace& space);
std::string_view predefined_space_name(ColorSpace space);
void color_to_xyz_d65(ColorSpace space, const float in[3], float out[3]);
void color_from_xyz_d65(ColorSpace space, const float in[3], float out[3]);
// Between any two spaces; sRGB, hsl and hwb convert among themselves directly.
void convert_color(ColorSpace from, const float in[3], ColorSpace to, float out[3]);

struct ParsedColor {
  enum Space : uint8_t { kOklch, kOklab, kLab, kLch, kColor } space = kOklch;
  ColorSpace rgb_space = ColorSpace::kSrgb;  // of color()
  float v[3] = {0, 0, 0};
  float alpha = 1;
};

// A hue: a number (degrees) or an angle in deg, rad, grad or turn.
bool read_angle(const Token& t, float& out);

// tokens[0] is the function token and tokens[n - 1] its closer; false when
// the function is not one of these or its arguments are not all static.
bool read_color(const Token* tokens, uint32_t n, ParsedColor& color);
// "#rrggbb" (or "#rrggbbaa"), gamut mapped into sRGB.
void color_to_srgb_hex(const ParsedColor& color, std::string& out);
// "lab(L% a b)" of an oklab()/oklch() colour, as text or as L, a, b.
void color_to_lab(const ParsedColor& color, std::string& out);
void color_to_lab_values(const ParsedColor& color, float lab[3]);
// The colour's channels in another space (display-p3 for the middle fallback).
void color_to_space(const ParsedColor& color, ColorSpace space, float out[3]);

// A hex colour, a named colour, `transparent`, or a static rgb()/rgba()/
// hsl()/hsla()/hwb() over tokens [0, n); the channels as bytes.
bool read_srgb_color(const Token* tokens, uint32_t n, uint8_t rgba[4]);
void srgb_to_lab_values(const uint8_t rgba[4], float lab[3]);
// Printed as a name or hex, whichever is shorter ("red", "#fff", "#0000").
void srgb_to_css(const uint8_t rgba[4], std::string& out);

}  // namespace quarn::css
