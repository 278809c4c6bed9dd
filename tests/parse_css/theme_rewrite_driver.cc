// Reads file paths, one a line, from standard input; rewrites each with prefix
// QZ and breakpoint md -> 768QZ, and prints the replacements found in the
// output and the log entries, for theme_rewrite_model.py to compare.
#include <cstdio>
#include <string>
#include <string_view>

#include "src/logger/logger.h"
#include "src/parse_css/theme_rewrite.h"

namespace {

bool read_file(const std::string& path, std::string& out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return true;
}

void print_replacements(std::string_view out) {
  constexpr std::string_view kVar = "var(--QZ-", kMedia = "@media (min-width: 768QZ)";
  for (size_t i = 0; i < out.size(); ++i) {
    if (out.substr(i, kVar.size()) == kVar) {
      const size_t close = out.find(')', i);
      const size_t end = close == std::string_view::npos ? out.size() : close + 1;
      std::printf("  %.*s\n", static_cast<int>(end - i), out.data() + i);
      i = end - 1;
    } else if (out.substr(i, kMedia.size()) == kMedia) {
      std::printf("  %.*s\n", static_cast<int>(kMedia.size()), kMedia.data());
      i += kMedia.size() - 1;
    }
  }
}

}  // namespace

int main() {
  quarn::Theme theme;
  theme.prefix = "QZ";
  theme.breakpoints.emplace();
  (*theme.breakpoints)["md"] = "768QZ";
  char line[8192];
  for (int index = 0; std::fgets(line, sizeof line, stdin); ++index) {
    std::string path(line);
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
    std::string css;
    if (!read_file(path, css)) {
      std::fprintf(stderr, "cannot read %s\n", path.c_str());
      return 1;
    }
    std::printf("== %d\n", index);
    print_replacements(quarn::parse_css::theme_rewrite(css, theme));
    for (const auto& entry : quarn::logger::drain()) {
      // Messages may hold NUL bytes from the input.
      std::printf("  %s ", entry.level.c_str());
      std::fwrite(entry.message.data(), 1, entry.message.size(), stdout);
      std::fputc('\n', stdout);
    }
  }
  return 0;
}
