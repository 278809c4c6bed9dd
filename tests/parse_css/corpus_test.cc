// Real CSS from npm packages through compile: every file that compiles must
// compile the same way with the theme rewrite on (the rewrite re-serialises
// every token and drops comments, so this measures how faithful that is), and
// scoped compiles must export the names they replace.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "src/logger/logger.h"
#include "src/parse_css/compile.h"
#include "src/parse_css/theme_rewrite.h"

#ifndef QUARN_SOURCE_DIR
#error "QUARN_SOURCE_DIR must name the repository root"
#endif
#ifndef QUARN_CORPUS_BYTE_LIMIT
// Counts CSS source bytes, not compiled output: 64u << 20 is 67,108,864. The surrounding guard
// lets a build define another limit.
#define QUARN_CORPUS_BYTE_LIMIT (64u << 20)
#endif

namespace {

namespace fs = std::filesystem;
using quarn::parse_css::compile;
using quarn::parse_css::CompiledCss;
using quarn::parse_css::CompileError;

// A package that is not installed is skipped without an error, so a gap in this list shows up only
// through the minimum file count in the test.
constexpr const char* kPackages[] = {
    "bootstrap", "bulma", "animate.css", "normalize.css", "modern-normalize", "sanitize.css", "water.css",
    "purecss", "spectre.css", "open-props", "@picocss/pico", "github-markdown-css", "highlight.js",
    "the-new-css-reset", "uikit", "foundation-sites", "@primer/css", "@tabler/core", "@fortawesome/fontawesome-free",
    "@mdi/font", "bootstrap-icons", "daisyui", "tailwindcss", "@radix-ui/colors",
};

// The length check has to come first: with a suffix longer than the string, the unsigned
// subtraction would wrap around.
bool ends_with(const std::string& s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::vector<fs::path> corpus_files() {
  std::vector<fs::path> files;
  const fs::path root = fs::path(QUARN_SOURCE_DIR) / "node_modules";
  for (const char* package : kPackages) {
    const fs::path dir = root / package;
    if (!fs::is_directory(dir)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      if (!entry.is_regular_file()) continue;
      const std::string name = entry.path().filename().string();
      // Minified and right-to-left copies repeat the same rules.
      if (!ends_with(name, ".css") || ends_with(name, ".min.css") || ends_with(name, ".rtl.css")) continue;
      // The search starts after the root's own path, so only a nested "/node_modules/" matches.
      // Dependencies installed inside a listed package are left out, as they are not that
      // package's CSS.
      if (entry.path().string().find("/node_modules/", root.string().size()) != std::string::npos) continue;
      files.push_back(entry.path());
    }
  }
  // Directory iteration order is unspecified. Sorting makes the byte limit pick the same files on
  // each run and keeps the report order stable.
  std::sort(files.begin(), files.end());
  return files;
}

// Binary mode keeps line endings and other bytes as they are on disk. A file that cannot be opened
// reads as an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// The printed "!" comments come first; the theme rewrite removes them.
std::string_view without_leading_comments(std::string_view css) {
  while (css.substr(0, 2) == "/*") {
    const size_t end = css.find("*/\n");
    if (end == std::string_view::npos) break;
    css.remove_prefix(end + 3);
  }
  return css;
}

TEST(CompileCorpus, ThemeRewriteKeepsRealCss) {
  const std::vector<fs::path> files = corpus_files();
  ASSERT_GE(files.size(), 100u) << "CSS corpus missing: run `npm install` in " << QUARN_SOURCE_DIR;
  double rewrite_seconds = 0;
  size_t bytes = 0, compiled = 0, rejected = 0, compared = 0, identical = 0, scoped_ok = 0, exported = 0;
  std::vector<std::string> differing;
  std::vector<std::pair<std::string, size_t>> rejections;
  const auto start = std::chrono::steady_clock::now();
  for (const auto& path : files) {
    const std::string css = read_file(path);
    // Skips rather than stops, so a smaller file later in the order can still use the remaining
    // budget. Skipped files enter none of the counts.
    if (bytes + css.size() > QUARN_CORPUS_BYTE_LIMIT) continue;
    bytes += css.size();
    const std::string label = path.filename().string() + ":0";
    const auto rewrite_start = std::chrono::steady_clock::now();
    // This direct call is for the timing and the size check only; the comparison below has compile
    // do the rewrite itself.
    const std::string rewritten = quarn::parse_css::theme_rewrite(css, std::nullopt);
    rewrite_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - rewrite_start).count();
    // Growth is capped at a quarter: a 1000-byte file may become at most 1250 bytes. Some growth
    // is legitimate, such as ".5" written as "0.5" or unclosed blocks being closed.
    EXPECT_LE(rewritten.size(), css.size() + css.size() / 4) << path;
    auto plain = compile(css, label, false, false, std::nullopt);
    auto* plain_css = std::get_if<CompiledCss>(&plain);
    if (!plain_css) {
      ++rejected;
      // Grouped by message, without the location.
      std::string message = std::get<CompileError>(plain).message;
      // If the location is not found, rfind gives npos and the whole message is kept as the group
      // key.
      message = message.substr(0, message.rfind(" at " + label));
      auto it = std::find_if(rejections.begin(), rejections.end(), [&](const auto& r) { return r.first == message; });
      if (it == rejections.end()) {
        rejections.push_back({message, 1});
      } else {
        ++it->second;
      }
      // A rejected file has no baseline, so it takes no part in the theme or scoping comparisons.
      continue;
    }
    ++compiled;
    EXPECT_TRUE(plain_css->css.size() > 0 && plain_css->css.back() == '\n') << path;
    EXPECT_FALSE(plain_css->exports.has_value()) << path;
    // Files that use "$" or "@screen" themselves mean something else under the theme rewrite.
    if (css.find('$') == std::string::npos && css.find("@screen") == std::string::npos) {
      ++compared;
      auto themed = compile(css, label, false, true, std::nullopt);
      auto* themed_css = std::get_if<CompiledCss>(&themed);
      // A themed compile that fails counts as a difference too, since the plain compile of the
      // same source succeeded.
      if (themed_css && without_leading_comments(plain_css->css) == themed_css->css) {
        ++identical;
      } else {
        differing.push_back(path.string().substr(std::string(QUARN_SOURCE_DIR).size() + 1));
      }
    }
    auto scoped = compile(css, label, true, false, std::nullopt);
    if (auto* scoped_css = std::get_if<CompiledCss>(&scoped)) {
      ++scoped_ok;
      EXPECT_TRUE(scoped_css->exports.has_value()) << path;
      exported += scoped_css->exports->size();
    }
  }
  // Empties the log of whatever the rewrites reported, so that a later test draining it sees only
  // its own entries.
  quarn::logger::drain();
  // The clock started before the first file was read, so this span also includes the file reads
  // and the separately timed rewrites.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("corpus: %zu files, %.1f MB; compiled %zu, rejected %zu; scoped compiled %zu with %zu exported names\n",
              compiled + rejected, bytes / 1e6, compiled, rejected, scoped_ok, exported);
  std::printf("theme rewrite on vs off: %zu of %zu identical (%.2f%%); %.2f s for all compiles\n", identical,
              compared, compared ? 100.0 * identical / compared : 0.0, seconds);
  std::printf("theme rewrite alone: %.1f MB/s\n", rewrite_seconds > 0 ? bytes / 1e6 / rewrite_seconds : 0.0);
  for (const auto& [message, count] : rejections) std::printf("  rejected %zu: %s\n", count, message.c_str());
  for (size_t i = 0; i < differing.size() && i < 10; ++i) std::printf("  differs: %s\n", differing[i].c_str());
  // Checked after the printing, so the totals and the first ten differing paths are already shown
  // when this fails.
  EXPECT_EQ(identical, compared);
  // Class scoping never turns a valid stylesheet into a failure here: no corpus file uses `composes`.
  EXPECT_EQ(scoped_ok, compiled);
}

}  // namespace
