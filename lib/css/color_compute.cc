// Static color-mix(), relative colours (`oklch(from red l c h / 50%)`) and
// hwb() computed into plain colour functions, for browsers without them. Only
// values whose every part is known at build time are computed; anything with
// var(), currentcolor or a system colour stays as written.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "lib/css/color.h"
#include "lib/css/parser_internal.h"
#include "lib/css/passes.h"
#include "lib/css/token_build.h"

namespace quarn::css {
namespace {

// Bounds two separate recursions: colours nested inside colours, counted by the depth passed
// through read(), and parentheses nested inside one calc(), counted by Calc::depth. Going past it
// fails the read, so the value stays as written instead of exhausting the stack.
constexpr int kMaxDepth = 32;


// A parsed or computed colour with its channels in the units of its own space. missing[0..2] go
// with c and missing[3] with alpha. A missing channel must be tested before its number is used,
// since convert() can mark a hue missing and still leave a number in it.
struct Color {
  ColorSpace space = ColorSpace::kSrgb;
  float c[3] = {0, 0, 0};
  float alpha = 1;
  bool missing[4] = {false, false, false, false};
  // sRGB that came from rgb()/hsl()/hwb() or a mix in those spaces: printed
  // as hex, not as color(srgb ...).
  bool legacy = false;
};

bool is_polar(ColorSpace s) {
  return s == ColorSpace::kHsl || s == ColorSpace::kHwb || s == ColorSpace::kLch || s == ColorSpace::kOklch;
}

// Index of the hue in c, or -1 for spaces without one. The -1 is relied on: compared with a
// channel index 0..2 it never matches, so rectangular spaces need no separate case.
int hue_index(ColorSpace s) {
  if (s == ColorSpace::kHsl || s == ColorSpace::kHwb) return 0;
  if (s == ColorSpace::kLch || s == ColorSpace::kOklch) return 2;
  return -1;
}

// Hue is powerless for achromatic colours, and counts as missing when mixing.
bool powerless_hue(const Color& c) {
  switch (c.space) {
    case ColorSpace::kHsl: return c.c[1] == 0;
    // Whiteness and blackness that fill 100 leave no room for the hue: hwb(120 60% 40%) is a gray.
    case ColorSpace::kHwb: return c.c[1] + c.c[2] >= 100;
    // Chroma that went through float conversion rarely lands on exactly 0, so the two LCH forms
    // compare with a small threshold.
    case ColorSpace::kLch: return c.c[1] < 0.0015f;
    case ColorSpace::kOklch: return c.c[1] < 0.000004f;
    default: return false;
  }
}

// Missing channels enter the conversion as 0. Alpha keeps its missing flag, and so does the hue
// when both spaces have one; other missing flags are dropped. A hue that is powerless in the
// result also becomes missing, so a mix takes the other colour's hue.
Color convert(const Color& in, ColorSpace to) {
  // The same space returns the colour untouched, including its legacy flag and a powerless hue. A
  // real conversion leaves legacy false, so callers that need it set it themselves.
  if (in.space == to) return in;
  Color out;
  out.space = to;
  out.alpha = in.alpha;
  out.missing[3] = in.missing[3];
  float src[3];
  for (int i = 0; i < 3; ++i) src[i] = in.missing[i] ? 0 : in.c[i];
  convert_color(in.space, src, to, out.c);
  int from_hue = hue_index(in.space), to_hue = hue_index(to);
  if (to_hue >= 0 && ((from_hue >= 0 && in.missing[from_hue]) || powerless_hue(out))) out.missing[to_hue] = true;
  return out;
}

// Returns end when only whitespace is left, so callers must compare with end before indexing.
uint32_t skip_ws(const Token* t, uint32_t i, uint32_t end) {
  while (i < end && t[i].kind == TokenKind::kWhitespace) ++i;
  return i;
}


// One colour written over [i, next): a single token or a whole function.
uint32_t value_end(const Token* t, uint32_t i, uint32_t end) {
  if (t[i].opens_block()) {
    // An unclosed block extends to end, which keeps the result within the caller's range.
    uint32_t j = block_end(t, end, i);
    return j < end ? j + 1 : end;
  }
  return i + 1;
}


// How a function's channels read: percentage reference, hue position, and
// the relative-colour keywords.
struct Channels {
  ColorSpace space;
  // 0 marks a hue, for which channel() refuses percentages.
  float percent[3];  // what 100% is
  // Applied after percent: in rgb(), 50% becomes 127.5 and then 0.5, while the number 255 becomes
  // 1. read_origin() divides by it to go the other way.
  float scale[3];    // CSS number -> stored channel (rgb(): 1/255)
  const char* names[3];
  bool legacy;
};

// Matches the function name without regard to case. On false ch is left unset, so it must not be
// read.
bool channels_of(std::string_view f, Channels& ch) {
  // Each list must hold exactly three entries. Keeping the name pointers is fine because they
  // point at string literals, which outlive the lists.
  auto set = [&](ColorSpace s, std::initializer_list<float> p, std::initializer_list<float> k,
                 std::initializer_list<const char*> n, bool legacy) {
    ch.space = s;
    for (int i = 0; i < 3; ++i) {
      ch.percent[i] = p.begin()[i];
      ch.scale[i] = k.begin()[i];
      ch.names[i] = n.begin()[i];
    }
    ch.legacy = legacy;
  };
  if (equals_ascii_ci(f, "rgb") || equals_ascii_ci(f, "rgba")) {
    set(ColorSpace::kSrgb, {255, 255, 255}, {1 / 255.0f, 1 / 255.0f, 1 / 255.0f}, {"r", "g", "b"}, true);
  } else if (equals_ascii_ci(f, "hsl") || equals_ascii_ci(f, "hsla")) {
    set(ColorSpace::kHsl, {0, 100, 100}, {1, 1, 1}, {"h", "s", "l"}, true);
  } else if (equals_ascii_ci(f, "hwb")) {
    set(ColorSpace::kHwb, {0, 100, 100}, {1, 1, 1}, {"h", "w", "b"}, true);
  } else if (equals_ascii_ci(f, "lab")) {
    set(ColorSpace::kLab, {100, 125, 125}, {1, 1, 1}, {"l", "a", "b"}, false);
  } else if (equals_ascii_ci(f, "lch")) {
    set(ColorSpace::kLch, {100, 150, 0}, {1, 1, 1}, {"l", "c", "h"}, false);
  } else if (equals_ascii_ci(f, "oklab")) {
    set(ColorSpace::kOklab, {1, 0.4f, 0.4f}, {1, 1, 1}, {"l", "a", "b"}, false);
  } else if (equals_ascii_ci(f, "oklch")) {
    set(ColorSpace::kOklch, {1, 0.4f, 0}, {1, 1, 1}, {"l", "c", "h"}, false);
  } else {
    return false;
  }
  return true;
}

// The color() counterpart of channels_of(): 100% is 1 and numbers are stored unscaled, so 50% and
// 0.5 read alike.
void predefined_channels(ColorSpace s, Channels& ch) {
  bool xyz = s == ColorSpace::kXyzD50 || s == ColorSpace::kXyzD65;
  ch.space = s;
  for (int i = 0; i < 3; ++i) {
    ch.percent[i] = 1;
    ch.scale[i] = 1;
  }
  ch.names[0] = xyz ? "x" : "r";
  ch.names[1] = xyz ? "y" : "g";
  ch.names[2] = xyz ? "z" : "b";
  ch.legacy = false;
}

// The origin's channels as a relative colour's keywords see them.
struct Keywords {
  // Borrowed from the caller, and has to outlive this object. lookup() dereferences it, so
  // read_origin() must have succeeded first; colours without an origin pass a null Keywords
  // pointer instead.
  const Channels* ch = nullptr;
  // Channels in the numbers an author would write, then alpha in 0..1: for an origin of red in
  // rgb(), r is 255, not 1.
  float v[4] = {0, 0, 0, 1};
  bool lookup(std::string_view name, float& out) const {
    for (int i = 0; i < 3; ++i) {
      if (equals_ascii_ci(name, ch->names[i])) {
        out = v[i];
        return true;
      }
    }
    if (equals_ascii_ci(name, "alpha")) {
      out = v[3];
      return true;
    }
    return false;
  }
};

// calc() over numbers and channel keywords.
struct Calc {
  const Token* t;
  // Exclusive bound; a nested expression gets the index of its own closing parenthesis.
  uint32_t end;
  const Keywords* kw;
  uint32_t i = 0;
  int depth = 0;

  void ws() { i = skip_ws(t, i, end); }

  bool unit(float& out) {
    ws();
    if (i >= end) return false;
    const Token& x = t[i];
    if (x.kind == TokenKind::kNumber) {
      out = static_cast<float>(x.number);
      ++i;
      return true;
    }
    if (x.kind == TokenKind::kIdent) {
      // The empty branch is deliberate: lookup() has already stored the value, and the shared step
      // below moves past the identifier.
      if (kw && kw->lookup(x.value, out)) {
      } else if (equals_ascii_ci(x.value, "pi")) {
        out = 3.14159265358979323846f;
      } else if (equals_ascii_ci(x.value, "e")) {
        out = 2.71828182845904523536f;
      } else {
        return false;
      }
      ++i;
      return true;
    }
    if (x.kind == TokenKind::kOpenParen || (x.kind == TokenKind::kFunction && equals_ascii_ci(x.value, "calc"))) {
      if (++depth > kMaxDepth) return false;
      uint32_t close = block_end(t, end, i);
      if (close >= end) return false;
      // The nested parser starts after the opener, stops at the closer and inherits the depth, so
      // the limit counts total nesting.
      Calc inner{t, close, kw, i + 1, depth};
      if (!inner.sum(out)) return false;
      inner.ws();
      // Leftover tokens such as the 2 in (1 2) are an error.
      if (inner.i != close) return false;
      i = close + 1;
      --depth;
      return true;
    }
    return false;
  }

  bool product(float& out) {
    if (!unit(out)) return false;
    for (;;) {
      // Whitespace is given back when no operator follows. In `2 * 3 + 1` the product ends right
      // after 3, which lets sum() see the space it requires before the plus sign.
      uint32_t save = i;
      ws();
      if (i < end && (t[i].is_delim('*') || t[i].is_delim('/'))) {
        bool times = t[i].is_delim('*');
        ++i;
        float rhs;
        if (!unit(rhs)) return false;
        // Division by zero rejects the expression, leaving the colour as written.
        if (times) out *= rhs;
        else if (rhs == 0) return false;
        else out /= rhs;
        continue;
      }
      i = save;
      return true;
    }
  }

  bool sum(float& out) {
    if (!product(out)) return false;
    for (;;) {
      uint32_t save = i;
      ws();
      // "+" and "-" need whitespace on both sides.
      if (i > save && i + 1 < end && (t[i].is_delim('+') || t[i].is_delim('-')) &&
          t[i + 1].kind == TokenKind::kWhitespace) {
        bool plus = t[i].is_delim('+');
        ++i;
        float rhs;
        if (!product(rhs)) return false;
        // Folded from the left, so 10 - 2 - 3 is 5. In `1 +2` the tokenizer makes +2 a number, no
        // operator is found, and the caller rejects the leftover token.
        out = plus ? out + rhs : out - rhs;
        continue;
      }
      i = save;
      return true;
    }
  }
};

// Declared early because the readers are mutually recursive: an origin or a mix item is itself a
// colour, read one depth further down.
bool read(const Token* t, uint32_t n, Color& out, int depth);

// One channel value: `none`, a number, a percentage of `percent`, an angle
// for a hue, a relative keyword, or calc() over those.
bool channel(const Token& x, const Token* t, uint32_t n, float percent, bool hue, const Keywords* kw, float& out,
             bool& missing) {
  missing = false;
  if (x.kind == TokenKind::kIdent) {
    if (equals_ascii_ci(x.value, "none")) {
      missing = true;
      out = 0;
      return true;
    }
    return kw && kw->lookup(x.value, out);
  }
  if (x.kind == TokenKind::kNumber) {
    out = static_cast<float>(x.number);
    return true;
  }
  if (x.kind == TokenKind::kPercentage) {
    if (percent == 0) return false;
    // For an oklab() a channel, 50% of 0.4 gives 0.2.
    out = static_cast<float>(x.number / 100.0) * percent;
    return true;
  }
  if (x.kind == TokenKind::kDimension) return hue && read_angle(x, out);
  if (x.kind == TokenKind::kFunction && equals_ascii_ci(x.value, "calc")) {
    // Parsing starts after the `calc(` token. The closer is still inside the range, but it is
    // neither a value nor an operator, so the sum stops there.
    Calc c{t, n, kw, 1};
    if (!c.sum(out)) return false;
    c.ws();
    // The closer must be the argument's last token, and an overflow to infinity is refused.
    return c.i + 1 == n && std::isfinite(out);
  }
  return false;
}

// fn(args) or fn(from origin args): the channels after the function token
// (and after the color() space name).
bool read_channels(const Token* t, uint32_t n, uint32_t i, const Channels& ch, const Keywords* kw, Color& out) {
  const Token* args[5];
  uint32_t arg_end[5];
  uint32_t count = 0, commas = 0;
  bool slash = false;
  uint32_t close = n - 1;
  for (; i < close; ++i) {
    const Token& x = t[i];
    if (x.kind == TokenKind::kWhitespace) continue;
    if (x.kind == TokenKind::kComma) {
      // Commas belong to the legacy syntax only, and a relative colour never takes them.
      if (kw || !ch.legacy) return false;
      ++commas;
      continue;
    }
    if (x.is_delim('/')) {
      // The slash comes once, directly after the third channel.
      if (slash || count != 3) return false;
      slash = true;
      continue;
    }
    if (count >= 4) return false;
    uint32_t e = value_end(t, i, close);
    args[count] = &x;
    arg_end[count++] = e;
    // The loop's own increment then lands on the token after the argument.
    i = e - 1;
  }
  // Accepted shapes are `1 2 3`, `1 2 3 / .5`, `1, 2, 3` and `1, 2, 3, .5`. A fourth value needs
  // either the slash or three commas, and mixing commas with a slash fails because the comma count
  // no longer equals count - 1.
  bool legacy_alpha = commas == 3 && count == 4;
  if (count < 3 || (commas && commas != count - 1) || (!legacy_alpha && count == 4 && !slash) ||
      (slash && count != 4)) {
    return false;
  }
  out.space = ch.space;
  out.legacy = ch.legacy;
  for (uint32_t k = 0; k < 3; ++k) {
    const Token* a = args[k];
    float v;
    bool missing;
    if (!channel(*a, a, arg_end[k] - static_cast<uint32_t>(a - t), ch.percent[k],
                 hue_index(ch.space) == static_cast<int>(k), kw, v, missing)) {
      return false;
    }
    out.c[k] = v * ch.scale[k];
    out.missing[k] = missing;
  }
  // Without an explicit alpha a relative colour inherits that of its origin; others are opaque.
  out.alpha = kw ? kw->v[3] : 1;
  out.missing[3] = false;
  if (count == 4) {
    const Token* a = args[3];
    float v;
    bool missing;
    if (!channel(*a, a, arg_end[3] - static_cast<uint32_t>(a - t), 1, false, kw, v, missing)) return false;
    // Only alpha is clamped here. Channels may stay out of range, and emit() limits them when it
    // prints bytes.
    out.alpha = std::fmin(std::fmax(v, 0.0f), 1.0f);
    out.missing[3] = missing;
  }
  return true;
}

// `from <origin>`: the origin converted to the function's space, as keywords.
bool read_origin(const Token* t, uint32_t n, uint32_t& i, const Channels& ch, Keywords& kw, int depth) {
  i = skip_ws(t, i, n - 1);
  if (i >= n - 1) return false;
  uint32_t e = value_end(t, i, n - 1);
  Color origin;
  if (!read(t + i, e - i, origin, depth + 1)) return false;
  Color c = convert(origin, ch.space);
  // Undoes the scale so that keywords behave like written numbers; read_channels() applies it
  // again. A missing channel reads as 0.
  for (int k = 0; k < 3; ++k) kw.v[k] = (c.missing[k] ? 0 : c.c[k]) / ch.scale[k];
  kw.v[3] = c.missing[3] ? 0 : c.alpha;
  kw.ch = &ch;
  i = e;
  return true;
}

bool mix_space(std::string_view name, ColorSpace& s) {
  if (equals_ascii_ci(name, "lab")) s = ColorSpace::kLab;
  else if (equals_ascii_ci(name, "lch")) s = ColorSpace::kLch;
  else if (equals_ascii_ci(name, "oklab")) s = ColorSpace::kOklab;
  else if (equals_ascii_ci(name, "oklch")) s = ColorSpace::kOklch;
  else if (equals_ascii_ci(name, "hsl")) s = ColorSpace::kHsl;
  else if (equals_ascii_ci(name, "hwb")) s = ColorSpace::kHwb;
  else return predefined_space(name, s);
  return true;
}

// Which way round the hue circle a mix travels. read_mix() applies it by adding a full turn to one
// of the two hues.
enum class HueMethod { kShorter, kLonger, kIncreasing, kDecreasing };

// One "<color> <percentage>?" (either order) of color-mix(), over [i, end).
bool mix_item(const Token* t, uint32_t i, uint32_t end, Color& c, float& pct, bool& has_pct, int depth) {
  has_pct = false;
  bool has_color = false;
  for (i = skip_ws(t, i, end); i < end; i = skip_ws(t, i, end)) {
    if (t[i].kind == TokenKind::kPercentage && !has_pct) {
      pct = static_cast<float>(t[i].number);
      // Written as a negated range so that NaN is refused too.
      if (!(pct >= 0 && pct <= 100)) return false;
      has_pct = true;
      ++i;
      continue;
    }
    if (has_color) return false;
    uint32_t e = value_end(t, i, end);
    if (!read(t + i, e - i, c, depth + 1)) return false;
    has_color = true;
    i = e;
  }
  return has_color;
}

// Expects t to run from the `color-mix(` token to its closer, as read() has checked. It splits at
// the commas, reads the space and hue method, then both items, and interpolates in the chosen
// space.
bool read_mix(const Token* t, uint32_t n, Color& out, int depth) {
  uint32_t close = n - 1;
  // The three comma-separated parts.
  uint32_t commas[2], count = 0;
  for (uint32_t i = 1; i < close; ++i) {
    if (t[i].opens_block()) {
      // Commas inside a nested rgb(1, 2, 3) must not count as separators, so whole blocks are
      // jumped over.
      i = block_end(t, close, i);
      continue;
    }
    if (t[i].kind == TokenKind::kComma) {
      if (count == 2) return false;
      commas[count++] = i;
    }
  }
  if (count != 2) return false;
  uint32_t i = skip_ws(t, 1, commas[0]);
  if (i >= commas[0] || t[i].kind != TokenKind::kIdent || !equals_ascii_ci(t[i].value, "in")) return false;
  i = skip_ws(t, i + 1, commas[0]);
  ColorSpace space;
  if (i >= commas[0] || t[i].kind != TokenKind::kIdent || !mix_space(t[i].value, space)) return false;
  i = skip_ws(t, i + 1, commas[0]);
  HueMethod method = HueMethod::kShorter;
  if (i < commas[0]) {
    // A hue method makes sense only in a space with a hue, and has to be followed by the word
    // `hue`.
    if (!is_polar(space) || t[i].kind != TokenKind::kIdent) return false;
    std::string_view m = t[i].value;
    if (equals_ascii_ci(m, "shorter")) method = HueMethod::kShorter;
    else if (equals_ascii_ci(m, "longer")) method = HueMethod::kLonger;
    else if (equals_ascii_ci(m, "increasing")) method = HueMethod::kIncreasing;
    else if (equals_ascii_ci(m, "decreasing")) method = HueMethod::kDecreasing;
    else return false;
    i = skip_ws(t, i + 1, commas[0]);
    if (i >= commas[0] || t[i].kind != TokenKind::kIdent || !equals_ascii_ci(t[i].value, "hue")) return false;
    if (skip_ws(t, i + 1, commas[0]) != commas[0]) return false;
  }
  Color c1, c2;
  float p1 = 0, p2 = 0;
  bool has1, has2;
  if (!mix_item(t, commas[0] + 1, commas[1], c1, p1, has1, depth) ||
      !mix_item(t, commas[1] + 1, close, c2, p2, has2, depth)) {
    return false;
  }
  if (!has1 && !has2) p1 = p2 = 50;
  else if (!has1) p1 = 100 - p2;
  else if (!has2) p2 = 100 - p1;
  float total = p1 + p2;
  if (total <= 0) return false;
  // Weights are normalised to sum to 1, and a total under 100 fades the result: 20% and 30% become
  // 0.4 and 0.6 with alpha times 0.5. For 80% and 80% the weights are 0.5 each and alpha is not
  // scaled.
  float multiplier = total < 100 ? total / 100 : 1;
  p1 /= total;
  p2 /= total;

  Color a = convert(c1, space), b = convert(c2, space);
  out = Color{};
  out.space = space;
  out.legacy = space == ColorSpace::kSrgb || space == ColorSpace::kHsl || space == ColorSpace::kHwb;
  // A channel missing on one side takes the other side's value, so the mix leaves it unchanged;
  // missing on both sides, it stays missing. Index 3 is alpha. This has to precede the hue
  // adjustment and the premultiplying, which use the filled-in values.
  for (int k = 0; k < 4; ++k) {
    float& av = k == 3 ? a.alpha : a.c[k];
    float& bv = k == 3 ? b.alpha : b.c[k];
    if (a.missing[k] && b.missing[k]) {
      out.missing[k] = true;
      av = bv = 0;
    } else if (a.missing[k]) {
      av = bv;
    } else if (b.missing[k]) {
      bv = av;
    }
  }
  int h = hue_index(space);
  if (h >= 0 && !out.missing[h]) {
    // Both hues are brought into 0..360 first, so -30 becomes 330; the comparisons below assume a
    // difference of less than a full turn.
    float h1 = a.c[h] - 360 * std::floor(a.c[h] / 360), h2 = b.c[h] - 360 * std::floor(b.c[h] / 360);
    float d = h2 - h1;
    switch (method) {
      case HueMethod::kShorter:
        // From 350 to 10 the difference is -340, so the second hue becomes 370 and the midpoint is
        // 360, wrapped to 0 later.
        if (d > 180) h1 += 360;
        else if (d < -180) h2 += 360;
        break;
      case HueMethod::kLonger:
        // From 40 to 60 the first hue becomes 400, giving a midpoint of 230. Equal hues go a full
        // turn.
        if (d > 0 && d < 180) h1 += 360;
        else if (d > -180 && d <= 0) h2 += 360;
        break;
      case HueMethod::kIncreasing:
        if (d < 0) h2 += 360;
        break;
      case HueMethod::kDecreasing:
        if (d > 0) h1 += 360;
        break;
    }
    a.c[h] = h1;
    b.c[h] = h2;
  }
  // Interpolated with premultiplied alpha; the hue is not premultiplied.
  float alpha = a.alpha * p1 + b.alpha * p2;
  for (int k = 0; k < 3; ++k) {
    if (k == h) {
      out.c[k] = a.c[k] * p1 + b.c[k] * p2;
      out.c[k] -= 360 * std::floor(out.c[k] / 360);
      continue;
    }
    float v = a.c[k] * a.alpha * p1 + b.c[k] * b.alpha * p2;
    // Half red and half fully transparent blue gives alpha 0.5 and a red of 0.5 / 0.5 = 1, so the
    // invisible blue adds no tint. With alpha 0 the division is skipped.
    out.c[k] = alpha != 0 ? v / alpha : v;
  }
  // The fade comes after the division above, so it changes opacity but not the channels.
  out.alpha = alpha * multiplier;
  for (float v : out.c) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

// Reads exactly the n tokens of one colour, with no surrounding whitespace. False means it cannot
// be computed, and out may then be partly written.
bool read(const Token* t, uint32_t n, Color& out, int depth) {
  if (n == 0 || depth > kMaxDepth) return false;
  if (n == 1) {
    uint8_t rgba[4];
    if (!read_srgb_color(t, 1, rgba)) return false;
    out = Color{};
    out.space = ColorSpace::kSrgb;
    out.legacy = true;
    for (int k = 0; k < 3; ++k) out.c[k] = rgba[k] / 255.0f;
    out.alpha = rgba[3] / 255.0f;
    return true;
  }
  // The first token's closer must be the last token, so nothing may trail the function.
  if (t[0].kind != TokenKind::kFunction || t[n - 1].kind != TokenKind::kCloseParen ||
      block_end(t, n, 0) != n - 1) {
    return false;
  }
  std::string_view f = t[0].value;
  if (equals_ascii_ci(f, "color-mix")) return read_mix(t, n, out, depth);
  Channels ch;
  uint32_t i = skip_ws(t, 1, n - 1);
  bool relative = i < n - 1 && t[i].kind == TokenKind::kIdent && equals_ascii_ci(t[i].value, "from");
  Keywords kw;
  if (equals_ascii_ci(f, "color")) {
    // color([from <origin>] <space> ...): the origin comes before the space.
    uint32_t origin_at = i + 1;
    if (relative) {
      uint32_t j = skip_ws(t, origin_at, n - 1);
      if (j >= n - 1) return false;
      // Steps over the origin without reading it: its channels can only be expressed once the
      // space named after it is known.
      i = value_end(t, j, n - 1);
    }
    i = skip_ws(t, i, n - 1);
    ColorSpace s;
    if (i >= n - 1 || t[i].kind != TokenKind::kIdent || !predefined_space(t[i].value, s)) return false;
    predefined_channels(s, ch);
    if (relative && !read_origin(t, n, origin_at, ch, kw, depth)) return false;
    return read_channels(t, n, i + 1, ch, relative ? &kw : nullptr, out);
  }
  if (!channels_of(f, ch)) return false;
  if (relative) {
    ++i;
    if (!read_origin(t, n, i, ch, kw, depth)) return false;
  }
  return read_channels(t, n, i, ch, relative ? &kw : nullptr, out);
}


// The computed colour as tokens: hex or a name for sRGB that came from the
// legacy functions, else the function of its space.
void emit(Arena& arena, const Color& c, std::vector<Token>& out) {
  if (c.legacy) {
    Color s = convert(c, ColorSpace::kSrgb);
    uint8_t rgba[4];
    for (int k = 0; k < 3; ++k) {
      float v = s.missing[k] ? 0 : s.c[k];
      // Rounded and clamped before the cast, because converting an out-of-range float to uint8_t
      // is undefined: 1.2 becomes 306 and then 255.
      rgba[k] = static_cast<uint8_t>(std::fmin(std::fmax(std::round(v * 255.0f), 0.0f), 255.0f));
    }
    rgba[3] = static_cast<uint8_t>(std::fmin(std::fmax(std::round(c.alpha * 255.0f), 0.0f), 255.0f));
    std::string text;
    srgb_to_css(rgba, text);
    // The token views its text, so the text has to live in the arena rather than in the local
    // string.
    std::string_view shown = arena.copy(text);
    if (shown[0] == '#') {
      // A hash token's value leaves out the leading #.
      Token h = make_token(TokenKind::kHash, shown.substr(1));
      out.push_back(h);
    } else {
      out.push_back(make_token(TokenKind::kIdent, shown));
    }
    return;
  }
  bool lab_like = c.space == ColorSpace::kLab || c.space == ColorSpace::kLch;
  // HSL and HWB never get here, since colours in those spaces carry the legacy flag; whatever is
  // not one of the four named spaces prints as color().
  std::string_view name = c.space == ColorSpace::kLab     ? "lab"
                          : c.space == ColorSpace::kLch   ? "lch"
                          : c.space == ColorSpace::kOklab ? "oklab"
                          : c.space == ColorSpace::kOklch ? "oklch"
                                                          : "color";
  std::string_view space = name == "color" ? predefined_space_name(c.space) : std::string_view{};
  append_color_function(out, name, space, c.c, lab_like, c.missing[3] ? 0 : c.alpha, c.missing);
}

// Channels out of single-precision range leave the colour as written.
bool finite(const Color& c) {
  constexpr float kMax = std::numeric_limits<float>::max();
  for (float v : c.c) {
    // The negated comparison also catches NaN, for which every ordering test is false.
    if (!(std::fabs(v) <= kMax)) return false;
  }
  return std::fabs(c.alpha) <= kMax;
}

bool is_relative(const Token* t, uint32_t n) {
  uint32_t i = skip_ws(t, 1, n);
  return i < n && t[i].kind == TokenKind::kIdent && equals_ascii_ci(t[i].value, "from");
}

// Walks the rules and replaces each computable function in their declarations: wanted() picks
// candidates by the three switches, read() evaluates them, finite() vets the result and emit()
// prints it.
struct Computer {
  Arena& arena;
  bool mix, relative, hwb;

  // Judges only the outermost function. Colours nested inside an accepted one are evaluated
  // whatever the switches say, because the outer result depends on them.
  bool wanted(const Token* t, uint32_t n) const {
    if (t[0].kind != TokenKind::kFunction) return false;
    if (equals_ascii_ci(t[0].value, "color-mix")) return mix;
    Channels ch;
    if (!channels_of(t[0].value, ch) && !equals_ascii_ci(t[0].value, "color")) return false;
    // Tested before hwb, so `hwb(from ...)` follows the relative switch.
    if (is_relative(t, n)) return relative;
    return hwb && equals_ascii_ci(t[0].value, "hwb");
  }

  // Rewrites the value when some computable function is in it.
  bool value(TokenList& v) {
    // A quick scan that spares most values the copy. It may let through functions that wanted()
    // refuses, but does not miss one it would accept.
    bool any = false;
    for (uint32_t i = 0; i < v.size && !any; ++i) {
      if (v[i].kind != TokenKind::kFunction) continue;
      any = equals_ascii_ci(v[i].value, "color-mix") || (hwb && equals_ascii_ci(v[i].value, "hwb")) ||
            is_relative(v.data + i, v.size - i);
    }
    if (!any) return false;
    std::vector<Token> out;
    bool changed = false;
    for (uint32_t i = 0; i < v.size; ++i) {
      const Token& t = v[i];
      if (t.kind == TokenKind::kFunction && !t.as_written) {
        uint32_t j = block_end(v.data, v.size, i);
        if (j < v.size) {
          uint32_t n = j + 1 - i;
          Color c;
          if (wanted(v.data + i, n) && read(v.data + i, n, c, 0) && finite(c)) {
            emit(arena, c, out);
            changed = true;
            i = j;
            continue;
          }
        }
      }
      // When a function is not replaced, only its opening token is copied and the scan goes on
      // into its arguments. That is how a color-mix() inside a gradient is found.
      out.push_back(t);
    }
    if (!changed) return false;
    // The vector dies with this call, so the tokens move to the arena and the value is pointed at
    // the new list.
    Token* p = arena.allocate_array<Token>(out.size());
    for (size_t k = 0; k < out.size(); ++k) p[k] = out[k];
    v = TokenList{p, static_cast<uint32_t>(out.size())};
    return true;
  }

  void rules(ArenaVector<Rule*>& list, uint32_t depth) {
    // Rules nested deeper than this are left unchanged, which bounds the recursion.
    if (depth > 512) return;
    for (Rule* r : list) {
      for (Declaration& d : r->declarations) {
        // A computed colour may be written as lab() or color(), which the lowering after looks for.
        if (may_hold(d, kCensusComputable) && value(d.value)) d.census |= kCensusLab;
      }
      rules(r->rules, depth + 1);
    }
  }
};

}  // namespace

// Rewrites the sheet in place, with new tokens and text allocated in the sheet's own arena.
void compute_colors(Stylesheet& sheet, bool mix, bool relative, bool hwb) {
  Computer c{*sheet.arena, mix, relative, hwb};
  c.rules(sheet.rules, 0);
}

}  // namespace quarn::css
