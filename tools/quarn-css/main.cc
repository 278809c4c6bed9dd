// quarn-css [--scoped LABEL] [--exports OUT.json] [--targets QUERY] [--prefix] FILE
// Compiles one CSS file the way component CSS is compiled and prints it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/resource.h>

#include "lib/browsers/resolve.h"
#include "lib/css/parser.h"
#include "lib/css/printer.h"
#include "lib/css/scoped_name.h"
#include "tools/common/peak_rss.h"

namespace {

using quarn::tools::peak_rss_kb;

bool read_file(const char* path, std::string& out) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  char buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return true;
}

// The settings of one compile: targets resolved afresh each time, as the
// compile step does (a query that does not resolve means no targets), and
// class scoping under LABEL's names when a label is given.
quarn::css::PrintOptions print_options(const char* label, const char* query) {
  using namespace quarn;
  css::PrintOptions pr;
  if (query) {
    auto r = browsers::resolve(query);
    if (r.ok()) pr.targets = browsers::reduce_to_families(r.browsers);
  } else {
    pr.targets = browsers::default_targets();
  }
  if (label) {
    pr.scoped = true;
    pr.scope_prefix = css::scoped_name_prefix(label);
  }
  return pr;
}

// --bench N: compile N times in-process (after one untimed compile) and report the time on stderr as
// "bench: <bytes> <iterations> <total-ns> <peak-rss-kb>".
int run_bench(const std::string& text, const char* label, const char* query, long n) {
  using namespace quarn;
  size_t sink = 0;
  std::chrono::steady_clock::time_point t0;
  // One compile before the timed ones, as lightningcss gets its warm-up round: the first
  // compile of a process also resolves the default targets and takes the arena's first
  // pages from the system, which a build's later compiles in the same process do not.
  for (long k = -1; k < n; ++k) {
    if (k == 0) t0 = std::chrono::steady_clock::now();
    css::ParseOptions po;
    po.filename = label ? label : "bench.css";
    po.css_modules = label != nullptr;
    auto parsed = css::parse(text, po);
    if (!parsed.ok()) return 1;
    auto printed = css::print(*parsed.value, print_options(label, query));
    if (!printed.ok()) return 1;
    sink += printed.value->css.size();
  }
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count();
  std::fprintf(stderr, "bench: %zu %ld %lld %ld\n", text.size(), n, static_cast<long long>(ns), peak_rss_kb());
  return sink ? 0 : 0;
}

int usage() {
  std::fputs("usage: quarn-css [--scoped LABEL] [--exports OUT.json] [--targets QUERY] [--prefix] [--bench N] FILE\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const char* label = nullptr;
  const char* exports_path = nullptr;
  const char* query = nullptr;
  const char* file = nullptr;
  long bench = 0;
  bool prefix = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--scoped") && i + 1 < argc) {
      label = argv[++i];
    } else if (!std::strcmp(argv[i], "--exports") && i + 1 < argc) {
      exports_path = argv[++i];
    } else if (!std::strcmp(argv[i], "--targets") && i + 1 < argc) {
      query = argv[++i];
    } else if (!std::strcmp(argv[i], "--prefix")) {
      prefix = true;
    } else if (!std::strcmp(argv[i], "--bench") && i + 1 < argc) {
      bench = std::strtol(argv[++i], nullptr, 10);
    } else if (argv[i][0] == '-' && argv[i][1] == '-') {
      return usage();
    } else if (!file) {
      file = argv[i];
    } else {
      return usage();
    }
  }
  if (!file) return usage();
  std::string text;
  if (!read_file(file, text)) {
    std::fprintf(stderr, "cannot read %s\n", file);
    return 1;
  }
  using namespace quarn;
  if (bench > 0) return run_bench(text, label, query, bench);
  css::ParseOptions po;
  po.filename = label ? label : file;
  po.css_modules = label != nullptr;
  auto parsed = css::parse(text, po);
  if (!parsed.ok()) {
    std::string m = "Failed to parse CSS: " + parsed.error.describe() + "\n";
    std::fputs(m.c_str(), stderr);
    return 1;
  }
  css::PrintOptions options = print_options(label, query);
  options.prefix = prefix;
  auto printed = css::print(*parsed.value, options);
  if (!printed.ok()) {
    printed.error.filename = po.filename;
    std::string m = "Failed to convert stylesheet to CSS: " + printed.error.describe() + "\n";
    std::fputs(m.c_str(), stderr);
    return 1;
  }
  std::fwrite(printed.value->css.data(), 1, printed.value->css.size(), stdout);
  if (exports_path) {
    FILE* f = std::fopen(exports_path, "wb");
    if (!f) {
      std::fprintf(stderr, "cannot write %s\n", exports_path);
      return 1;
    }
    std::string json = printed.value->exports ? css::exports_to_json(*printed.value->exports) : "null";
    json.push_back('\n');
    std::fwrite(json.data(), 1, json.size(), f);
    std::fclose(f);
  }
  return 0;
}
