#pragma once
// Text pieces of the object style form: numbers and property names as CSS wants them.
#include <string>
#include <string_view>

namespace quarn::quarn_property {

// Shortest decimal text that reads back as the same double, never with an
// exponent, without a decimal point for integral values: 4, 0.5, 1 and 21 zeros for 1e21.
std::string format_number(double value);

// camelCase to kebab-case: each uppercase character becomes "-" (unless it
// starts the text) and its lowercase form. backgroundColor -> background-color.
std::string convert_property_name(std::string_view key);

}  // namespace quarn::quarn_property
