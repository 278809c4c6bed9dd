// TypeScript's own lib.*.d.ts and the declaration files of @types/react and @types/node parse
// without a single diagnostic.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "lib/base/arena.h"
#include "lib/js/parser.h"
#include "tests/js/read_file.h"

namespace {

namespace fs = std::filesystem;
const fs::path kModules = fs::path(QUARN_SOURCE_DIR) / "node_modules";

using quarn::js::testing::read_file;

bool is_declaration_file(const fs::path& p) {
  std::string name = p.filename().string();
  // The size test comes first because name.size() - s.size() is unsigned: for "a.ts" and ".d.mts"
  // it would wrap around to a huge position.
  auto ends = [&](std::string_view s) { return name.size() >= s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0; };
  return ends(".d.ts") || ends(".d.mts") || ends(".d.cts");
}

TEST(DeclarationFiles, ParseWithoutErrors) {
  const fs::path lib = kModules / "typescript" / "lib";
  ASSERT_TRUE(fs::is_directory(lib)) << "typescript is not installed at " << lib << " (run npm install)";
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(lib)) {
    std::string name = e.path().filename().string();
    // rfind with position 0 is a starts-with test. It leaves out other declaration files in that
    // directory, such as typescript.d.ts.
    if (name.rfind("lib.", 0) == 0 && is_declaration_file(e.path())) files.push_back(e.path());
  }
  // Taken before the packages are added, so the minimum checked at the end applies to TypeScript's
  // own files alone.
  size_t lib_count = files.size();
  for (const char* pkg : {"@types/react", "@types/node"}) {
    const fs::path dir = kModules / pkg;
    ASSERT_TRUE(fs::is_directory(dir)) << pkg << " is not installed (run npm install)";
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      if (e.is_regular_file() && is_declaration_file(e.path())) files.push_back(e.path());
    }
  }
  // Directory iteration has no fixed order; sorting makes the first failure the same from run to
  // run.
  std::sort(files.begin(), files.end());
  size_t bytes = 0;
  double seconds = 0;
  std::vector<std::string> failures;
  quarn::js::SourceType type{quarn::js::Language::kTypeScriptDeclaration, quarn::js::ModuleKind::kModule, false};
  for (const auto& f : files) {
    std::string src = read_file(f);
    bytes += src.size();
    // Reading the file is left out of the measured time, and so is freeing the arena, which
    // happens after seconds is updated.
    auto t0 = std::chrono::steady_clock::now();
    quarn::base::Arena arena;
    auto r = quarn::js::parse(arena, src, type);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!r.ok()) failures.push_back(f.string() + ": " + r.diagnostics[0].message + " at " + std::to_string(r.diagnostics[0].start));
  }
  std::printf("declaration files: %zu of %zu parse without errors (%zu TypeScript lib files, %.1f MB, %.0f MB/s)\n",
              files.size() - failures.size(), files.size(), lib_count, bytes / 1e6, seconds > 0 ? bytes / 1e6 / seconds : 0);
  EXPECT_GT(lib_count, 80u);
  // The streamed message is evaluated only when the expectation fails, so failures[0] exists
  // whenever it is read.
  EXPECT_TRUE(failures.empty()) << failures.size() << " files fail, first: " << failures[0];
}

}  // namespace
