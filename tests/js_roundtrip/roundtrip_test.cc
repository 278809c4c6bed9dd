// Round trip over inputs nobody here wrote: every file that parses is printed, the printed code
// must parse again to the same tree (positions aside), printing it again must give the same
// text, and every identifier of the output must map back to the same identifier in the source.
#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lib/js/codegen.h"
#include "lib/js/estree_json.h"
#include "lib/js/parser.h"
#include "lib/js/semantic.h"
#include "lib/js/sourcemap.h"
#include "lib/js/visit.h"
#include "tests/js_roundtrip/tree_equal.h"

#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer through this macro while Clang answers through __has_feature, so
// both are asked. Either way the same switch thins the corpora and leaves out the one very large
// input.
#define QUARN_SLOW_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUARN_SLOW_BUILD 1
#endif
#endif

namespace quarn::js {
namespace {

namespace fs = std::filesystem;

#ifdef QUARN_SLOW_BUILD
// Sanitizer builds take one file in kSample, to stay within CI's time.
constexpr size_t kSample = 8;
#else
// With a stride factor of 1 only a test's own `every` thins its corpus.
constexpr size_t kSample = 1;
#endif

// The parse settings travel with the path because they are not always derivable from the
// extension: Test262 tells modules from scripts by a longer suffix, and published .js files may
// need a second attempt.
struct Input {
  std::string path;
  SourceType type;
};

// Binary mode keeps line endings as they are on disk, so the offsets in the tree, the comments and
// the source map all index the same bytes. A file that cannot be opened reads as an empty string.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The declaration suffixes are tested first because "x.d.ts" also ends in ".ts" and would
// otherwise be taken for ordinary TypeScript. Plain .js, .mjs and .cjs keep the default
// SourceType, and an unknown extension gives nullopt.
std::optional<SourceType> type_of(std::string_view path) {
  SourceType t;
  if (ends_with(path, ".d.ts") || ends_with(path, ".d.mts") || ends_with(path, ".d.cts")) {
    t.language = Language::kTypeScriptDeclaration;
  } else if (ends_with(path, ".ts") || ends_with(path, ".mts") || ends_with(path, ".cts")) {
    t.language = Language::kTypeScript;
  } else if (ends_with(path, ".tsx")) {
    t.language = Language::kTypeScript;
    t.jsx = true;
  } else if (ends_with(path, ".jsx")) {
    t.jsx = true;
  } else if (!ends_with(path, ".js") && !ends_with(path, ".mjs") && !ends_with(path, ".cjs")) {
    return std::nullopt;
  }
  return t;
}

// Identifiers in walk order; the two trees being equal, the lists line up.
struct IdentifierCollector : Visitor<IdentifierCollector> {
  // Borrowed pointers into the visited tree, usable only while the arena holding that tree is
  // alive.
  std::vector<const Node*> ids;
  void visit_IdentifierReference(IdentifierReference& n) { ids.push_back(&n); }
  // This hook alone walks on, so identifiers hanging below a binding are listed right after it.
  // Both trees are collected by the same rule, which keeps the indexes paired.
  void visit_BindingIdentifier(BindingIdentifier& n) {
    ids.push_back(&n);
    walk(n);
  }
  void visit_IdentifierName(IdentifierName& n) { ids.push_back(&n); }
  void visit_PrivateIdentifier(PrivateIdentifier& n) { ids.push_back(&n); }
  void visit_JSXIdentifier(JSXIdentifier& n) { ids.push_back(&n); }
};

// One instance accumulates over a whole corpus: run_file adds to the counters, run_corpus fills in
// the time, and expect_all and report read the totals.
struct Figures {
  size_t files = 0;
  size_t bytes = 0;
  // The denominator for the later checks. A file rejected by the first parse is listed in
  // parse_failures and counts toward nothing below, so it does not fail a test.
  size_t parsed = 0;
  size_t reparsed = 0;
  size_t same_tree = 0;
  size_t same_estree = 0;  // ESTree JSON without positions and raw spellings
  size_t idempotent = 0;
  size_t comments_kept = 0;  // files whose comments all come out, in order, unchanged
  size_t ids = 0;
  size_t ids_mapped = 0;
  double seconds = 0;
  std::vector<std::string> parse_failures;
  std::vector<std::string> failures;
};

// Caps each list at 12 messages so that one systematic break does not flood the log. The counters
// still cover every file, so totals stay exact when messages are dropped.
void note(std::vector<std::string>& list, std::string text) {
  if (list.size() < 12) list.push_back(std::move(text));
}

// Source-map check: the mapping at each identifier of the printed code leads to the same
// identifier of the source.
void check_identifiers(const Program& original, std::string_view source, const Program& reprinted,
                       std::string_view code, const std::string& map_json, Figures& f, const std::string& path) {
  IdentifierCollector a, b;
  // visit_program wants a mutable tree, hence the casts; the collector only stores pointers and
  // changes no node.
  a.visit_program(const_cast<Program&>(original));
  b.visit_program(const_cast<Program&>(reprinted));
  // With different lengths, index i no longer names the same identifier in both trees. Returning
  // here leaves `ids` untouched, so the file adds neither hits nor misses.
  if (a.ids.size() != b.ids.size()) return;
  auto mappings_text = json_string_field(map_json, "mappings");
  if (!mappings_text) {
    note(f.failures, path + ": source map has no mappings");
    return;
  }
  auto mappings = decode_mappings(*mappings_text);
  if (!mappings) {
    note(f.failures, path + ": mappings do not decode");
    return;
  }
  // The binary search below needs the mappings ordered by generated line, then column, with the
  // same comparison.
  std::sort(mappings->begin(), mappings->end(), [](const Mapping& x, const Mapping& y) {
    return x.generated_line != y.generated_line ? x.generated_line < y.generated_line
                                                : x.generated_column < y.generated_column;
  });
  // Nodes carry byte offsets while mappings carry lines and columns, so each text gets its own
  // index to convert between them.
  LineIndex source_lines(source), code_lines(code);
  bool reported = false;
  for (size_t i = 0; i < a.ids.size(); ++i) {
    ++f.ids;
    auto gen = code_lines.position(b.ids[i]->start);
    auto src = source_lines.position(a.ids[i]->start);
    auto it = std::lower_bound(mappings->begin(), mappings->end(), gen, [](const Mapping& m, LineIndex::Position p) {
      return m.generated_line != p.line ? m.generated_line < p.line : m.generated_column < p.column;
    });
    if (it != mappings->end() && it->generated_line == gen.line && it->generated_column == gen.column &&
        it->source_line == static_cast<int32_t>(src.line) && it->source_column == static_cast<int32_t>(src.column)) {
      ++f.ids_mapped;
    } else if (!reported) {
      // One wrong segment tends to shift many identifiers, so only the first miss of a file is
      // described; the others show up as the gap between ids and ids_mapped.
      reported = true;
      note(f.failures, path + ": identifier at output " + std::to_string(gen.line + 1) + ":" +
                           std::to_string(gen.column) + " does not map to source " + std::to_string(src.line + 1) +
                           ":" + std::to_string(src.column));
    }
  }
}

// A failed parse, first or second, ends the file's run because nothing later has a tree to work
// on. The checks after that are independent, so one file can add several messages. `input` is
// taken by value because the fallback changes its module kind, and the printed code must be parsed
// again under the kind that worked.
void run_file(Input input, Figures& f, bool script_fallback = false) {
  std::string source = read_file(input.path);
  ++f.files;
  f.bytes += source.size();
  base::Arena arena;
  ParseResult first = parse(arena, source, input.type);
  if (!first.ok() && script_fallback) {
    // Published .js files are modules or scripts; the file does not say which.
    input.type.module_kind = ModuleKind::kScript;
    first = parse(arena, source, input.type);
  }
  // After a fallback this tests the script attempt, so the message noted is the one from the last
  // parse, not from the module attempt.
  if (!first.ok()) {
    note(f.parse_failures, input.path + ": " + first.diagnostics[0].message);
    return;
  }
  ++f.parsed;
  // Only the first tree is analysed. That writes ids into its nodes, which the second tree lacks;
  // TreeEqual skips those fields, so the comparison still holds.
  analyze(*first.program, arena);
  CodegenOptions options;
  options.source_text = source;
  options.comment_list = first.comments;
  options.source_map = true;
  options.source_path = input.path;
  CodegenResult printed = generate(*first.program, options);

  // A separate arena, since the first tree must stay intact for the comparisons and the identifier
  // check.
  base::Arena arena2;
  ParseResult second = parse(arena2, printed.code, input.type);
  if (!second.ok()) {
    // Quotes up to 80 bytes starting 40 before the error: an error at 100 shows bytes 60 to 139,
    // and one at 10 starts from 0. The condition keeps the unsigned subtraction from wrapping.
    note(f.failures, input.path + ": printed code does not parse: " + second.diagnostics[0].message + " at " +
                         std::to_string(second.diagnostics[0].start) + " near `" +
                         printed.code.substr(second.diagnostics[0].start > 40 ? second.diagnostics[0].start - 40 : 0, 80) +
                         "`");
    return;
  }
  ++f.reparsed;
  testing::TreeEqual eq;
  if (eq.equal(first.program, second.program)) {
    ++f.same_tree;
  } else {
    note(f.failures, input.path + ": tree differs: " + eq.where());
  }
  // Printing moves offsets and may change quotes, so ranges and raw spellings are left out.
  // Parentheses stay in, so a pair lost or added by the printer shows as a difference.
  EstreeJsonOptions json;
  json.ranges = false;
  json.keep_parens = true;
  json.raws = false;
  if (estree_json(first.program, json) == estree_json(second.program, json)) {
    ++f.same_estree;
  } else {
    note(f.failures, input.path + ": ESTree JSON differs");
  }
  // The count is compared first, so the loop can index both lists by i. Each comment is cut from
  // its own text, since its offsets mean nothing in the other.
  bool comments_same = first.comments.size() == second.comments.size();
  for (size_t i = 0; comments_same && i < first.comments.size(); ++i) {
    const Comment& a = first.comments[i];
    const Comment& b = second.comments[i];
    comments_same = std::string_view(source).substr(a.start, a.end - a.start) ==
                    std::string_view(printed.code).substr(b.start, b.end - b.start);
  }
  if (comments_same) {
    ++f.comments_kept;
  } else {
    note(f.failures, input.path + ": comments differ (" + std::to_string(first.comments.size()) + " in the source, " +
                         std::to_string(second.comments.size()) + " printed)");
  }
  // The second print takes the printed code as its source and the comments of the second parse,
  // since the offsets in the second tree refer to that text. No source map is requested because
  // only the text is compared.
  CodegenOptions options2;
  options2.source_text = printed.code;
  options2.comment_list = second.comments;
  CodegenResult again = generate(*second.program, options2);
  if (again.code == printed.code) {
    ++f.idempotent;
  } else {
    // Ends at the first differing byte, or at the length of the shorter text when one is a prefix
    // of the other. The excerpts start up to 30 bytes earlier: a difference at 100 shows bytes 70
    // to 129 of both.
    size_t at = 0;
    while (at < again.code.size() && at < printed.code.size() && again.code[at] == printed.code[at]) ++at;
    note(f.failures, input.path + ": not idempotent at byte " + std::to_string(at) + ": `" +
                         printed.code.substr(at > 30 ? at - 30 : 0, 60) + "` vs `" +
                         again.code.substr(at > 30 ? at - 30 : 0, 60) + "`");
  }
  // The map belongs to the first print, so it is checked against printed.code and the tree parsed
  // from it.
  check_identifiers(*first.program, source, *second.program, printed.code, printed.source_map, f, input.path);
}

void report(const char* name, const Figures& f) {
  // A zero denominator counts as 100%, which avoids a division by zero when no file parsed; 199 of
  // 200 gives 99.50%.
  auto pct = [](size_t a, size_t b) { return b ? 100.0 * static_cast<double>(a) / static_cast<double>(b) : 100.0; };
  std::printf("[round trip] %s: %zu files (%.1f MB, one in %zu), %zu parsed; printed code reparsed %zu (%.2f%%), "
              "same tree %zu (%.2f%%), same ESTree JSON %zu (%.2f%%), idempotent %zu (%.2f%%), comments kept %zu (%.2f%%), identifiers mapped %zu/%zu "
              "(%.3f%%), %.2f s\n",
              name, f.files, static_cast<double>(f.bytes) / 1e6, kSample, f.parsed, f.reparsed, pct(f.reparsed, f.parsed),
              f.same_tree, pct(f.same_tree, f.parsed), f.same_estree, pct(f.same_estree, f.parsed), f.idempotent, pct(f.idempotent, f.parsed), f.comments_kept,
              pct(f.comments_kept, f.reparsed), f.ids_mapped, f.ids, pct(f.ids_mapped, f.ids), f.seconds);
  for (const auto& s : f.parse_failures) std::printf("  not parsed (parser): %s\n", s.c_str());
  for (const auto& s : f.failures) std::printf("  FAIL %s\n", s.c_str());
}

// A pthread entry function receives a single pointer, so the inputs go in and the figures come out
// through this one object.
struct CorpusRun {
  std::vector<Input> inputs;
  size_t every;
  bool script_fallback;
  std::vector<Input> always;  // run in full whatever the sampling
  Figures f;
};

void* corpus_thread(void* arg) {
  auto* run = static_cast<CorpusRun*>(arg);
  // The two strides multiply: with `every` at 10, a normal build runs indexes 0, 10, 20 and a
  // sanitized one 0, 80, 160.
  for (size_t i = 0; i < run->inputs.size(); i += kSample * run->every) run_file(run->inputs[i], run->f, run->script_fallback);
  for (const Input& input : run->always) run_file(input, run->f, run->script_fallback);
  return nullptr;
}

// The checks themselves (tree comparison, ESTree dump) recurse without the library's stack
// budget, so the corpus runs on a thread with a large stack: deep files get tested, not skipped.
Figures run_corpus(std::vector<Input> inputs, size_t every = 1, bool script_fallback = false,
                   std::vector<Input> always = {}) {
  // Directory iteration has no specified order. Sorting by path makes the stride pick the same
  // files on every run over the same tree.
  std::sort(inputs.begin(), inputs.end(), [](const Input& a, const Input& b) { return a.path < b.path; });
  CorpusRun run{std::move(inputs), every, script_fallback, std::move(always), {}};
  auto t0 = std::chrono::steady_clock::now();
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // 1 << 30 bytes is 1 GiB.
  pthread_attr_setstacksize(&attr, size_t{1} << 30);
  pthread_t thread;
  // The thread works on `run`, a local of this function, so it must be joined before the figures
  // are read or the function returns. If no thread can be created, the corpus runs on the caller's
  // stack with the same checks.
  if (pthread_create(&thread, &attr, corpus_thread, &run) == 0) {
    pthread_join(thread, nullptr);
  } else {
    corpus_thread(&run);
  }
  pthread_attr_destroy(&attr);
  run.f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return run.f;
}

// These are EXPECTs so that a single run shows all the checks that fell short.
void expect_all(const Figures& f) {
  EXPECT_EQ(f.reparsed, f.parsed);
  EXPECT_EQ(f.same_tree, f.parsed);
  EXPECT_EQ(f.same_estree, f.parsed);
  EXPECT_EQ(f.idempotent, f.parsed);
  EXPECT_EQ(f.comments_kept, f.parsed);
  EXPECT_EQ(f.ids_mapped, f.ids);
}

const std::string kRoot = QUARN_SOURCE_DIR;

TEST(RoundTrip, Test262Pass) {
  std::string dir = kRoot + "/node_modules/test262-parser-tests/pass";
  ASSERT_TRUE(fs::is_directory(dir)) << dir << " is missing: run npm install";
  std::vector<Input> inputs;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string path = entry.path().string();
    if (!ends_with(path, ".js")) continue;
    SourceType t;
    // "x.module.js" is a module and "x.js" a script. The name settles it, so this corpus runs
    // without the script fallback.
    t.module_kind = ends_with(path, ".module.js") ? ModuleKind::kModule : ModuleKind::kScript;
    inputs.push_back({path, t});
  }
  // An almost empty directory would satisfy every equality in expect_all, so a minimum size is
  // demanded first.
  ASSERT_GT(inputs.size(), 1000u);
  Figures f = run_corpus(inputs);
  report("test262 pass", f);
  expect_all(f);
}

TEST(RoundTrip, TypeScriptLibFiles) {
  std::string dir = kRoot + "/node_modules/typescript/lib";
  ASSERT_TRUE(fs::is_directory(dir)) << dir << " is missing: run npm install";
  std::vector<Input> inputs;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    // rfind with position 0 can match only at the start, making it a prefix test: lib.dom.d.ts is
    // kept, typescript.d.ts is not.
    if (name.rfind("lib.", 0) != 0 || !ends_with(name, ".d.ts")) continue;
    SourceType t;
    t.language = Language::kTypeScriptDeclaration;
    inputs.push_back({entry.path().string(), t});
  }
  ASSERT_GT(inputs.size(), 50u);
  Figures f = run_corpus(inputs);
  report("typescript lib.*.d.ts", f);
  expect_all(f);
}

// Every file the installed packages hold, in directory order, leaving out
// test262-parser-tests (a corpus of its own, tested apart).
std::vector<std::string> package_files(const std::string& dir) {
  std::vector<std::string> out;
  // The iterator is written out because pruning a directory has to be asked of the iterator
  // itself, before it advances. A default-constructed iterator marks the end.
  for (auto it = fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied);
       it != fs::recursive_directory_iterator(); ++it) {
    std::string path = it->path().string();
    if (it->is_directory()) {
      if (path.find("test262-parser-tests") != std::string::npos) it.disable_recursion_pending();
      continue;
    }
    out.push_back(std::move(path));
  }
  return out;
}

// The TypeScript, TSX and JSX sources that the installed packages publish.
TEST(RoundTrip, RealCode) {
  std::string dir = kRoot + "/node_modules";
  ASSERT_TRUE(fs::is_directory(dir)) << dir << " is missing: run npm install";
  std::vector<Input> inputs;
  for (const std::string& path : package_files(dir)) {
    // The ".ts" and ".mts" tests also match declaration files, so those are excluded explicitly.
    // Each suffix accepted here is known to type_of, so the lookup below finds a type.
    bool wanted = ends_with(path, ".tsx") || ends_with(path, ".jsx") ||
                  ((ends_with(path, ".ts") || ends_with(path, ".mts")) && !ends_with(path, ".d.ts") &&
                   !ends_with(path, ".d.mts"));
    if (!wanted) continue;
    if (auto t = type_of(path)) inputs.push_back({path, *t});
  }
  ASSERT_GT(inputs.size(), 1000u) << "too few real-code sources under node_modules: run npm install";
  Figures f = run_corpus(inputs);
  report("real code (.ts/.tsx/.jsx in node_modules)", f);
  expect_all(f);
}

// Published JavaScript (bundles, minified files, CommonJS), one file in ten of what the
// installed packages hold, plus TypeScript's own compiler as one large file.
TEST(RoundTrip, PublishedJavaScript) {
  std::string dir = kRoot + "/node_modules";
  ASSERT_TRUE(fs::is_directory(dir)) << dir << " is missing: run npm install";
  std::vector<Input> inputs;
  for (const std::string& path : package_files(dir)) {
    if (!(ends_with(path, ".js") || ends_with(path, ".mjs") || ends_with(path, ".cjs"))) continue;
    // The default type is the first attempt; run_corpus is called with the fallback on, so a file
    // that fails is tried again as a script.
    inputs.push_back({path, SourceType{}});
  }
  ASSERT_GT(inputs.size(), 1000u) << "too few JavaScript files under node_modules: run npm install";
  std::vector<Input> always;
#ifndef QUARN_SLOW_BUILD
  // Listed apart so the stride cannot skip it. Sanitized builds leave it out because of its size.
  always.push_back({dir + "/typescript/lib/typescript.js", SourceType{}});
#endif
  Figures f = run_corpus(inputs, 10, true, always);
  report("published JavaScript (one .js/.mjs/.cjs in ten, and typescript.js)", f);
  expect_all(f);
}

}  // namespace
}  // namespace quarn::js
