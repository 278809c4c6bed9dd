// quarn-parse [--script] [--jsx] FILE            print the ESTree JSON, or the diagnostics and exit 1
// quarn-parse --jsonl [--script] FILE...         one JSON line per file: {"file","ok","errors","ast"}
// quarn-parse --bench [--script] FILE...         parse only; print files, bytes, time and throughput
// --comments adds Program.comments ({type: Line|Block, value, range}) to the JSON
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/arena.h"
#include "lib/js/estree_json.h"
#include "lib/js/parser.h"

namespace {

using quarn::js::Language;
using quarn::js::ModuleKind;
using quarn::js::SourceType;

// Replaces out with the file's bytes, so one string can serve file after file. When the open
// fails, out still holds the previous file's text, and callers must skip the path.
bool read_file(const char* path, std::string& out) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  out.clear();
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return true;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  // The size test comes first because the subtraction would wrap around for a path shorter than
  // the suffix.
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Picks the parse settings from the path's ending. An ending not named here keeps the default
// language of SourceType.
SourceType source_type_for(std::string_view path, bool script, bool force_jsx) {
  SourceType t;
  t.module_kind = script ? ModuleKind::kScript : ModuleKind::kModule;
  // Tested before the plain endings, since a.d.ts also ends with .ts and would otherwise be parsed
  // as ordinary TypeScript.
  if (ends_with(path, ".d.ts") || ends_with(path, ".d.mts") || ends_with(path, ".d.cts")) {
    t.language = Language::kTypeScriptDeclaration;
  } else if (ends_with(path, ".tsx")) {
    t.language = Language::kTypeScript;
    t.jsx = true;
  } else if (ends_with(path, ".ts") || ends_with(path, ".mts") || ends_with(path, ".cts")) {
    t.language = Language::kTypeScript;
  } else if (ends_with(path, ".jsx")) {
    t.jsx = true;
  } else if (ends_with(path, ".cjs") && !script) {
    t.module_kind = ModuleKind::kScript;
  }
  // --jsx leaves TypeScript files alone: in a .ts file, <T>x is a type assertion, which JSX syntax
  // would clash with.
  if (force_jsx && t.language == Language::kJavaScript) t.jsx = true;
  return t;
}

// Appends a JSON array with one object per diagnostic, or [] when there are none. Messages are
// escaped because they may quote source text.
void append_errors(std::string& out, const std::vector<quarn::js::Diagnostic>& diags) {
  out += '[';
  for (size_t i = 0; i < diags.size(); ++i) {
    if (i) out += ',';
    out += "{\"message\":";
    quarn::js::append_json_string(out, diags[i].message);
    out += ",\"offset\":" + std::to_string(diags[i].start) + "}";
  }
  out += ']';
}

}  // namespace

int main(int argc, char** argv) {
  bool script = false, jsonl = false, bench = false, jsx = false, comments = false;
  std::vector<const char*> files;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    // Parsing starts after this loop, so a flag applies to every file wherever it stands. Any
    // other argument is taken as a path.
    if (a == "--script") script = true;
    else if (a == "--jsonl") jsonl = true;
    else if (a == "--bench" || a == "--quiet") bench = true;
    else if (a == "--jsx") jsx = true;
    else if (a == "--comments") comments = true;
    else files.push_back(argv[i]);
  }
  if (files.empty()) {
    std::fputs("usage: quarn-parse [--script] [--jsx] [--jsonl | --bench] FILE...\n", stderr);
    return 2;
  }
  std::string source, out;
  // Bench wins when --jsonl is given too, and --comments has no effect on it.
  if (bench) {
    size_t bytes = 0, failed = 0;
    double seconds = 0;
    for (const char* path : files) {
      if (!read_file(path, source)) {
        std::fprintf(stderr, "%s: cannot read\n", path);
        ++failed;
        continue;
      }
      // The clock starts after the read and stops before the arena is destroyed, so file I/O and
      // teardown are not counted.
      auto t0 = std::chrono::steady_clock::now();
      quarn::base::Arena arena;
      auto r = quarn::js::parse(arena, source, source_type_for(path, script, jsx));
      seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      // Files that fail to parse still add their bytes, as their time is counted too; unreadable
      // files add neither.
      bytes += source.size();
      if (!r.ok()) {
        ++failed;
        std::fprintf(stderr, "%s: %s (offset %u)\n", path, r.diagnostics[0].message.c_str(), r.diagnostics[0].start);
      }
    }
    // A megabyte is 1e6 bytes here: 5,000,000 bytes in 0.05 s print as 100.00. The files figure
    // includes unreadable ones.
    std::printf("{\"files\":%zu,\"bytes\":%zu,\"errors\":%zu,\"seconds\":%.6f,\"mb_per_s\":%.2f}\n", files.size(), bytes,
                failed, seconds, seconds > 0 ? bytes / 1e6 / seconds : 0.0);
    return 0;
  }
  if (jsonl) {
    // Each path yields one line, even an unreadable one, whose errors array holds a plain string
    // instead of a message and offset object.
    for (const char* path : files) {
      out.clear();
      out += "{\"file\":";
      quarn::js::append_json_string(out, path);
      if (!read_file(path, source)) {
        out += ",\"ok\":false,\"errors\":[\"cannot read file\"],\"ast\":null}\n";
        std::fwrite(out.data(), 1, out.size(), stdout);
        continue;
      }
      // Declared before r and inside the loop, so each file's arena outlives its parse result and
      // is released before the next file.
      quarn::base::Arena arena;
      auto r = quarn::js::parse(arena, source, source_type_for(path, script, jsx));
      out += r.ok() ? ",\"ok\":true,\"errors\":" : ",\"ok\":false,\"errors\":";
      append_errors(out, r.diagnostics);
      out += ",\"ast\":";
      quarn::js::EstreeJsonOptions o;
      if (comments) {
        o.comments = &r.comments;
        o.source = source;
      }
      // Runs for failed parses too, with whatever program the parser returned.
      quarn::js::append_estree_json(out, r.program, o);
      out += "}\n";
      std::fwrite(out.data(), 1, out.size(), stdout);
    }
    // Failures show only in each line's ok field, not in the exit status.
    return 0;
  }
  // One bad file makes the status 1 for the whole run, but later files are still parsed and
  // printed.
  int status = 0;
  for (const char* path : files) {
    if (!read_file(path, source)) {
      std::fprintf(stderr, "%s: cannot read\n", path);
      status = 1;
      continue;
    }
    quarn::base::Arena arena;
    auto r = quarn::js::parse(arena, source, source_type_for(path, script, jsx));
    if (!r.ok()) {
      // The number after the path is the diagnostic's start offset, not a line number.
      for (const auto& d : r.diagnostics) std::fprintf(stderr, "%s:%u: %s\n", path, d.start, d.message.c_str());
      status = 1;
      continue;
    }
    out.clear();
    quarn::js::EstreeJsonOptions o;
    if (comments) {
      o.comments = &r.comments;
      o.source = source;
    }
    quarn::js::append_estree_json(out, r.program, o);
    out += '\n';
    std::fwrite(out.data(), 1, out.size(), stdout);
  }
  return status;
}
