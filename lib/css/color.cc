// Colour conversion for browsers without lab()/oklch()/color(): an sRGB
// fallback, and lab() for oklab()/oklch(). Computed in single precision, the
// precision CSS engines keep colours in.
#include "lib/css/color.h"

#include <cmath>

#include "lib/css/parser_internal.h"

namespace quarn::css {
namespace {

using M3 = float[3][3];

// Multiplies a row-major matrix by the column vector (x, y, z). The inputs arrive by value, so out
// may be the same array the arguments were read from.
void mul(const M3 m, float x, float y, float z, float out[3]) {
  for (int i = 0; i < 3; ++i) out[i] = m[i][0] * x + m[i][1] * y + m[i][2] * z;
}

// The first column is 1 to within rounding, so a grey (a = b = 0) gives three equal values close
// to its lightness. The result is still cube-rooted; oklab_to_xyz cubes it before applying
// kLmsToXyz.
constexpr M3 kOklabToLms = {{0.99999999845051981432f, 0.39633779217376785678f, 0.21580375806075880339f},
                            {1.0000000088817607767f, -0.1055613423236563494f, -0.063854174771705903402f},
                            {1.0000000546724109177f, -0.089484182094965759684f, -1.2914855378640917399f}};
constexpr M3 kLmsToXyz = {{1.2268798733741557f, -0.5578149965554813f, 0.28139105017721583f},
                          {-0.04057576262431372f, 1.1122868293970594f, -0.07171106666151701f},
                          {-0.07637294974672142f, -0.4214933239627914f, 1.5869240244272418f}};
// The way back from kLmsToXyz: XYZ under D65 to cone responses that are still linear. xyz_to_oklab
// takes their cube roots before using kLmsToOklab.
constexpr M3 kXyzToLms = {{0.8190224432164319f, 0.3619062562801221f, -0.12887378261216414f},
                          {0.0329836671980271f, 0.9292868468965546f, 0.03614466816999844f},
                          {0.048177199566046255f, 0.26423952494422764f, 0.6335478258136937f}};
constexpr M3 kLmsToOklab = {{0.2104542553f, 0.7936177850f, -0.0040720468f},
                            {1.9779984951f, -2.4285922050f, 0.4505937099f},
                            {0.0259040371f, 0.7827717662f, -0.8086757660f}};
// White point adaptation. Lab and ProPhoto are computed against D50 while the sRGB, P3 and OKLab
// matrices expect D65, so a path between the two groups must pass through this matrix or
// kD50ToD65; leaving it out would tint greys.
constexpr M3 kD65ToD50 = {{1.0479298208405488f, 0.022946793341019088f, -0.05019222954313557f},
                          {0.029627815688159344f, 0.990434484573249f, -0.01707382502938514f},
                          {-0.009243058152591178f, 0.015055144896577895f, 0.7518742899580008f}};
constexpr M3 kD50ToD65 = {{0.955473421488075f, -0.02309845494876471f, 0.06325924320057072f},
                          {-0.0283697093338637f, 1.0099953980813041f, 0.021041441191917323f},
                          {0.012314014864481998f, -0.020507649298898964f, 1.330365926242124f}};
constexpr M3 kXyzToLinearSrgb = {{3.2409699419045226f, -1.537383177570094f, -0.4986107602930034f},
                                 {-0.9692436362808796f, 1.8759675015077202f, 0.04155505740717559f},
                                 {0.05563007969699366f, -0.20397695888897652f, 1.0569715142428786f}};
constexpr M3 kLinearSrgbToXyz = {{0.41239079926595934f, 0.357584339383878f, 0.1804807884018343f},
                                 {0.21263900587151027f, 0.715168678767756f, 0.07219231536073371f},
                                 {0.01933081871559182f, 0.11919477979462598f, 0.9505321522496607f}};
constexpr M3 kLinearP3ToXyz = {{0.4865709486482162f, 0.26566769316909306f, 0.1982172852343625f},
                               {0.2289745640697488f, 0.6917385218365064f, 0.079286914093745f},
                               {0.0f, 0.04511338185890264f, 1.043944368900976f}};
// Written out rather than inverted: the inverse of the single-precision matrix
// above differs in the last bit, which shows in the sixth printed digit.
constexpr M3 kXyzToLinearP3 = {{2.493496911941425f, -0.9313836179191239f, -0.40271078445071684f},
                               {-0.8294889695615747f, 1.7626640603183463f, 0.023624685841943577f},
                               {0.03584583024378447f, -0.07617238926804182f, 0.9568845240076872f}};

// XYZ of the D50 white from its chromaticity x = 0.3457, y = 0.3585, scaled to Y = 1: X = x / y,
// about 0.9643, and Z = (1 - x - y) / y, about 0.8251.
constexpr float kD50[3] = {0.3457f / 0.3585f, 1.0f, (1.0f - 0.3457f - 0.3585f) / 0.3585f};
// The CIE Lab constants: the cube root applies above kEpsilon (about 0.008856) and a straight line
// of slope kKappa (about 903.3) below it. Their product is 8, the lightness at which the two
// pieces meet.
constexpr float kEpsilon = 216.0f / 24389.0f;
constexpr float kKappa = 24389.0f / 27.0f;

// Cube root rounded correctly to single precision (the C library's cbrtf is
// off by an ulp now and then, which shows in the sixth printed digit).
float cube_root(float v) { return static_cast<float>(std::cbrt(static_cast<double>(v))); }

// The first matrix yields cube roots of the cone responses, hence the cubing between the two
// steps. Cubing keeps the sign, so colours outside sRGB, whose responses can be negative, pass
// through unharmed.
void oklab_to_xyz(const float in[3], float out[3]) {
  float lms[3];
  mul(kOklabToLms, in[0], in[1], in[2], lms);
  for (float& v : lms) v = v * v * v;
  mul(kLmsToXyz, lms[0], lms[1], lms[2], out);
}

// Mirrors oklab_to_xyz step by step: matrix, cube root, matrix. The root must accept negative
// responses, which std::cbrt does; std::pow with a fractional exponent would return NaN for them.
void xyz_to_oklab(const float in[3], float out[3]) {
  float lms[3];
  mul(kXyzToLms, in[0], in[1], in[2], lms);
  for (float& v : lms) v = cube_root(v);
  mul(kLmsToOklab, lms[0], lms[1], lms[2], out);
}

// Rebuilds the three f values from L, a and b, undoes the cube root or its linear piece near
// black, and scales by the D50 white. For L = 50, f1 is 66 / 116 = 0.569 and y about 0.184. The
// result is relative to D50, so callers adapt it before using a D65 matrix.
void lab_to_xyz_d50(const float in[3], float out[3]) {
  float f1 = (in[0] + 16.0f) / 116.0f;
  float f0 = in[1] / 500.0f + f1;
  float f2 = f1 - in[2] / 200.0f;
  float x = f0 * f0 * f0 > kEpsilon ? f0 * f0 * f0 : (116.0f * f0 - 16.0f) / kKappa;
  // Y depends on lightness alone, so the choice of piece is made on L itself: kKappa * kEpsilon is
  // 8.
  float y = in[0] > kKappa * kEpsilon ? std::pow((in[0] + 16.0f) / 116.0f, 3.0f) : in[0] / kKappa;
  float z = f2 * f2 * f2 > kEpsilon ? f2 * f2 * f2 : (116.0f * f2 - 16.0f) / kKappa;
  out[0] = x * kD50[0];
  out[1] = y * kD50[1];
  out[2] = z * kD50[2];
}

// Expects XYZ already adapted to D50. Dividing by that white makes the three ratios of a grey
// equal, so a and b come out at about 0; for white itself f[1] is 1 and L is 116 - 16 = 100.
void xyz_d50_to_lab(const float in[3], float out[3]) {
  float f[3];
  for (int i = 0; i < 3; ++i) {
    float v = in[i] / kD50[i];
    f[i] = v > kEpsilon ? cube_root(v) : (kKappa * v + 16.0f) / 116.0f;
  }
  out[0] = 116.0f * f[1] - 16.0f;
  out[1] = 500.0f * (f[0] - f[1]);
  out[2] = 200.0f * (f[1] - f[2]);
}

// The sRGB transfer curve from linear light to encoded values, e.g. 0.5 to about 0.735. It works
// on the magnitude and puts the sign back, so negative channels stay negative and in_gamut can
// still detect them.
float gamma(float v) {
  float a = std::fabs(v);
  float r = a > 0.0031308f ? 1.055f * std::pow(a, 1.0f / 2.4f) - 0.055f : 12.92f * a;
  return v < 0 ? -r : r;
}

// Inverse of gamma, with the same mirroring for negative input: 0.5 becomes about 0.214. The
// display-p3 conversions use this pair as well, since that space shares the sRGB curve.
float linear(float v) {
  float a = std::fabs(v);
  float r = a < 0.04045f ? a / 12.92f : std::pow((a + 0.055f) / 1.055f, 2.4f);
  return v < 0 ? -r : r;
}

// Does not clamp: a colour outside sRGB leaves channels below 0 or above 1, which gamut_map relies
// on to see that mapping is needed.
void xyz_d65_to_srgb(const float in[3], float out[3]) {
  float l[3];
  mul(kXyzToLinearSrgb, in[0], in[1], in[2], l);
  for (int i = 0; i < 3; ++i) out[i] = gamma(l[i]);
}

void srgb_to_oklab(const float rgb[3], float out[3]) {
  float xyz[3];
  mul(kLinearSrgbToXyz, linear(rgb[0]), linear(rgb[1]), linear(rgb[2]), xyz);
  xyz_to_oklab(xyz, out);
}

// The bounds carry no tolerance, so a channel that rounding pushes just past 1 counts as outside.
// gamut_map then handles it by its lightness shortcuts or its search.
bool in_gamut(const float rgb[3]) {
  for (int i = 0; i < 3; ++i) {
    if (rgb[i] < 0 || rgb[i] > 1) return false;
  }
  return true;
}

// Takes the hue in degrees and returns encoded sRGB that may lie outside 0..1; gamut_map tests the
// result for each chroma it tries.
void oklch_to_srgb(float l, float c, float h, float out[3]) {
  float rad = h * 3.14159265358979323846f / 180.0f;
  float lab[3] = {l, c * std::cos(rad), c * std::sin(rad)};
  float xyz[3];
  oklab_to_xyz(lab, xyz);
  xyz_d65_to_srgb(xyz, out);
}

// Maps an OKLab colour into sRGB: binary search on OKLCh chroma, stopping at
// the first clipped colour within a just-noticeable difference.
void gamut_map(const float oklab[3], float out[3]) {
  // Convert directly first: a colour that already fits is returned as computed, without the small
  // losses of a search.
  float xyz[3];
  oklab_to_xyz(oklab, xyz);
  xyz_d65_to_srgb(xyz, out);
  if (in_gamut(out)) return;
  // kJnd is a distance in OKLab. kEps does two jobs: the tolerance around lightness 0 and 1, and
  // the chroma interval at which the search stops.
  constexpr float kJnd = 0.02f, kEps = 0.00001f;
  float l = oklab[0];
  // At full lightness the only sRGB colour is white, whatever the chroma, so there is nothing to
  // search for. The black case below is the same at the other end.
  if (std::fabs(l - 1) < kEps || l > 1) {
    out[0] = out[1] = out[2] = 1;
    return;
  }
  if (l < kEps) {
    out[0] = out[1] = out[2] = 0;
    return;
  }
  // Switch to polar form: the search varies chroma only, so lightness and hue stay as requested up
  // to the final clipping.
  float c = std::sqrt(oklab[1] * oklab[1] + oklab[2] * oklab[2]);
  float h = std::atan2(oklab[2], oklab[1]) * 180.0f / 3.14159265358979323846f;
  if (h < 0) h += 360;
  // lo holds a chroma taken to fit, starting with the grey at 0, and hi one that is too strong.
  // Each pass halves the gap, so a chroma of 0.4 needs at most about 16 passes to get below kEps.
  float lo = 0, hi = c;
  float cur[3], clipped[3];
  while (hi - lo > kEps) {
    float chroma = (lo + hi) / 2;
    oklch_to_srgb(l, chroma, h, cur);
    // This chroma fits, so a stronger one may fit too: raise the lower bound and try again.
    if (in_gamut(cur)) {
      lo = chroma;
      continue;
    }
    // Clip the channels and measure in OKLab how far that moves the colour from the unclipped
    // candidate of the same chroma. Clipping is accepted when the move is too small to notice,
    // which keeps more chroma than insisting on an exact fit.
    for (int i = 0; i < 3; ++i) clipped[i] = std::fmin(std::fmax(cur[i], 0.0f), 1.0f);
    float a1[3];
    srgb_to_oklab(clipped, a1);
    float rad = h * 3.14159265358979323846f / 180.0f;
    float dl = a1[0] - l, da = a1[1] - chroma * std::cos(rad), db = a1[2] - chroma * std::sin(rad);
    if (std::sqrt(dl * dl + da * da + db * db) < kJnd) {
      for (int i = 0; i < 3; ++i) out[i] = clipped[i];
      return;
    }
    // Clipping would be visible here, so the chroma has to come down.
    hi = chroma;
  }
  // The interval closed without an acceptable clipped colour. Use lo, the strongest chroma known
  // to fit; cur may hold a later candidate that did not, so it is computed again.
  oklch_to_srgb(l, lo, h, cur);
  for (int i = 0; i < 3; ++i) out[i] = cur[i];
}

// ---- parsing colour functions ----

bool is_closer(TokenKind k) {
  return k == TokenKind::kCloseParen || k == TokenKind::kCloseSquare || k == TokenKind::kCloseCurly;
}

}  // namespace

// Converts an angle token to degrees; a plain number counts as degrees. For example 0.25turn and
// 100grad both give 90. With an unknown unit or another kind of token it returns false and leaves
// out untouched.
bool read_angle(const Token& t, float& out) {
  if (t.kind == TokenKind::kNumber) {
    out = static_cast<float>(t.number);
    return true;
  }
  if (t.kind != TokenKind::kDimension) return false;
  float v = static_cast<float>(t.number);
  if (equals_ascii_ci(t.unit, "deg")) out = v;
  else if (equals_ascii_ci(t.unit, "rad")) out = v * 180.0f / 3.14159265358979323846f;
  else if (equals_ascii_ci(t.unit, "grad")) out = v * 0.9f;
  else if (equals_ascii_ci(t.unit, "turn")) out = v * 360.0f;
  else return false;
  return true;
}

namespace {

// One component: number, percentage (scaled by `percent`), angle when `hue`.
bool component(const Token& t, float percent, bool hue, float& out) {
  // The keyword none is read as 0, so the later arithmetic needs no notion of a missing component.
  if (t.kind == TokenKind::kIdent && equals_ascii_ci(t.value, "none")) {
    out = 0;
    return true;
  }
  if (t.kind == TokenKind::kNumber) {
    out = static_cast<float>(t.number);
    return true;
  }
  // A percent of 0 marks a component that takes no percentages, namely a hue. Otherwise percent is
  // the value of 100%: with 0.4 for OKLCh chroma, 50% gives 0.2.
  if (t.kind == TokenKind::kPercentage && percent != 0) {
    // A percentage is kept as its fraction in single precision.
    out = static_cast<float>(t.number / 100.0) * percent;
    return true;
  }
  // Units are accepted for hues only; a dimension in another component, such as a length, makes
  // the colour unreadable.
  if (t.kind == TokenKind::kDimension && hue) return read_angle(t, out);
  return false;
}

// Appends #rrggbb, plus an alpha byte when alpha is below 1. Channels are clamped before scaling,
// which absorbs small overshoots left by gamut_map; 0.5 becomes 127.5, rounds to 128 and prints as
// 80.
void hex(const float rgb[3], float alpha, std::string& out) {
  static const char kHex[] = "0123456789abcdef";
  out.push_back('#');
  auto byte = [&](float v) {
    float c = std::round(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255.0f);
    int b = static_cast<int>(c);
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  };
  byte(rgb[0]);
  byte(rgb[1]);
  byte(rgb[2]);
  if (alpha < 1) byte(alpha);
}

void number(float v, std::string& out) {
  if (v == 0) v = 0;  // no "-0"
  serialize_decimal(v, false, out);
}

}  // namespace

// Reads a colour function over tokens [i, end) where tokens[i] is the function
// token and tokens[end - 1] its closer.
bool read_color(const Token* t, uint32_t n, ParsedColor& c) {
  // The last token is skipped without a look at its kind, so the caller must pass a range that
  // ends on the closer. On a false return c may already be partly overwritten and must not be
  // used.
  if (n < 2 || t[0].kind != TokenKind::kFunction) return false;
  std::string_view f = t[0].value;
  if (equals_ascii_ci(f, "oklch")) c.space = ParsedColor::kOklch;
  else if (equals_ascii_ci(f, "oklab")) c.space = ParsedColor::kOklab;
  else if (equals_ascii_ci(f, "lab")) c.space = ParsedColor::kLab;
  else if (equals_ascii_ci(f, "lch")) c.space = ParsedColor::kLch;
  else if (equals_ascii_ci(f, "color")) c.space = ParsedColor::kColor;
  else return false;
  // Pointers into the caller's tokens. The longest accepted form needs five: a space name, three
  // components and an alpha. The spare slots only delay the rejection of longer lists to the count
  // check below.
  const Token* args[8];
  uint32_t count = 0;
  bool slash = false;
  uint32_t slash_at = 0;
  for (uint32_t i = 1; i + 1 < n; ++i) {
    const Token& x = t[i];
    if (x.kind == TokenKind::kWhitespace) continue;
    if (x.opens_block() || is_closer(x.kind)) return false;  // var(), calc(): not static
    // slash_at is the number of arguments seen before the slash, which is also the index of the
    // alpha that has to follow it.
    if (x.is_delim('/')) {
      if (slash) return false;
      slash = true;
      slash_at = count;
      continue;
    }
    if (count >= 8) return false;
    args[count++] = &x;
  }
  uint32_t first = 0;
  // For color() the first argument names the space, so the components start one place later.
  if (c.space == ParsedColor::kColor) {
    if (count < 1 || args[0]->kind != TokenKind::kIdent) return false;
    std::string_view s = args[0]->value;
    if (!predefined_space(s, c.rgb_space)) return false;
    first = 1;
  }
  // For color(srgb 1 0 0 / 50%) count is 5, slash_at 4 and first 1, giving 3 components. A slash
  // placed before the space name makes the unsigned subtraction wrap to a huge number, which fails
  // the test too. Commas are stored as arguments, so the comma syntax is turned down here.
  uint32_t comps = slash ? slash_at - first : count - first;
  if (comps != 3 || (slash && count != slash_at + 1)) return false;
  // pct holds what 100% stands for in each component and hue marks the angle. The defaults suit
  // color(), where 100% is 1.
  float pct[3] = {1, 1, 1};
  bool hue[3] = {false, false, false};
  switch (c.space) {
    // The ranges differ by space: lightness runs to 1 in the OK spaces but to 100 in Lab and LCH.
    // A 0 for the hue makes component() refuse a percentage there.
    case ParsedColor::kOklch: pct[0] = 1; pct[1] = 0.4f; pct[2] = 0; hue[2] = true; break;
    case ParsedColor::kOklab: pct[0] = 1; pct[1] = 0.4f; pct[2] = 0.4f; break;
    case ParsedColor::kLab: pct[0] = 100; pct[1] = 125; pct[2] = 125; break;
    case ParsedColor::kLch: pct[0] = 100; pct[1] = 150; pct[2] = 0; hue[2] = true; break;
    case ParsedColor::kColor: break;
  }
  for (uint32_t k = 0; k < 3; ++k) {
    if (!component(*args[first + k], pct[k], hue[k], c.v[k])) return false;
  }
  c.alpha = 1;
  if (slash) {
    const Token& a = *args[slash_at];
    if (a.kind == TokenKind::kNumber) c.alpha = static_cast<float>(a.number);
    else if (a.kind == TokenKind::kPercentage) c.alpha = static_cast<float>(a.number) / 100.0f;
    else if (!(a.kind == TokenKind::kIdent && equals_ascii_ci(a.value, "none"))) return false;
    // Out-of-range alpha is legal input and gets clamped: 150% counts as 1.
    c.alpha = std::fmin(std::fmax(c.alpha, 0.0f), 1.0f);
  }
  return true;
}

// Brings each space to OKLab, because gamut_map works there, then appends the mapped colour as
// hex. Alpha takes no part in the mapping and is only printed.
void color_to_srgb_hex(const ParsedColor& c, std::string& out) {
  float oklab[3];
  float rgb[3];
  switch (c.space) {
    case ParsedColor::kOklch: {
      float rad = c.v[2] * 3.14159265358979323846f / 180.0f;
      oklab[0] = c.v[0];
      oklab[1] = c.v[1] * std::cos(rad);
      oklab[2] = c.v[1] * std::sin(rad);
      gamut_map(oklab, rgb);
      break;
    }
    case ParsedColor::kOklab:
      oklab[0] = c.v[0];
      oklab[1] = c.v[1];
      oklab[2] = c.v[2];
      gamut_map(oklab, rgb);
      break;
    case ParsedColor::kLab:
    case ParsedColor::kLch: {
      float lab[3] = {c.v[0], c.v[1], c.v[2]};
      // LCH is the polar form of Lab, so chroma and hue become a and b before the shared
      // conversion.
      if (c.space == ParsedColor::kLch) {
        float rad = c.v[2] * 3.14159265358979323846f / 180.0f;
        lab[1] = c.v[1] * std::cos(rad);
        lab[2] = c.v[1] * std::sin(rad);
      }
      float d50[3], d65[3];
      lab_to_xyz_d50(lab, d50);
      // Lab gives XYZ under D50 while xyz_to_oklab expects D65, hence the adaptation between the
      // two.
      mul(kD50ToD65, d50[0], d50[1], d50[2], d65);
      xyz_to_oklab(d65, oklab);
      gamut_map(oklab, rgb);
      break;
    }
    case ParsedColor::kColor: {
      float xyz[3];
      color_to_xyz_d65(c.rgb_space, c.v, xyz);
      xyz_to_oklab(xyz, oklab);
      gamut_map(oklab, rgb);
      break;
    }
  }
  hex(rgb, c.alpha, out);
}

// Meant for OKLab and OKLCh input only: the components of another space would be read as if they
// were OKLab. Alpha is not returned, so a caller that needs it takes it from c.
void color_to_lab_values(const ParsedColor& c, float lab_out[3]) {
  float oklab[3] = {c.v[0], c.v[1], c.v[2]};
  if (c.space == ParsedColor::kOklch) {
    float rad = c.v[2] * 3.14159265358979323846f / 180.0f;
    oklab[1] = c.v[1] * std::cos(rad);
    oklab[2] = c.v[1] * std::sin(rad);
  }
  float d65[3], d50[3];
  oklab_to_xyz(oklab, d65);
  mul(kD65ToD50, d65[0], d65[1], d65[2], d50);
  xyz_d50_to_lab(d50, lab_out);
  for (int i = 0; i < 3; ++i) {
    // Negative zero compares equal to 0, so this assignment replaces it with plain zero and no
    // "-0" can be printed from the result.
    if (lab_out[i] == 0) lab_out[i] = 0;
  }
}

// Translates the parser's space tag into a ColorSpace and leaves the arithmetic to convert_color.
// For color() the starting value from rgb_space stands. The result is not mapped into any gamut.
void color_to_space(const ParsedColor& c, ColorSpace space, float out[3]) {
  ColorSpace from = c.rgb_space;
  switch (c.space) {
    case ParsedColor::kOklch: from = ColorSpace::kOklch; break;
    case ParsedColor::kOklab: from = ColorSpace::kOklab; break;
    case ParsedColor::kLab: from = ColorSpace::kLab; break;
    case ParsedColor::kLch: from = ColorSpace::kLch; break;
    case ParsedColor::kColor: break;
  }
  convert_color(from, c.v, space, out);
}

// The text counterpart of color_to_lab_values, with the same demand that c is OKLab or OKLCh.
// Lightness is written as a percentage, and alpha only when below 1.
void color_to_lab(const ParsedColor& c, std::string& out) {
  float oklab[3] = {c.v[0], c.v[1], c.v[2]};
  if (c.space == ParsedColor::kOklch) {
    float rad = c.v[2] * 3.14159265358979323846f / 180.0f;
    oklab[1] = c.v[1] * std::cos(rad);
    oklab[2] = c.v[1] * std::sin(rad);
  }
  float d65[3], d50[3], lab[3];
  oklab_to_xyz(oklab, d65);
  mul(kD65ToD50, d65[0], d65[1], d65[2], d50);
  xyz_d50_to_lab(d50, lab);
  out += "lab(";
  number(lab[0], out);
  out += "% ";
  number(lab[1], out);
  out.push_back(' ');
  number(lab[2], out);
  if (c.alpha < 1) {
    out += " / ";
    number(c.alpha, out);
  }
  out.push_back(')');
}

// ---- sRGB colours (hex, names, rgb(), hsl(), hwb()) ----

namespace {

// A keyword and its colour packed as 0xRRGGBB. Alpha is not stored: the entries stand for opaque
// colours.
struct NamedColor {
  const char* name;
  uint32_t rgb;
};

// Sorted by name.
constexpr NamedColor kNamedColors[] = {
    {"aliceblue", 0xf0f8ff}, {"antiquewhite", 0xfaebd7}, {"aqua", 0x00ffff}, {"aquamarine", 0x7fffd4},
    {"azure", 0xf0ffff}, {"beige", 0xf5f5dc}, {"bisque", 0xffe4c4}, {"black", 0x000000},
    {"blanchedalmond", 0xffebcd}, {"blue", 0x0000ff}, {"blueviolet", 0x8a2be2}, {"brown", 0xa52a2a},
    {"burlywood", 0xdeb887}, {"cadetblue", 0x5f9ea0}, {"chartreuse", 0x7fff00}, {"chocolate", 0xd2691e},
    {"coral", 0xff7f50}, {"cornflowerblue", 0x6495ed}, {"cornsilk", 0xfff8dc}, {"crimson", 0xdc143c},
    {"cyan", 0x00ffff}, {"darkblue", 0x00008b}, {"darkcyan", 0x008b8b}, {"darkgoldenrod", 0xb8860b},
    {"darkgray", 0xa9a9a9}, {"darkgreen", 0x006400}, {"darkgrey", 0xa9a9a9}, {"darkkhaki", 0xbdb76b},
    {"darkmagenta", 0x8b008b}, {"darkolivegreen", 0x556b2f}, {"darkorange", 0xff8c00}, {"darkorchid", 0x9932cc},
    {"darkred", 0x8b0000}, {"darksalmon", 0xe9967a}, {"darkseagreen", 0x8fbc8f}, {"darkslateblue", 0x483d8b},
    {"darkslategray", 0x2f4f4f}, {"darkslategrey", 0x2f4f4f}, {"darkturquoise", 0x00ced1}, {"darkviolet", 0x9400d3},
    {"deeppink", 0xff1493}, {"deepskyblue", 0x00bfff}, {"dimgray", 0x696969}, {"dimgrey", 0x696969},
    {"dodgerblue", 0x1e90ff}, {"firebrick", 0xb22222}, {"floralwhite", 0xfffaf0}, {"forestgreen", 0x228b22},
    {"fuchsia", 0xff00ff}, {"gainsboro", 0xdcdcdc}, {"ghostwhite", 0xf8f8ff}, {"gold", 0xffd700},
    {"goldenrod", 0xdaa520}, {"gray", 0x808080}, {"green", 0x008000}, {"greenyellow", 0xadff2f}, {"grey", 0x808080},
    {"honeydew", 0xf0fff0}, {"hotpink", 0xff69b4}, {"indianred", 0xcd5c5c}, {"indigo", 0x4b0082},
    {"ivory", 0xfffff0}, {"khaki", 0xf0e68c}, {"lavender", 0xe6e6fa}, {"lavenderblush", 0xfff0f5},
    {"lawngreen", 0x7cfc00}, {"lemonchiffon", 0xfffacd}, {"lightblue", 0xadd8e6}, {"lightcoral", 0xf08080},
    {"lightcyan", 0xe0ffff}, {"lightgoldenrodyellow", 0xfafad2}, {"lightgray", 0xd3d3d3}, {"lightgreen", 0x90ee90},
    {"lightgrey", 0xd3d3d3}, {"lightpink", 0xffb6c1}, {"lightsalmon", 0xffa07a}, {"lightseagreen", 0x20b2aa},
    {"lightskyblue", 0x87cefa}, {"lightslategray", 0x778899}, {"lightslategrey", 0x778899},
    {"lightsteelblue", 0xb0c4de}, {"lightyellow", 0xffffe0}, {"lime", 0x00ff00}, {"limegreen", 0x32cd32},
    {"linen", 0xfaf0e6}, {"magenta", 0xff00ff}, {"maroon", 0x800000}, {"mediumaquamarine", 0x66cdaa},
    {"mediumblue", 0x0000cd}, {"mediumorchid", 0xba55d3}, {"mediumpurple", 0x9370db}, {"mediumseagreen", 0x3cb371},
    {"mediumslateblue", 0x7b68ee}, {"mediumspringgreen", 0x00fa9a}, {"mediumturquoise", 0x48d1cc},
    {"mediumvioletred", 0xc71585}, {"midnightblue", 0x191970}, {"mintcream", 0xf5fffa}, {"mistyrose", 0xffe4e1},
    {"moccasin", 0xffe4b5}, {"navajowhite", 0xffdead}, {"navy", 0x000080}, {"oldlace", 0xfdf5e6},
    {"olive", 0x808000}, {"olivedrab", 0x6b8e23}, {"orange", 0xffa500}, {"orangered", 0xff4500},
    {"orchid", 0xda70d6}, {"palegoldenrod", 0xeee8aa}, {"palegreen", 0x98fb98}, {"paleturquoise", 0xafeeee},
    {"palevioletred", 0xdb7093}, {"papayawhip", 0xffefd5}, {"peachpuff", 0xffdab9}, {"peru", 0xcd853f},
    {"pink", 0xffc0cb}, {"plum", 0xdda0dd}, {"powderblue", 0xb0e0e6}, {"purple", 0x800080},
    {"rebeccapurple", 0x663399}, {"red", 0xff0000}, {"rosybrown", 0xbc8f8f}, {"royalblue", 0x4169e1},
    {"saddlebrown", 0x8b4513}, {"salmon", 0xfa8072}, {"sandybrown", 0xf4a460}, {"seagreen", 0x2e8b57},
    {"seashell", 0xfff5ee}, {"sienna", 0xa0522d}, {"silver", 0xc0c0c0}, {"skyblue", 0x87ceeb},
    {"slateblue", 0x6a5acd}, {"slategray", 0x708090}, {"slategrey", 0x708090}, {"snow", 0xfffafa},
    {"springgreen", 0x00ff7f}, {"steelblue", 0x4682b4}, {"tan", 0xd2b48c}, {"teal", 0x008080}, {"thistle", 0xd8bfd8},
    {"tomato", 0xff6347}, {"turquoise", 0x40e0d0}, {"violet", 0xee82ee}, {"wheat", 0xf5deb3}, {"white", 0xffffff},
    {"whitesmoke", 0xf5f5f5}, {"yellow", 0xffff00}, {"yellowgreen", 0x9acd32},
};

// Returns -1 for a character that is not a hex digit, which read_hex uses to reject the whole
// colour.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Takes the digits without the "#". They are checked before the first write, so out is unchanged
// when the length or a digit is wrong.
bool read_hex(std::string_view h, uint8_t out[4]) {
  if (h.size() != 3 && h.size() != 4 && h.size() != 6 && h.size() != 8) return false;
  int d[8];
  for (size_t i = 0; i < h.size(); ++i) {
    d[i] = hex_digit(h[i]);
    if (d[i] < 0) return false;
  }
  // Opaque by default; the loops below overwrite this when the input has 4 or 8 digits.
  out[3] = 255;
  if (h.size() <= 4) {
    // In the short form a digit stands for itself doubled, and times 17 does that: a is 10, and
    // 170 is 0xaa.
    for (size_t i = 0; i < h.size(); ++i) out[i] = static_cast<uint8_t>(d[i] * 17);
  } else {
    for (size_t i = 0; i < h.size() / 2; ++i) out[i] = static_cast<uint8_t>(d[2 * i] * 16 + d[2 * i + 1]);
  }
  return true;
}

// Rounds to the nearest byte, then clamps, so values outside 0..1 end up at 0 or 255.
// read_srgb_color leans on this for over-range channels and alpha.
uint8_t unit_to_byte(float v) { return static_cast<uint8_t>(std::fmin(std::fmax(std::round(v * 255.0f), 0.0f), 255.0f)); }

// One channel as a function of hue, with h3 counted in thirds of a turn. It climbs from m1 to m2
// over 0..0.5, stays at m2 until 1.5, falls back by 2 and rests at m1. A single wrap is enough
// because hsl_to_rgb passes values from -1 to 4.
float hue_part(float m1, float m2, float h3) {
  if (h3 < 0) h3 += 3;
  if (h3 > 3) h3 -= 3;
  if (h3 * 2 < 1) return m1 + (m2 - m1) * h3 * 2;
  if (h3 * 2 < 3) return m2;
  if (h3 < 2) return m1 + (m2 - m1) * (2 - h3) * 2;
  return m1;
}

// Hue in degrees, saturation and lightness in 0..1.
void hsl_to_rgb(float hue, float sat, float light, float out[3]) {
  // Reduce the hue to a fraction of one turn; subtracting the floor also handles negative angles,
  // so -90 degrees becomes 0.75.
  float h = hue / 360.0f;
  h -= std::floor(h);
  // m2 is the strongest channel and m1 the weakest, with the lightness halfway between them. The
  // offsets of +1, 0 and -1 below set red, green and blue a third of a turn apart: hue 120 at full
  // saturation and lightness 0.5 gives 0, 1, 0.
  float m2 = light <= 0.5f ? light * (sat + 1) : light + sat - light * sat;
  float m1 = light * 2 - m2;
  out[0] = hue_part(m1, m2, h * 3 + 1);
  out[1] = hue_part(m1, m2, h * 3);
  out[2] = hue_part(m1, m2, h * 3 - 1);
}

}  // namespace

// Reads a hex, named, rgb(), hsl() or hwb() colour into four bytes. rgba is written only on
// success, so a caller may try this first and another reader afterwards.
bool read_srgb_color(const Token* t, uint32_t n, uint8_t rgba[4]) {
  if (n == 1 && t[0].kind == TokenKind::kHash) return read_hex(t[0].value, rgba);
  if (n == 1 && t[0].kind == TokenKind::kIdent) {
    std::string_view v = t[0].value;
    // Handled apart from the table because it is the one keyword here with an alpha of 0.
    if (equals_ascii_ci(v, "transparent")) {
      rgba[0] = rgba[1] = rgba[2] = rgba[3] = 0;
      return true;
    }
    // A plain scan with case-insensitive comparison; it does not depend on the order of the table.
    for (const NamedColor& c : kNamedColors) {
      if (equals_ascii_ci(v, c.name)) {
        rgba[0] = static_cast<uint8_t>(c.rgb >> 16);
        rgba[1] = static_cast<uint8_t>(c.rgb >> 8);
        rgba[2] = static_cast<uint8_t>(c.rgb);
        rgba[3] = 255;
        return true;
      }
    }
    return false;
  }
  if (n < 2 || t[0].kind != TokenKind::kFunction || t[n - 1].kind != TokenKind::kCloseParen) return false;
  std::string_view f = t[0].value;
  enum { kRgb, kHsl, kHwb } kind;
  // The names ending in "a" are pure aliases: an alpha is accepted or left out under either
  // spelling.
  if (equals_ascii_ci(f, "rgb") || equals_ascii_ci(f, "rgba")) kind = kRgb;
  else if (equals_ascii_ci(f, "hsl") || equals_ascii_ci(f, "hsla")) kind = kHsl;
  else if (equals_ascii_ci(f, "hwb")) kind = kHwb;
  else return false;
  const Token* args[4];
  uint32_t count = 0, commas = 0;
  bool slash = false;
  for (uint32_t i = 1; i + 1 < n; ++i) {
    const Token& x = t[i];
    if (x.kind == TokenKind::kWhitespace) continue;
    if (x.kind == TokenKind::kComma) {
      ++commas;
      continue;
    }
    // The slash may come once, and only after the three components.
    if (x.is_delim('/')) {
      if (slash || count != 3) return false;
      slash = true;
      continue;
    }
    // Other tokens, such as identifiers, nested functions and their closers, end the attempt, so a
    // colour using var() or calc() is left for the caller to deal with.
    if (count >= 4 || (x.kind != TokenKind::kNumber && x.kind != TokenKind::kPercentage &&
                       x.kind != TokenKind::kDimension)) {
      return false;
    }
    args[count++] = &x;
  }
  // With commas there must be one fewer than arguments and no slash: rgb(1, 2, 3) has 3 arguments
  // and 2 commas. A slash must be followed by an alpha, which makes the count 4.
  if (count < 3 || (commas && (slash || commas != count - 1)) || (slash && count != 4)) return false;
  float alpha = 1;
  if (count == 4) {
    const Token& a = *args[3];
    if (a.kind == TokenKind::kNumber) alpha = static_cast<float>(a.number);
    else if (a.kind == TokenKind::kPercentage) alpha = static_cast<float>(a.number / 100.0);
    else return false;
  }
  float rgb[3];
  if (kind == kRgb) {
    // Channels are brought to a 0..1 scale, so 128 and 50% both land near 0.5. They are not
    // clamped here; unit_to_byte does that at the end.
    for (int i = 0; i < 3; ++i) {
      const Token& c = *args[i];
      if (c.kind == TokenKind::kNumber) rgb[i] = static_cast<float>(c.number) / 255.0f;
      else if (c.kind == TokenKind::kPercentage) rgb[i] = static_cast<float>(c.number / 100.0);
      else return false;
    }
  } else {
    float hue;
    // The percent argument of 0 makes component() refuse a percentage as hue.
    if (!component(*args[0], 0, true, hue)) return false;
    float p[2];
    for (int i = 0; i < 2; ++i) {
      const Token& c = *args[i + 1];
      // Saturation, lightness, whiteness and blackness may drop the percent sign only in the
      // syntax without commas, where 50 means the same as 50%.
      if (c.kind == TokenKind::kPercentage) p[i] = static_cast<float>(c.number / 100.0);
      else if (c.kind == TokenKind::kNumber && !commas) p[i] = static_cast<float>(c.number) / 100.0f;
      else return false;
      p[i] = std::fmin(std::fmax(p[i], 0.0f), 1.0f);
    }
    if (kind == kHsl) {
      hsl_to_rgb(hue, p[0], p[1], rgb);
    } else if (p[0] + p[1] >= 1) {
      // Whiteness and blackness that fill the colour leave no room for the hue: the result is a
      // grey in their proportion. 60% and 60% give 0.6 / 1.2 = 0.5.
      rgb[0] = rgb[1] = rgb[2] = p[0] / (p[0] + p[1]);
    } else {
      // Start from the pure hue, shrink it to the share left over and lift it by the whiteness.
      // hwb(0 20% 40%) gives red 1 * 0.4 + 0.2 = 0.6 and 0.2 for the others, so the bytes 153, 51,
      // 51.
      hsl_to_rgb(hue, 1, 0.5f, rgb);
      for (float& v : rgb) v = v * (1 - p[0] - p[1]) + p[0];
    }
  }
  for (int i = 0; i < 3; ++i) rgba[i] = unit_to_byte(rgb[i]);
  rgba[3] = unit_to_byte(alpha);
  return true;
}

// Decodes the bytes to linear light, goes through XYZ and adapts to D50 before Lab. The alpha in
// rgba[3] is ignored.
void srgb_to_lab_values(const uint8_t rgba[4], float lab[3]) {
  float xyz[3], d50[3];
  mul(kLinearSrgbToXyz, linear(rgba[0] / 255.0f), linear(rgba[1] / 255.0f), linear(rgba[2] / 255.0f), xyz);
  mul(kD65ToD50, xyz[0], xyz[1], xyz[2], d50);
  xyz_d50_to_lab(d50, lab);
  for (int i = 0; i < 3; ++i) {
    if (lab[i] == 0) lab[i] = 0;
  }
}

// The shortest form: a name where it is shorter than the hex form, else hex
// with each channel in one digit where that loses nothing.
void srgb_to_css(const uint8_t rgba[4], std::string& out) {
  // Keywords that beat the shortest hex form of the same colour: red against #f00, navy against
  // #000080. A new entry must keep to that, because a match is used without comparing lengths.
  static constexpr NamedColor kShortNames[] = {
      {"navy", 0x000080},   {"green", 0x008000}, {"teal", 0x008080},  {"indigo", 0x4b0082}, {"maroon", 0x800000},
      {"purple", 0x800080}, {"olive", 0x808000}, {"gray", 0x808080},  {"sienna", 0xa0522d}, {"brown", 0xa52a2a},
      {"silver", 0xc0c0c0}, {"peru", 0xcd853f},  {"tan", 0xd2b48c},   {"orchid", 0xda70d6}, {"plum", 0xdda0dd},
      {"violet", 0xee82ee}, {"khaki", 0xf0e68c}, {"azure", 0xf0ffff}, {"wheat", 0xf5deb3},  {"beige", 0xf5f5dc},
      {"salmon", 0xfa8072}, {"linen", 0xfaf0e6}, {"red", 0xff0000},   {"tomato", 0xff6347}, {"coral", 0xff7f50},
      {"orange", 0xffa500}, {"pink", 0xffc0cb},  {"gold", 0xffd700},  {"bisque", 0xffe4c4}, {"snow", 0xfffafa},
      {"ivory", 0xfffff0},
  };
  uint32_t rgb = (uint32_t{rgba[0]} << 16) | (uint32_t{rgba[1]} << 8) | rgba[2];
  // A keyword cannot express alpha, so translucent colours go straight to hex.
  if (rgba[3] == 255) {
    for (const NamedColor& c : kShortNames) {
      if (c.rgb == rgb) {
        out += c.name;
        return;
      }
    }
  }
  static const char kHex[] = "0123456789abcdef";
  int channels = rgba[3] == 255 ? 3 : 4;
  bool compact = true;
  // One digit per channel works only if both hex digits agree in each channel written, alpha
  // included. ffaa00 shrinks to #fa0, but an alpha of 80 forces the long form for the whole
  // colour.
  for (int i = 0; i < channels; ++i) compact = compact && (rgba[i] >> 4) == (rgba[i] & 15);
  out.push_back('#');
  for (int i = 0; i < channels; ++i) {
    out.push_back(kHex[rgba[i] >> 4]);
    if (!compact) out.push_back(kHex[rgba[i] & 15]);
  }
}

// ---- conversions between the colour spaces, through XYZ D65 ----

namespace {

constexpr float kPi = 3.14159265358979323846f;

// Linear-light matrices of the rgb spaces to XYZ (D65, but D50 for ProPhoto).
constexpr double kA98ToXyz[3][3] = {{573536.0 / 994567, 263643.0 / 1420810, 187206.0 / 994567},
                                    {591459.0 / 1989134, 6239551.0 / 9945670, 374412.0 / 4972835},
                                    {53769.0 / 1989134, 351524.0 / 4972835, 4929758.0 / 4972835}};
constexpr double kProphotoToXyzD50[3][3] = {{0.7977666449006423, 0.1351812974005331, 0.0313477341283922},
                                            {0.2880748288194013, 0.7118352342418731, 0.0000899369387256},
                                            {0.0, 0.0, 0.8251046025104602}};
constexpr double kRec2020ToXyz[3][3] = {{63426534.0 / 99577255, 20160776.0 / 139408157, 47086771.0 / 278816314},
                                        {26158966.0 / 99577255, 472592308.0 / 697040785, 8267143.0 / 139408157},
                                        {0.0, 19567812.0 / 697040785, 295819943.0 / 278816314}};

// Wraps the array in a struct because a C++ function cannot return a bare array.
struct Matrix {
  float m[3][3];
};

Matrix to_float(const double d[3][3]) {
  Matrix r{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) r.m[i][j] = static_cast<float>(d[i][j]);
  }
  return r;
}

// Inverse in double precision, stored in single.
Matrix inverse(const double a[3][3]) {
  // c is the transposed matrix of cofactors. Taking the next two rows and columns cyclically gives
  // each cofactor its sign without a separate sign factor.
  double c[3][3];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
      c[j][i] = a[i1][j1] * a[i2][j2] - a[i1][j2] * a[i2][j1];
    }
  }
  // Expansion along the first row, reusing the cofactors. The division below needs a non-zero
  // determinant, which holds for the fixed matrices passed in.
  double det = a[0][0] * c[0][0] + a[0][1] * c[1][0] + a[0][2] * c[2][0];
  Matrix r{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) r.m[i][j] = static_cast<float>(c[i][j] / det);
  }
  return r;
}

// Both directions for the rgb spaces other than sRGB. The ProPhoto pair works in XYZ under D50, so
// its users must adapt before or after it.
struct RgbMatrices {
  Matrix p3_to_xyz, xyz_to_p3, a98_to_xyz, xyz_to_a98, prophoto_to_xyz, xyz_to_prophoto, rec2020_to_xyz,
      xyz_to_rec2020;
};

const RgbMatrices& rgb_matrices() {
  // Built on the first call and shared from then on. C++ guarantees that a function-local static
  // is initialised once even when threads race for it.
  static const RgbMatrices m = [] {
    RgbMatrices r{};
    // Widened only to fit to_float's parameter; narrowing back restores the same values. The P3
    // inverse is copied from its written-out constant rather than computed, unlike the other three
    // spaces.
    double p3[3][3];
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) p3[i][j] = kLinearP3ToXyz[i][j];
    }
    r.p3_to_xyz = to_float(p3);
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) r.xyz_to_p3.m[i][j] = kXyzToLinearP3[i][j];
    }
    r.a98_to_xyz = to_float(kA98ToXyz);
    r.xyz_to_a98 = inverse(kA98ToXyz);
    r.prophoto_to_xyz = to_float(kProphotoToXyzD50);
    r.xyz_to_prophoto = inverse(kProphotoToXyzD50);
    r.rec2020_to_xyz = to_float(kRec2020ToXyz);
    r.xyz_to_rec2020 = inverse(kRec2020ToXyz);
    return r;
  }();
  return m;
}

// std::pow returns NaN for a negative base with a fractional exponent, so the curve is mirrored
// around 0 to keep out-of-gamut channels usable.
float signed_pow(float v, float e) { return v < 0 ? -std::pow(-v, e) : std::pow(v, e); }

float a98_linear(float v) { return signed_pow(v, 563.0f / 256.0f); }
float a98_gamma(float v) { return signed_pow(v, 256.0f / 563.0f); }

// The two pieces meet at 16/512 = 0.03125: divided by 16 that is 1/512, and 0.03125 to the power
// 1.8 is 2^-9, the same value. prophoto_gamma therefore switches at 1/512.
float prophoto_linear(float v) {
  float a = std::fabs(v);
  float r = a <= 16.0f / 512.0f ? a / 16.0f : std::pow(a, 1.8f);
  return v < 0 ? -r : r;
}
float prophoto_gamma(float v) {
  float a = std::fabs(v);
  float r = a >= 1.0f / 512.0f ? std::pow(a, 1.0f / 1.8f) : 16.0f * a;
  return v < 0 ? -r : r;
}

constexpr float kRec2020Alpha = 1.09929682680944f, kRec2020Beta = 0.018053968510807f;
// The switch lies at the encoded value kRec2020Beta * 4.5, about 0.081, because beta itself is a
// linear-light value; rec2020_gamma compares with beta directly.
float rec2020_linear(float v) {
  float a = std::fabs(v);
  float r = a < kRec2020Beta * 4.5f ? a / 4.5f : std::pow((a + kRec2020Alpha - 1) / kRec2020Alpha, 1 / 0.45f);
  return v < 0 ? -r : r;
}
float rec2020_gamma(float v) {
  float a = std::fabs(v);
  float r = a > kRec2020Beta ? kRec2020Alpha * std::pow(a, 0.45f) - (kRec2020Alpha - 1) : 4.5f * a;
  return v < 0 ? -r : r;
}

void mulm(const Matrix& m, const float in[3], float out[3]) { mul(m.m, in[0], in[1], in[2], out); }

// Hue in degrees from a and b, in [0, 360).
float hue_of(float a, float b) {
  // atan2 returns -180 to 180 degrees, so negative hues move up a turn. A tiny negative angle can
  // round to exactly 360 in that addition; the second test brings it back to 0.
  float h = std::atan2(b, a) * 180.0f / kPi;
  if (h < 0) h += 360;
  if (h >= 360) h -= 360;
  return h;
}

// Returns the hue in degrees and the other two on a 0..100 scale. For 1, 0.5, 0 the spread d is 1
// and l is 0.5, so the saturation is 100 and the hue 0.5 * 60 = 30.
void srgb_to_hsl(const float rgb[3], float out[3]) {
  float mx = std::fmax(rgb[0], std::fmax(rgb[1], rgb[2]));
  float mn = std::fmin(rgb[0], std::fmin(rgb[1], rgb[2]));
  float l = (mx + mn) / 2, d = mx - mn, h = 0, s = 0;
  // A grey has no spread between its channels: hue and saturation stay 0, which also avoids
  // dividing by d.
  if (d != 0) {
    s = (l == 0 || l == 1) ? 0 : (mx - l) / std::fmin(l, 1 - l);
    // The strongest channel picks the sector. The added 6 keeps hues just below red positive: 1,
    // 0, 0.5 gives -0.5 + 6 = 5.5, so 330 degrees.
    if (mx == rgb[0]) h = (rgb[1] - rgb[2]) / d + (rgb[1] < rgb[2] ? 6 : 0);
    else if (mx == rgb[1]) h = (rgb[2] - rgb[0]) / d + 2;
    else h = (rgb[0] - rgb[1]) / d + 4;
    h *= 60;
  }
  out[0] = h;
  out[1] = s * 100;
  out[2] = l * 100;
}

}  // namespace

// Matches the names that color() accepts, ignoring case. space is written only when the name is
// known.
bool predefined_space(std::string_view s, ColorSpace& space) {
  if (equals_ascii_ci(s, "srgb")) space = ColorSpace::kSrgb;
  else if (equals_ascii_ci(s, "srgb-linear")) space = ColorSpace::kSrgbLinear;
  else if (equals_ascii_ci(s, "display-p3")) space = ColorSpace::kDisplayP3;
  else if (equals_ascii_ci(s, "a98-rgb")) space = ColorSpace::kA98Rgb;
  else if (equals_ascii_ci(s, "prophoto-rgb")) space = ColorSpace::kProphotoRgb;
  else if (equals_ascii_ci(s, "rec2020")) space = ColorSpace::kRec2020;
  else if (equals_ascii_ci(s, "xyz-d50")) space = ColorSpace::kXyzD50;
  else if (equals_ascii_ci(s, "xyz-d65") || equals_ascii_ci(s, "xyz")) space = ColorSpace::kXyzD65;
  else return false;
  return true;
}

// The inverse of predefined_space, using the short name "xyz" for the D65 variant. Spaces that
// have no color() name, such as Lab or HSL, give an empty string.
std::string_view predefined_space_name(ColorSpace space) {
  switch (space) {
    case ColorSpace::kSrgb: return "srgb";
    case ColorSpace::kSrgbLinear: return "srgb-linear";
    case ColorSpace::kDisplayP3: return "display-p3";
    case ColorSpace::kA98Rgb: return "a98-rgb";
    case ColorSpace::kProphotoRgb: return "prophoto-rgb";
    case ColorSpace::kRec2020: return "rec2020";
    case ColorSpace::kXyzD50: return "xyz-d50";
    case ColorSpace::kXyzD65: return "xyz";
    default: return "";
  }
}

namespace {

// HSL and HWB only rearrange encoded sRGB channels, so convert_color can move between these three
// without touching XYZ.
bool srgb_family(ColorSpace s) { return s == ColorSpace::kSrgb || s == ColorSpace::kHsl || s == ColorSpace::kHwb; }

// Call it for the sRGB family only: whatever is neither sRGB nor HSL is treated as HWB. Here HSL
// and HWB carry 0..100 values, which are clamped after scaling, while plain sRGB is copied as it
// is.
void family_to_srgb(ColorSpace space, const float in[3], float rgb[3]) {
  if (space == ColorSpace::kSrgb) {
    for (int i = 0; i < 3; ++i) rgb[i] = in[i];
    return;
  }
  float a = std::fmin(std::fmax(in[1] / 100, 0.0f), 1.0f), b = std::fmin(std::fmax(in[2] / 100, 0.0f), 1.0f);
  if (space == ColorSpace::kHsl) {
    hsl_to_rgb(in[0], a, b, rgb);
  } else if (a + b >= 1) {
    rgb[0] = rgb[1] = rgb[2] = a / (a + b);
  } else {
    hsl_to_rgb(in[0], 1, 0.5f, rgb);
    for (int i = 0; i < 3; ++i) rgb[i] = rgb[i] * (1 - a - b) + a;
  }
}

// HWB shares its hue with HSL, so only the other two values are replaced: whiteness is the weakest
// channel and blackness what the strongest lacks to 1. 0.6, 0.2, 0.2 gives 20 and 40.
void srgb_to_family(ColorSpace space, const float rgb[3], float out[3]) {
  if (space == ColorSpace::kSrgb) {
    for (int i = 0; i < 3; ++i) out[i] = rgb[i];
    return;
  }
  srgb_to_hsl(rgb, out);
  if (space == ColorSpace::kHwb) {
    float mx = std::fmax(rgb[0], std::fmax(rgb[1], rgb[2]));
    float mn = std::fmin(rgb[0], std::fmin(rgb[1], rgb[2]));
    out[1] = mn * 100;
    out[2] = (1 - mx) * 100;
  }
}

}  // namespace

void convert_color(ColorSpace from, const float in[3], ColorSpace to, float out[3]) {
  bool from_rgb = srgb_family(from) || from == ColorSpace::kSrgbLinear;
  // Within the sRGB group the XYZ round trip is skipped, which avoids its rounding errors. The
  // path still runs through encoded sRGB even when both spaces are equal, so a grey in HSL with
  // hue 120 comes back with hue 0.
  if (from_rgb && (srgb_family(to) || to == ColorSpace::kSrgbLinear)) {
    float rgb[3];
    if (from == ColorSpace::kSrgbLinear) {
      for (int i = 0; i < 3; ++i) rgb[i] = gamma(in[i]);
    } else {
      family_to_srgb(from, in, rgb);
    }
    if (to == ColorSpace::kSrgbLinear) {
      for (int i = 0; i < 3; ++i) out[i] = linear(rgb[i]);
    } else {
      srgb_to_family(to, rgb, out);
    }
    return;
  }
  // Other pairs meet in XYZ under D65, so a new space needs one case in each of the two functions
  // called here, not one for each pair.
  float xyz[3];
  color_to_xyz_d65(from, in, xyz);
  color_from_xyz_d65(to, xyz, out);
}

// The rgb spaces follow one pattern: undo the transfer curve for each channel, then apply the
// matrix of the space. Reversing the two would be wrong, as the matrices hold for linear light
// only.
void color_to_xyz_d65(ColorSpace space, const float in[3], float out[3]) {
  const RgbMatrices& m = rgb_matrices();
  float l[3], d50[3];
  switch (space) {
    case ColorSpace::kSrgb:
      mul(kLinearSrgbToXyz, linear(in[0]), linear(in[1]), linear(in[2]), out);
      return;
    case ColorSpace::kSrgbLinear: mul(kLinearSrgbToXyz, in[0], in[1], in[2], out); return;
    case ColorSpace::kDisplayP3:
      for (int i = 0; i < 3; ++i) l[i] = linear(in[i]);
      mulm(m.p3_to_xyz, l, out);
      return;
    case ColorSpace::kA98Rgb:
      for (int i = 0; i < 3; ++i) l[i] = a98_linear(in[i]);
      mulm(m.a98_to_xyz, l, out);
      return;
    // The ProPhoto matrix ends in D50, hence the extra adaptation that the other rgb spaces do
    // without.
    case ColorSpace::kProphotoRgb:
      for (int i = 0; i < 3; ++i) l[i] = prophoto_linear(in[i]);
      mulm(m.prophoto_to_xyz, l, d50);
      mul(kD50ToD65, d50[0], d50[1], d50[2], out);
      return;
    case ColorSpace::kRec2020:
      for (int i = 0; i < 3; ++i) l[i] = rec2020_linear(in[i]);
      mulm(m.rec2020_to_xyz, l, out);
      return;
    case ColorSpace::kXyzD50: mul(kD50ToD65, in[0], in[1], in[2], out); return;
    case ColorSpace::kXyzD65:
      for (int i = 0; i < 3; ++i) out[i] = in[i];
      return;
    case ColorSpace::kLab:
    case ColorSpace::kLch: {
      float lab[3] = {in[0], in[1], in[2]};
      // Lab and LCH share the code below once chroma and hue are turned into a and b; the OK pair
      // further down does the same.
      if (space == ColorSpace::kLch) {
        float rad = in[2] * kPi / 180.0f;
        lab[1] = in[1] * std::cos(rad);
        lab[2] = in[1] * std::sin(rad);
      }
      lab_to_xyz_d50(lab, d50);
      mul(kD50ToD65, d50[0], d50[1], d50[2], out);
      return;
    }
    case ColorSpace::kOklab:
    case ColorSpace::kOklch: {
      float lab[3] = {in[0], in[1], in[2]};
      if (space == ColorSpace::kOklch) {
        float rad = in[2] * kPi / 180.0f;
        lab[1] = in[1] * std::cos(rad);
        lab[2] = in[1] * std::sin(rad);
      }
      oklab_to_xyz(lab, out);
      return;
    }
    // Expects a hue in degrees and 0..100 for the other two, the scale srgb_to_family produces.
    case ColorSpace::kHsl:
    case ColorSpace::kHwb: {
      float rgb[3];
      family_to_srgb(space, in, rgb);
      mul(kLinearSrgbToXyz, linear(rgb[0]), linear(rgb[1]), linear(rgb[2]), out);
      return;
    }
  }
}

// Undoes color_to_xyz_d65 in reverse order: matrix first, transfer curve second. Nothing is
// clamped, so colours beyond the target space come out with channels outside 0..1.
void color_from_xyz_d65(ColorSpace space, const float in[3], float out[3]) {
  const RgbMatrices& m = rgb_matrices();
  float l[3], d50[3];
  switch (space) {
    case ColorSpace::kSrgb: xyz_d65_to_srgb(in, out); return;
    case ColorSpace::kSrgbLinear: mul(kXyzToLinearSrgb, in[0], in[1], in[2], out); return;
    case ColorSpace::kDisplayP3:
      mulm(m.xyz_to_p3, in, l);
      for (int i = 0; i < 3; ++i) out[i] = gamma(l[i]);
      return;
    case ColorSpace::kA98Rgb:
      mulm(m.xyz_to_a98, in, l);
      for (int i = 0; i < 3; ++i) out[i] = a98_gamma(l[i]);
      return;
    case ColorSpace::kProphotoRgb:
      // Adaptation to D50 has to come before the ProPhoto matrix, which was inverted from the D50
      // one.
      mul(kD65ToD50, in[0], in[1], in[2], d50);
      mulm(m.xyz_to_prophoto, d50, l);
      for (int i = 0; i < 3; ++i) out[i] = prophoto_gamma(l[i]);
      return;
    case ColorSpace::kRec2020:
      mulm(m.xyz_to_rec2020, in, l);
      for (int i = 0; i < 3; ++i) out[i] = rec2020_gamma(l[i]);
      return;
    case ColorSpace::kXyzD50: mul(kD65ToD50, in[0], in[1], in[2], out); return;
    case ColorSpace::kXyzD65:
      for (int i = 0; i < 3; ++i) out[i] = in[i];
      return;
    case ColorSpace::kLab:
    case ColorSpace::kLch:
      mul(kD65ToD50, in[0], in[1], in[2], d50);
      xyz_d50_to_lab(d50, out);
      if (space == ColorSpace::kLch) {
        // Copy a and b first: chroma overwrites out[1] and the hue overwrites out[2], yet hue_of
        // still needs both original values.
        float a = out[1], b = out[2];
        out[1] = std::sqrt(a * a + b * b);
        out[2] = hue_of(a, b);
      }
      return;
    case ColorSpace::kOklab:
    case ColorSpace::kOklch:
      xyz_to_oklab(in, out);
      if (space == ColorSpace::kOklch) {
        // As for LCH, the rectangular values are saved before the polar ones replace them in
        // place.
        float a = out[1], b = out[2];
        out[1] = std::sqrt(a * a + b * b);
        out[2] = hue_of(a, b);
      }
      return;
    case ColorSpace::kHsl:
    case ColorSpace::kHwb: {
      float rgb[3];
      // The channels go on unclamped, so HSL and HWB results for colours outside sRGB may exceed
      // their usual ranges.
      xyz_d65_to_srgb(in, rgb);
      srgb_to_family(space, rgb, out);
      return;
    }
  }
}

}  // namespace quarn::css
