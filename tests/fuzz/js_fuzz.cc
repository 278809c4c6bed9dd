// Parse (every source type) -> semantic analysis -> code generation with a source map.
// Checks: nothing crashes, the same input prints the same code and map twice, and code
// printed from a successful parse parses again without error.
#include <cstddef>
#include <cstdint>
#include <string>

#include "lib/base/arena.h"
#include "lib/js/codegen.h"
#include "lib/js/parser.h"
#include "lib/js/semantic.h"
#include "tests/fuzz/fuzz_util.h"

namespace {

using namespace quarn;

js::SourceType source_type(uint8_t mode) {
  js::SourceType type;
  switch (mode % 6) {
    case 0: type.module_kind = js::ModuleKind::kScript; break;
    case 1: break;
    case 2: type.jsx = true; break;
    case 3: type.language = js::Language::kTypeScript; break;
    case 4: type.language = js::Language::kTypeScript; type.jsx = true; break;
    case 5: type.language = js::Language::kTypeScriptDeclaration; break;
  }
  return type;
}

struct Printed {
  bool parsed = false;
  bool printed = false;
  std::string code, map;
};

Printed run(std::string_view source, js::SourceType type, const js::ParseOptions& options, bool comments) {
  base::Arena arena;
  js::ParseResult parsed = js::parse(arena, source, type, options);
  if (!parsed.program) fuzz::fail("parse returned no program");
  if (!parsed.ok() && !parsed.program->body.empty()) fuzz::fail("failed parse left statements");
  js::Semantic semantic = js::analyze(*parsed.program, arena);
  (void)semantic;
  js::CodegenOptions co;
  co.source_text = source;
  co.comment_list = parsed.comments;
  co.comments = comments;
  co.source_map = true;
  co.source_path = "fuzz.tsx";
  co.map_file = "fuzz.js";
  js::CodegenResult out = js::generate(*parsed.program, co);
  return {parsed.ok(), out.ok, std::move(out.code), std::move(out.source_map)};
}

bool depth_error(const js::ParseResult& r) {
  for (const auto& d : r.diagnostics) {
    if (d.message.find("deep") != std::string::npos || d.message.find("nest") != std::string::npos) return true;
  }
  return false;
}

}  // namespace

static int test_one_input(const uint8_t* data, size_t size) {
  fuzz::Input in = fuzz::split_mode(data, size);
  js::SourceType type = source_type(in.mode);
  js::ParseOptions options;
  options.preserve_parens = !(in.mode & 0x40);
  options.allow_return_outside_function = in.mode & 0x80;
  bool comments = !(in.mode & 0x20);

  Printed first = run(in.text, type, options, comments);
  Printed second = run(in.text, type, options, comments);
  if (first.code != second.code || first.map != second.map) fuzz::fail("output differs between two runs");
  if (!first.parsed || !first.printed) return 0;

  base::Arena arena;
  js::ParseResult again = js::parse(arena, first.code, type, options);
  if (!again.ok() && !depth_error(again)) {
    std::string detail = again.diagnostics[0].message + " at " + std::to_string(again.diagnostics[0].start) +
                         "\n--- printed:\n" + first.code;
    fuzz::fail("printed code does not parse", detail);
  }
  // Without comments, printing is a fixed point: printed code prints as itself. A difference
  // means the printed text was read back as another tree (a missing parenthesis, say).
  if (!comments && again.ok()) {
    Printed twice = run(first.code, type, options, comments);
    if (twice.printed && twice.code != first.code) {
      fuzz::fail("printed code prints differently", "--- once:\n" + first.code + "\n--- twice:\n" + twice.code);
    }
  }
  return 0;
}

QUARN_FUZZ_ENTRY(test_one_input)
