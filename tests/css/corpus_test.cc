// Real CSS shipped in npm packages: every file is parsed and printed, and the
// printed CSS must read back to itself (print is a fixed point once lowered).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/css/compile_helper.h"

namespace quarn::css {
namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kStride = 4;  // sanitizer builds are slow: every fourth file
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang announces the sanitizer through __has_feature, GCC through the macro tested above. The #if
// is nested because a preprocessor without __has_feature could not parse the call in the same
// condition.
constexpr size_t kStride = 4;
#else
constexpr size_t kStride = 1;
#endif
#else
constexpr size_t kStride = 1;
#endif

// Packages of the differential corpus (see tests/css_conformance/corpus.js).
constexpr const char* kPackages[] = {
    "bootstrap/dist/css", "bulma/css", "normalize.css", "modern-normalize", "sanitize.css",
    "the-new-css-reset/css", "animate.css", "@fortawesome/fontawesome-free/css", "@mdi/font/css",
    "bootstrap-icons/font", "open-props/src", "@primer/css/dist", "@primer/primitives/dist/css",
    "foundation-sites/dist/css", "purecss/build", "water.css/out", "tailwindcss", "uikit/dist/css",
    "spectre.css/dist", "@picocss/pico/css", "daisyui", "@radix-ui/colors", "github-markdown-css",
    "highlight.js/styles", "@tabler/core/dist/css",
};

std::string read(const fs::path& p) {
  // Binary mode hands CR LF and odd bytes to the parser unchanged.
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(CssCorpus, RealStylesheetsPrintToAFixedPoint) {
  fs::path root = fs::path(QUARN_SOURCE_DIR) / "node_modules";
  std::vector<fs::path> files;
  for (const char* pkg : kPackages) {
    fs::path dir = root / pkg;
    // A package that is not installed is skipped; the check for more than 100 files below catches
    // an absent corpus.
    if (!fs::exists(dir)) continue;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
      const fs::path& p = it->path();
      std::string name = p.filename().string();
      if (it->is_regular_file() && p.extension() == ".css" && name.find(".min.") == std::string::npos) {
        files.push_back(p);
      }
    }
  }
  ASSERT_GT(files.size(), 100u) << "corpus missing: run npm install in " << QUARN_SOURCE_DIR;
  size_t bytes = 0, parsed = 0, fixed = 0, scoped_ok = 0;
  std::vector<std::string> not_fixed;
  // Directory order is unspecified, so sorting keeps the files picked by the stride, and the
  // failure named first, the same between runs.
  std::sort(files.begin(), files.end());
  for (size_t i = 0; i < files.size(); i += kStride) {
    const fs::path& p = files[i];
    std::string css = read(p);
    bytes += css.size();
    auto once = testing::compile(css);
    if (!once.ok) continue;  // a few files are rejected on purpose (invalid media queries)
    ++parsed;
    // The first pass already lowered the CSS for the default targets. This one runs with kNone, so
    // a difference comes from reading and printing the text again, not from further lowering.
    auto twice = testing::compile(once.text, nullptr, testing::Targets::kNone);
    if (twice.ok && twice.text == once.text) {
      ++fixed;
    } else if (not_fixed.size() < 5) {
      not_fixed.push_back(p.string());
    }
    // Reached only by files that compiled unscoped, which is why scoped_ok can be held equal to
    // parsed below.
    if (testing::compile(css, "corpus.css").ok) ++scoped_ok;
  }
  std::printf("css corpus: %zu files, %.1f MB, %zu parsed, %zu print to a fixed point, %zu compile scoped\n",
              files.size(), bytes / 1048576.0, parsed, fixed, scoped_ok);
  // Whole numbers avoid a fraction: 1000 files at stride 4 give 250 * 98 = 24500, so at least 246
  // of the 250 files tried must parse.
  EXPECT_GT(parsed * 100, (files.size() / kStride) * 98);
  EXPECT_EQ(fixed, parsed) << (not_fixed.empty() ? "" : not_fixed[0]);
  EXPECT_EQ(scoped_ok, parsed);
}

}  // namespace
}  // namespace quarn::css
