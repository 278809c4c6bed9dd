#pragma once
// CSS features whose support decides a lowering. The support table behind
// `supported_by_all` is generated from browser compatibility data.
#include <string_view>

#include "lib/browsers/targets.h"

namespace quarn::browsers {

enum class Feature {
  kCssNesting,              // native `&` nesting of style rules
  kMediaRangeSyntax,        // @media (400px <= width <= 700px)
  kIsSelector,              // :is()
  kNotSelectorList,         // :not(a, b)
  kDirSelector,             // :dir(ltr)
  kLangSelectorList,        // :lang(en, fr)
  kLabColors,               // lab(), lch()
  kOklabColors,             // oklab(), oklch()
  kColorFunction,           // color(display-p3 ...)
  kColorMix,                // color-mix()
  kLightDark,               // light-dark()
  kHexAlphaColors,          // #rrggbbaa
  kSpaceSeparatedColors,    // rgb(0 0 0 / 50%)
  kClampFunction,           // clamp()
  kLogicalProperties,       // margin-inline-start and friends
  kInsetProperty,           // inset shorthand
  kPlaceProperties,         // place-items and friends
  kDoublePositionGradients, // linear-gradient(red 0 50%, ...)
  kHasSelector,             // :has()
  kDisplayP3Colors,         // color(display-p3 ...), partial support included
  kHwbColors,               // hwb(200 20% 30%)
  kRelativeColors,          // oklch(from red l c h)
  kLogicalInsetLonghands,   // inset-inline-start, inset-block-start
  kLogicalMarginPaddingLonghands,  // margin-inline-start, padding-block-start and friends
  kLogicalBorderRadius,     // border-start-start-radius and friends
  kFocusVisibleSelector,    // :focus-visible
  kReadOnlyWriteSelectors,  // :read-only, :read-write
  kBackdropSelector,        // ::backdrop
  kPartSelector,            // ::part()
  kSelectionSelector,       // ::selection
  kCount
};

// True when every targeted family supports the feature; no targets means
// "assume everything is supported".
bool supported_by_all(const Targets& targets, Feature feature);

// True when some targeted family supports `feature` but not `lacking`.
bool supported_by_some_without(const Targets& targets, Feature feature, Feature lacking);

// The enumerator's name ("kCssNesting"), for diagnostics; "" for kCount.
std::string_view feature_name(Feature feature);

}  // namespace quarn::browsers
