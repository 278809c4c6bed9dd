#pragma once
// The passes that run over the model between parsing and printing.
#include <string>

#include "lib/browsers/targets.h"
#include "lib/css/ast.h"
#include "lib/css/printer.h"

namespace quarn::css {

// Class scoping: replaces class and id names, keyframes, counter-style,
// container, grid line/area and view-transition names by prefix + "_" + name,
// removes `composes` declarations into the export map. Dashed idents are left
// alone. :global(...) contents are unwrapped unscoped, :local(...) scoped.
bool apply_scoping(Stylesheet& sheet, const std::string& prefix, ExportMap& exports, Error& error);

// Style rules whose selector list holds a selector some target does not
// support: wrapped in :is() when that keeps every specificity, else split into
// a rule for the supported selectors and one per unsupported selector. Runs
// before flatten_nesting; no targets means nothing to do.
void split_unsupported_selectors(Stylesheet& sheet, const browsers::Targets& targets);

// For browsers without :is(): an :is() holding one compound without a type
// selector is written as that compound (".a:is(.b)" -> ".a.b"). Runs after
// flatten_nesting.
void inline_single_is(Stylesheet& sheet);

// A relative nested selector made explicit: "& " in front, or "&" before a
// leading combinator (".a" -> "& .a", "> .a" -> "& > .a").
Selector* with_leading_nesting(Arena& arena, const Selector* s);

// Flattens nested style rules into plain rules (nested group rules move
// outside with the parent selector inside them) and resolves every "&". Fails
// when the flat selectors would be too large to print (each "&" copies its
// parent, so nesting can double them at every level).
bool flatten_nesting(Stylesheet& sheet, const browsers::Targets& targets, Error& error);

// What the declaration values hold that the colour lowerings look for, from one walk over
// them: a lowering that would find none of its functions anywhere is not run.
struct ValueCensus {
  bool light_dark = false;    // light-dark(), or a color-scheme declaration
  bool lab_family = false;    // color(), lab(), lch(), oklab(), oklch()
  bool computable = false;    // color-mix(), hwb(), or "from" (relative colours)
};
// Also marks each declaration with what its value holds (Declaration::census).
ValueCensus take_value_census(Stylesheet& sheet);
inline constexpr uint8_t kCensusTaken = 0x80, kCensusLab = 1, kCensusComputable = 2, kCensusLightDark = 4;
// Whether a declaration's value may hold what `bit` stands for: false only when the census
// looked and found none.
inline bool may_hold(const Declaration& d, uint8_t bit) { return !(d.census & kCensusTaken) || (d.census & bit); }

// Static color-mix() (mix) and relative colours (relative) are computed into
// the colour function of their space, or hex for the sRGB spaces; static
// hwb() becomes hex (hwb).
void compute_colors(Stylesheet& sheet, bool mix, bool relative, bool hwb);

// light-dark(a, b) becomes var(--lightningcss-light, a) var(--lightningcss-dark, b),
// and each color-scheme declaration sets those two properties (with a
// prefers-color-scheme: dark rule after the rule for "light dark").
void lower_light_dark(Stylesheet& sheet);

// Static lab()/lch() (lab), oklab()/oklch() (oklab) and color() values get
// an sRGB fallback declaration first; oklab()/oklch() are then written as
// lab(). Custom properties get the fallback in place and the modern value in
// an @supports (color: lab(0% 0 0)) rule after the rule.
// With `p3_middle` a color(display-p3 ...) declaration goes between the two.
// With `p3_all` (every target shows display-p3) that declaration replaces the
// sRGB fallback.
void lower_colors(Stylesheet& sheet, bool lab, bool oklab, bool color_function, bool p3_middle, bool p3_all);

// rgb()/hsl() with space-separated channels written in the comma form
// (rgba()/hsla() with an alpha), for browsers that lack the newer syntax.
void lower_space_separated_colors(Stylesheet& sheet);

// What lower_properties rewrites: clamp(a, b, c) as max(a, min(b, c));
// the inset shorthand as top, bottom, left, right; the logical shorthands
// (margin-/padding-inline/-block) as their -start/-end longhands, inset-block
// and its longhands as top/bottom; where the inline longhands are missing,
// left/right in :dir(ltr) and :dir(rtl) copies of the rule. Values with var()
// or env() stay as written.
struct PropertyLowering {
  bool clamp = false, inset = false, logical = false;
  // The inline-start/-end longhands are missing too: written per direction.
  bool inset_longhands = false, margin_longhands = false, border_radius = false;
};
void lower_properties(Stylesheet& sheet, const PropertyLowering& what);

// Vendor prefixes the targets need added before the standard declaration,
// prefixed copies none of them needs removed, and :-webkit-any() /
// :-moz-any() copies of rules with :is() of compound selectors where targets
// lack :is().
void add_prefixes(Stylesheet& sheet, const browsers::Targets& targets);

// Feature support with the targets; no targets means everything is supported.
enum class LoweredFeature { kNesting, kMediaRangeSyntax, kIsSelector, kDirSelector, kLightDark, kLangSelectorList,
                            kLabColors, kOklabColors, kColorFunction, kHasSelector, kColorMix,
                            kDisplayP3WithoutLab, kHwbColors,  // true when some target has color() but not lab()
                            kRelativeColors, kNotSelectorList, kClamp, kInset, kLogicalProperties,
                            kDisplayP3Colors, kLogicalInsetLonghands, kLogicalMarginPaddingLonghands,
                            kLogicalBorderRadius, kSpaceSeparatedColors };
bool targets_support(const browsers::Targets& targets, LoweredFeature feature);

}  // namespace quarn::css
