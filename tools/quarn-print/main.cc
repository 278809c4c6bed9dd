// quarn-print FILE [--script] [--map] [-o OUT]
// quarn-print FILE [--script] --references
//
// Parses FILE (JavaScript, TypeScript or JSX, by its extension), runs scope analysis and prints
// the tree again. The code goes to stdout, or to OUT with -o. With --map the source map JSON
// follows the code on stdout as one more line, or goes to OUT.map with -o.
// --references prints, instead of code, one line per identifier reference: its byte offset,
// the byte offset of the declaration it resolves to (or -1), and its name.
// --script parses a .js file as a script instead of a module.
// quarn-print --bench LIST [--passes N] reads the files named in LIST (one path a line), then
// parses, analyses and prints each with a source map, N + 1 times (the first pass warms up), and
// prints one JSON line: files, bytes, errors, the seconds of the fastest pass, the seconds that
// pass spent in the printer alone (with the source map) and the peak RSS; --hash adds a digest
// of every output (code and map) of the first pass, for comparing two builds.
// Exit status: 0 printed, 1 syntax error (diagnostics on stderr), 2 usage or I/O error.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <sys/resource.h>

#include "lib/js/codegen.h"
#include "lib/js/parser.h"
#include "lib/js/semantic.h"
#include "lib/js/sourcemap.h"
#include "tools/common/peak_rss.h"

namespace {

using quarn::tools::peak_rss_kb;

bool read_file(const char* path, std::string& out) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

bool write_file(const std::string& path, std::string_view text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

quarn::js::SourceType source_type_of(std::string_view path) {
  using quarn::js::Language;
  quarn::js::SourceType t;
  if (ends_with(path, ".d.ts") || ends_with(path, ".d.mts") || ends_with(path, ".d.cts")) {
    t.language = Language::kTypeScriptDeclaration;
  } else if (ends_with(path, ".ts") || ends_with(path, ".mts") || ends_with(path, ".cts")) {
    t.language = Language::kTypeScript;
  } else if (ends_with(path, ".tsx")) {
    t.language = Language::kTypeScript;
    t.jsx = true;
  } else if (ends_with(path, ".jsx")) {
    t.jsx = true;
  }
  if (ends_with(path, ".cjs") || ends_with(path, ".cts")) t.module_kind = quarn::js::ModuleKind::kScript;
  return t;
}

int bench(const char* list_path, int passes, bool hash) {
  std::string list;
  if (!read_file(list_path, list)) {
    std::fprintf(stderr, "quarn-print: cannot read %s\n", list_path);
    return 2;
  }
  std::vector<std::string> paths, sources;
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find('\n', start);
    if (end == std::string::npos) end = list.size();
    if (end > start) paths.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  size_t bytes = 0;
  for (const auto& path : paths) {
    std::string text;
    if (!read_file(path.c_str(), text)) {
      std::fprintf(stderr, "quarn-print: cannot read %s\n", path.c_str());
      return 2;
    }
    bytes += text.size();
    sources.push_back(std::move(text));
  }
  double best = 1e300, best_generate = 1e300;
  size_t errors = 0, out_bytes = 0;
  uint64_t digest = 0xcbf29ce484222325ull;  // FNV-1a of every code and map, in order
  for (int pass = 0; pass <= passes; ++pass) {
    auto t0 = std::chrono::steady_clock::now();
    errors = 0;
    out_bytes = 0;
    double generate_seconds = 0;
    for (size_t i = 0; i < paths.size(); ++i) {
      quarn::base::Arena arena;
      quarn::js::ParseResult parsed = quarn::js::parse(arena, sources[i], source_type_of(paths[i]));
      if (!parsed.ok()) {
        ++errors;
        continue;
      }
      quarn::js::analyze(*parsed.program, arena);
      quarn::js::CodegenOptions options;
      options.source_text = sources[i];
      options.comment_list = parsed.comments;
      options.source_map = true;
      options.source_path = paths[i];
      auto g0 = std::chrono::steady_clock::now();
      quarn::js::CodegenResult result = quarn::js::generate(*parsed.program, options);
      generate_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - g0).count();
      out_bytes += result.code.size() + result.source_map.size();
      if (hash && pass == 0) {
        for (const std::string* text : {&result.code, &result.source_map}) {
          for (unsigned char c : *text) digest = (digest ^ c) * 0x100000001b3ull;
          digest = (digest ^ 0xff) * 0x100000001b3ull;
        }
      }
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (pass > 0 || passes == 0) {
      best = std::min(best, seconds);
      best_generate = std::min(best_generate, generate_seconds);
    }
  }
  std::printf("{\"files\":%zu,\"bytes\":%zu,\"errors\":%zu,\"output_bytes\":%zu,\"seconds\":%.6f,\"generate_seconds\":%.6f,\"peak_rss_kb\":%ld",
              paths.size(), bytes, errors, out_bytes, best, best_generate, peak_rss_kb());
  if (hash) std::printf(",\"output_hash\":\"%016llx\"", static_cast<unsigned long long>(digest));
  std::printf("}\n");
  return 0;
}

int usage() {
  std::fprintf(stderr, "usage: quarn-print FILE [--script] [--map] [-o OUT]\n       quarn-print FILE [--script] --references\n"
               "       quarn-print --bench LIST [--passes N] [--hash]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const char* input = nullptr;
  bool map = false;
  bool references = false;
  bool script = false;
  std::string out_path;
  if (argc >= 3 && std::string_view(argv[1]) == "--bench") {
    int passes = 3;
    bool hash = false;
    for (int i = 3; i < argc; ++i) {
      std::string_view arg = argv[i];
      if (arg == "--passes" && i + 1 < argc) {
        passes = std::atoi(argv[++i]);
      } else if (arg == "--hash") {
        hash = true;
      } else {
        return usage();
      }
    }
    return bench(argv[2], passes, hash);
  }
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--map") {
      map = true;
    } else if (arg == "--references") {
      references = true;
    } else if (arg == "--script") {
      script = true;
    } else if (arg == "-o" && i + 1 < argc) {
      out_path = argv[++i];
    } else if (!arg.empty() && arg[0] == '-') {
      return usage();
    } else if (!input) {
      input = argv[i];
    } else {
      return usage();
    }
  }
  if (!input) return usage();

  std::string source;
  if (!read_file(input, source)) {
    std::fprintf(stderr, "quarn-print: cannot read %s\n", input);
    return 2;
  }
  quarn::base::Arena arena;
  quarn::js::SourceType type = source_type_of(input);
  if (script) type.module_kind = quarn::js::ModuleKind::kScript;
  quarn::js::ParseResult parsed = quarn::js::parse(arena, source, type);
  if (!parsed.ok()) {
    quarn::js::LineIndex lines(source);
    for (const auto& d : parsed.diagnostics) {
      auto p = lines.position(d.start);
      std::fprintf(stderr, "%s:%u:%u: %s\n", input, p.line + 1, p.column + 1, d.message.c_str());
    }
    return 1;
  }
  quarn::js::Semantic semantic = quarn::js::analyze(*parsed.program, arena);
  if (!semantic.complete()) std::fprintf(stderr, "quarn-print: %s is nested too deeply to analyse completely\n", input);
  if (references) {
    for (const auto& ref : semantic.references()) {
      long decl = ref.symbol == quarn::js::kInvalidId ? -1 : static_cast<long>(semantic.symbol(ref.symbol).start);
      std::string_view name = semantic.name_of(ref);
      std::printf("%u %ld %.*s\n", ref.start, decl, static_cast<int>(name.size()), name.data());
    }
    return 0;
  }

  quarn::js::CodegenOptions options;
  options.source_text = source;
  options.comment_list = parsed.comments;
  options.source_map = map;
  options.source_path = input;
  quarn::js::CodegenResult result = quarn::js::generate(*parsed.program, options);
  if (!result.ok) std::fprintf(stderr, "quarn-print: %s is nested too deeply to print completely\n", input);

  if (!out_path.empty()) {
    if (!write_file(out_path, result.code) || (map && !write_file(out_path + ".map", result.source_map))) {
      std::fprintf(stderr, "quarn-print: cannot write %s\n", out_path.c_str());
      return 2;
    }
    return result.ok ? 0 : 1;
  }
  std::fwrite(result.code.data(), 1, result.code.size(), stdout);
  if (map) {
    if (!result.code.empty() && result.code.back() != '\n') std::fputc('\n', stdout);
    std::fwrite(result.source_map.data(), 1, result.source_map.size(), stdout);
    std::fputc('\n', stdout);
  }
  return result.ok ? 0 : 1;
}
