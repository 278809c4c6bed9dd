// quarn-targets QUERY: the browsers a browserslist query resolves to, one
// "name version" a line in browserslist's order; with --reduced, the lowest
// version per family that CSS lowering works against.
#include <cstdio>
#include <cstring>
#include <string>

#include "lib/browsers/resolve.h"

namespace {

int usage() {
  std::fputs("usage: quarn-targets [--reduced] QUERY\n", stderr);
  return 2;
}

void print_family(const char* name, const std::optional<quarn::browsers::Version>& v) {
  if (!v) return;
  std::printf("%s %u", name, v->major);
  if (v->minor || v->patch) std::printf(".%u", v->minor);
  if (v->patch) std::printf(".%u", v->patch);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  bool reduced = false;
  const char* query = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--reduced") == 0) reduced = true;
    else if (!query) query = argv[i];
    else return usage();
  }
  if (!query) return usage();
  quarn::browsers::ResolveResult result = quarn::browsers::resolve(query);
  if (!result.ok()) {
    std::fprintf(stderr, "%s\n", result.error->c_str());
    return 1;
  }
  if (!reduced) {
    for (const auto& b : result.browsers) std::printf("%s %s\n", b.name.c_str(), b.version.c_str());
    return 0;
  }
  quarn::browsers::Targets t = quarn::browsers::reduce_to_families(result.browsers);
  print_family("android", t.android);
  print_family("chrome", t.chrome);
  print_family("edge", t.edge);
  print_family("firefox", t.firefox);
  print_family("ie", t.ie);
  print_family("ios_saf", t.ios_saf);
  print_family("opera", t.opera);
  print_family("safari", t.safari);
  print_family("samsung", t.samsung);
  return 0;
}
