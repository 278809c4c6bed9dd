// The component CSS compile: optional theme rewrite, parse, scoping, print.
// Checks: nothing crashes, two runs give the same result and the same log entries.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "src/logger/logger.h"
#include "src/parse_css/compile.h"
#include "src/parse_css/theme_rewrite.h"
#include "tests/fuzz/fuzz_util.h"

namespace {

using namespace quarn;

// Bits 2 and 3 of the mode byte pick the theme, since test_one_input already uses bit 0 for scoped
// and bit 1 for use_theme. Mode 10, for example, turns use_theme on and gives (10 >> 2) % 4 = 2,
// the "ds" theme with two breakpoints.
std::optional<Theme> theme(uint8_t mode) {
  switch ((mode >> 2) % 4) {
    case 0: return std::nullopt;
    case 1: return Theme{};
    case 2: {
      Theme t;
      t.prefix = "ds";
      t.breakpoints.emplace();
      (*t.breakpoints)["md"] = "768px";
      (*t.breakpoints)["lg"] = "1024px";
      return t;
    }
    default: {
      Theme t;
      t.breakpoints.emplace();
      (*t.breakpoints)["x"] = "{";  // a breakpoint value nobody should trust
      return t;
    }
  }
}

// Flattens either outcome to one string so that two runs can be compared with ==. A difference
// shows only in what is written here, so a new field of the result has to be added to be checked.
std::string describe(const parse_css::CompileResult& result) {
  if (const auto* e = std::get_if<parse_css::CompileError>(&result)) return "error: " + e->message;
  const auto& c = std::get<parse_css::CompiledCss>(result);
  std::string out = c.css;
  if (c.exports) {
    // Entries are written in iteration order, so a changed order between two runs counts as a
    // difference too.
    for (const auto& [local, exported] : *c.exports) {
      out += "\n" + local + " -> " + exported.name;
      for (const auto& name : exported.composes) out += " " + name;
      if (exported.referenced) out += " (referenced)";
    }
  }
  return out;
}

std::string logs() {
  std::string out;
  for (const auto& entry : logger::drain()) out += entry.level + ": " + entry.message + "\n";
  return out;
}

}  // namespace

static int test_one_input(const uint8_t* data, size_t size) {
  fuzz::Input in = fuzz::split_mode(data, size);
  const bool scoped = in.mode & 1, use_theme = in.mode & 2;
  const std::optional<Theme> t = theme(in.mode);
  // Discards entries left from before this input, which would otherwise land in first_logs and not
  // in second_logs.
  logs();
  std::string first = describe(parse_css::compile(in.text, "src/Fuzz.tsx:0", scoped, use_theme, t));
  std::string first_logs = logs();
  std::string second = describe(parse_css::compile(in.text, "src/Fuzz.tsx:0", scoped, use_theme, t));
  std::string second_logs = logs();
  if (first != second || first_logs != second_logs) fuzz::fail("output differs between two runs");
  if (use_theme) {
    // The rewrite alone, as the host's CSS hook may see it.
    std::string rewritten = parse_css::theme_rewrite(in.text, t);
    if (rewritten != parse_css::theme_rewrite(in.text, t)) fuzz::fail("theme rewrite differs between two runs");
    // Drops what the two rewrites logged; only their text is compared.
    logs();
  }
  return 0;
}

QUARN_FUZZ_ENTRY(test_one_input)
