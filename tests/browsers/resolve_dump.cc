// Test driver for compare_browserslist.js.
//   resolve_dump queries   reads NUL-terminated queries from stdin and prints,
//                          per query, "OK\t" and the comma-joined list, or
//                          "ERR\t" and the error message, each NUL-terminated
//                          (queries and messages may hold line breaks).
//   resolve_dump reduced   the same, but prints the family minimums as
//                          "family major.minor.patch" comma-joined.
//   A number after the mode is the current time in milliseconds since the
//   Unix epoch, for `last N years`.
//   resolve_dump sort      reads "n seed" lines and prints the permutation that
//                          the V8-compatible sort gives 0..n-1 under the
//                          deliberately inconsistent comparator below.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lib/browsers/js_compat.h"
#include "lib/browsers/resolve.h"

namespace {

bool read_record(std::string& record, char end) {
  record.clear();
  int c;
  while ((c = std::fgetc(stdin)) != EOF && c != end) record += static_cast<char>(c);
  return c != EOF || !record.empty();
}

std::string reduced_text(const quarn::browsers::Targets& t) {
  std::string out;
  auto add = [&](const char* name, const std::optional<quarn::browsers::Version>& v) {
    if (!v) return;
    out += (out.empty() ? "" : ",") + std::string(name) + " " + std::to_string(v->major) + "." + std::to_string(v->minor) +
           "." + std::to_string(v->patch);
  };
  add("android", t.android);
  add("chrome", t.chrome);
  add("edge", t.edge);
  add("firefox", t.firefox);
  add("ie", t.ie);
  add("ios_saf", t.ios_saf);
  add("opera", t.opera);
  add("safari", t.safari);
  add("samsung", t.samsung);
  return out;
}

int dump_queries(bool reduced, const quarn::browsers::ResolveOptions& options) {
  std::string line;
  while (read_record(line, '\0')) {
    std::string_view queries[] = {line};
    auto r = quarn::browsers::resolve(queries, options);
    if (!r.ok()) {
      std::printf("ERR\t%s%c", r.error->c_str(), 0);
      continue;
    }
    std::string out;
    if (reduced) {
      out = reduced_text(quarn::browsers::reduce_to_families(r.browsers));
    } else {
      for (const auto& b : r.browsers) out += (out.empty() ? "" : ",") + b.name + " " + b.version;
    }
    std::printf("OK\t%s%c", out.c_str(), 0);
  }
  return 0;
}

int dump_sorts() {
  std::string line;
  while (read_record(line, '\n')) {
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
  quarn::browsers::ResolveOptions options;
  if (argc == 3) options.now_ms = std::strtod(argv[2], nullptr);
  if ((argc == 2 || argc == 3) && std::strcmp(argv[1], "queries") == 0) return dump_queries(false, options);
  if ((argc == 2 || argc == 3) && std::strcmp(argv[1], "reduced") == 0) return dump_queries(true, options);
  if (argc == 2 && std::strcmp(argv[1], "sort") == 0) return dump_sorts();
  std::fputs("usage: resolve_dump queries|reduced [NOW_MS] | sort < input\n", stderr);
  return 2;
}
