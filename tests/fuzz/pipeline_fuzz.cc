// The whole transform of one source file, without Node: parse, analyse, the three passes,
// CSS compile through a CSS callback, CSS file (into a directory that does not exist, so
// nothing is written), print with a source map.
// Checks: nothing crashes, two runs give the same result, and the printed code parses.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "lib/base/arena.h"
#include "lib/js/parser.h"
#include "src/logger/logger.h"
#include "src/records.h"
#include "src/transform/pipeline.h"
#include "src/transform/source_type.h"
#include "tests/fuzz/fuzz_util.h"

namespace {

using namespace quarn;

constexpr std::string_view kPaths[] = {"src/Fuzz.js", "src/Fuzz.jsx", "src/Fuzz.ts", "src/Fuzz.tsx", "src/fuzz.d.ts"};

std::string describe(const std::optional<TransformResult>& r) {
  std::string out;
  for (const auto& entry : logger::drain()) out += entry.level + ": " + entry.message + "\n";
  if (!r) return out + "(no result)";
  out += r->code + "\n--- css\n" + r->css + "\n--- map\n" + (r->sourcemap ? r->sourcemap->to_json() : "(none)") + "\n--- name\n" +
         r->generated_css_name.value_or("(none)");
  for (const auto& entry : r->logs) out += "\n" + entry.level + ": " + entry.message;
  return out;
}

struct Run {
  std::string text;           // everything the call returned and logged
  std::optional<std::string> code;
};

Run run(std::string_view source, uint8_t mode) {
  TransformOptions options;
  options.css_out_dir = "/nonexistent/quarn-fuzz";
  if (mode & 8) options.class_name_list = std::vector<std::string>{"className", "class", "tw"};
  if (mode & 16) {
    options.use_theme = true;
    Theme theme;
    theme.prefix = "ds";
    theme.breakpoints.emplace();
    (*theme.breakpoints)["md"] = "768px";
    options.theme = theme;
  }
  CssCallback identity = [](std::string_view css) { return std::optional<std::string>(std::string(css)); };
  CssCallback failing = [](std::string_view) { return std::optional<std::string>(); };
  CssCallback wrapping = [](std::string_view css) {
    return std::optional<std::string>(".wrap{" + std::string(css) + "}");
  };
  const CssCallback* callback = nullptr;
  switch ((mode >> 5) % 4) {
    case 1: callback = &identity; break;
    case 2: callback = &failing; break;
    case 3: callback = &wrapping; break;
  }
  auto result = transform::transform(source, kPaths[(mode & 7) % 5], options, callback);
  Run out{describe(result), std::nullopt};
  if (result) out.code = std::move(result->code);
  return out;
}

}  // namespace

static int test_one_input(const uint8_t* data, size_t size) {
  fuzz::Input in = fuzz::split_mode(data, size);
  logger::drain();
  const std::string_view path = kPaths[(in.mode & 7) % 5];
  Run first = run(in.text, in.mode);
  Run second = run(in.text, in.mode);
  if (first.text != second.text) fuzz::fail("output differs between two runs");
  if (!first.code) return 0;
  base::Arena arena;
  // Read back as the pipeline reads: a regular expression the engine would reject passes as written.
  js::ParseOptions options;
  options.check_regexp_patterns = false;
  js::ParseResult again = js::parse(arena, *first.code, *transform::source_type_from_path(path), options);
  if (!again.ok()) {
    bool depth = again.diagnostics[0].message.find("deep") != std::string::npos;
    if (!depth) fuzz::fail("printed code does not parse", again.diagnostics[0].message + "\n--- printed:\n" + *first.code);
  }
  return 0;
}

QUARN_FUZZ_ENTRY(test_one_input)
