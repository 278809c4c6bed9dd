// CSS parse -> print (lowering for several target sets), plain and with class scoping.
// Checks: nothing crashes, two runs give the same text, and printed CSS parses again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "lib/browsers/resolve.h"
#include "lib/css/parser.h"
#include "lib/css/printer.h"
#include "lib/css/scoped_name.h"
#include "tests/fuzz/fuzz_util.h"

namespace {

using namespace quarn;

const browsers::Targets& targets(uint8_t which) {
  static const browsers::Targets kSets[4] = {
      browsers::default_targets(),
      browsers::Targets{},
      browsers::reduce_to_families(browsers::resolve("ie 11, safari 9, chrome 40, firefox 40").browsers),
      browsers::reduce_to_families(browsers::resolve("safari 14, chrome 100, firefox 100").browsers),
  };
  return kSets[which % 4];
}

struct Printed {
  bool ok = false;
  std::string text;  // the CSS, or the error
  std::string exports;
};

Printed compile(std::string_view text, uint8_t mode) {
  const bool scoped = mode & 1;
  css::ParseOptions po;
  po.filename = "fuzz.css";
  po.css_modules = scoped;
  po.nesting = !(mode & 8);
  auto parsed = css::parse(text, po);
  if (!parsed.ok()) return {false, parsed.error.describe(), {}};
  css::PrintOptions pr;
  pr.targets = targets(mode >> 1);
  pr.scoped = scoped;
  if (scoped) pr.scope_prefix = css::scoped_name_prefix("src/Fuzz.tsx:0");
  auto printed = css::print(*parsed.value, pr);
  if (!printed.ok()) return {false, printed.error.describe(), {}};
  if (printed.value->exports.has_value() != scoped) fuzz::fail("exports present iff scoped");
  std::string exports = scoped ? css::exports_to_json(*printed.value->exports) : std::string();
  return {true, std::move(printed.value->css), std::move(exports)};
}

}  // namespace

static int test_one_input(const uint8_t* data, size_t size) {
  fuzz::Input in = fuzz::split_mode(data, size);
  Printed first = compile(in.text, in.mode);
  Printed second = compile(in.text, in.mode);
  if (first.ok != second.ok || first.text != second.text || first.exports != second.exports) {
    fuzz::fail("output differs between two runs");
  }
  if (!first.ok) return 0;
  if (first.text.empty() || first.text.back() != '\n') fuzz::fail("printed CSS does not end with a line feed");
  css::ParseOptions po;
  po.filename = "printed.css";
  auto again = css::parse(first.text, po);
  // Flattening a rule nested in a pseudo-element rule (::x { f {} }, a:after { &:after {} })
  // gives "::x f" or "a:after:after", which match nothing and are not valid selectors;
  // lightningcss prints the same.
  const std::string& m = again.error.message;
  const bool pseudo_element_nesting = m.starts_with("Pseudo-elements like '::before' or '::after' can't be followed by") ||
                                      m.starts_with("Invalid pseudo class after") || m == "Invalid state";
  // An @import written in a group rule inside a style rule (s { @layer { @import } }) is
  // kept as an unknown rule and moves out with the group, where it may not stand;
  // lightningcss prints the same.
  const bool nested_import = m.starts_with("@import rules must precede");
  // Flattening wraps each level's selector list in :is(), so the output may nest deeper than
  // the input, past the limit or the stack (small-stack mode) of the parse that reads it back.
  const bool depth = m == "Overflowed the maximum nesting depth";
  if (!again.ok() && !pseudo_element_nesting && !nested_import && !depth) {
    std::string detail = again.error.describe() + "\n--- printed:\n" + first.text;
    fuzz::fail("printed CSS does not parse", detail);
  }
  return 0;
}

QUARN_FUZZ_ENTRY(test_one_input)
