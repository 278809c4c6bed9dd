// Test driver for compare_browserslist.js.
//   resolve_dump queries   reads one query a line from stdin and prints, per
//                          query, "OK\t" and the comma-joined list, or
//                          "ERR\t" and the error message.
//   resolve_dump sort      reads "n seed" lines and prints the permutation that
//                          the V8-compatible sort gives 0..n-1 under the
//                          deliberately inconsistent comparator below.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lib/browsers/js_compat.h"
#include "lib/browsers/resolve.h"

namespace {

bool read_line(std::string& line) {
  line.clear();
  int c;
  while ((c = std::fgetc(stdin)) != EOF && c != '\n') line += static_cast<char>(c);
  return c != EOF || !line.empty();
}

int dump_queries() {
  std::string line;
  while (read_line(line)) {
    auto r = quarn::browsers::resolve(line);
    if (!r.ok()) {
      std::printf("ERR\t%s\n", r.error->c_str());
      continue;
    }
    std::string out;
    for (const auto& b : r.browsers) out += (out.empty() ? "" : ",") + b.name + " " + b.version;
    std::printf("OK\t%s\n", out.c_str());
  }
  return 0;
}

int dump_sorts() {
  std::string line;
  while (read_line(line)) {
    long n = 0, seed = 0;
    if (std::sscanf(line.c_str(), "%ld %ld", &n, &seed) != 2) return 1;
    std::vector<long> items;
    for (long i = 0; i < n; ++i) items.push_back(i);
    if (seed % 2 == 0) {
      // Inconsistent: neither antisymmetric nor transitive.
      quarn::browsers::js::sort(items, [seed](long a, long b) {
        return static_cast<int>(((a * 7919 + b * 104729 + seed * 31) % 1000003) % 3) - 1;
      });
    } else {
      // Consistent with many ties, on a descending-ish input: checks stability.
      for (long& x : items) x = (n - x) * 37 % (n + 1);
      quarn::browsers::js::sort(items, [](long a, long b) { return static_cast<int>(a % 10) - static_cast<int>(b % 10); });
    }
    std::string out;
    for (long x : items) out += (out.empty() ? "" : ",") + std::to_string(x);
    std::printf("%s\n", out.c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "queries") == 0) return dump_queries();
  if (argc == 2 && std::strcmp(argv[1], "sort") == 0) return dump_sorts();
  std::fputs("usage: resolve_dump queries|sort < input\n", stderr);
  return 2;
}
