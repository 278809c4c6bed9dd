// Early errors that analysis reports (redeclarations, exports of undeclared names) and those
// the parser reports for statement positions: a table of programs accepted and rejected, and
// the real package sources, which must all pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/arena.h"
#include "lib/js/parser.h"
#include "lib/js/semantic.h"
#include "tests/js/read_file.h"

namespace quarn::js {
namespace {

namespace fs = std::filesystem;

// The type of a row matters as much as its source: { function a(){} function a(){} } is valid as
// kScript and an early error as kModule, because modules are strict.
constexpr SourceType kScript{Language::kJavaScript, ModuleKind::kScript, false};
constexpr SourceType kModule{Language::kJavaScript, ModuleKind::kModule, false};
constexpr SourceType kTs{Language::kTypeScript, ModuleKind::kModule, false};
constexpr SourceType kDts{Language::kTypeScriptDeclaration, ModuleKind::kModule, false};

// The values also index kNames in check(), so the two must keep the same order.
enum Verdict { kValid, kSyntaxError, kEarlyError };

struct Case {
  std::string_view source;
  SourceType type;
  Verdict expected;
};

// The first diagnostic's message, "" when parse and analysis accept the program.
Verdict verdict(std::string_view source, SourceType type, std::string* message) {
  // The tree and the analysis live only as long as this arena; the message is copied into the
  // caller's string before they go.
  base::Arena arena;
  ParseResult r = parse(arena, source, type);
  if (!r.ok()) {
    *message = r.diagnostics[0].message;
    // Analysis runs only on a program that parsed, so a source with both kinds of error counts as
    // a syntax error.
    return kSyntaxError;
  }
  // The type has to be passed here as well as to the parser: without it analysis reports nothing,
  // and each early error would come out as valid.
  Semantic sem = analyze(*r.program, arena, type);
  if (!sem.ok()) {
    *message = sem.diagnostics()[0].message;
    return kEarlyError;
  }
  return kValid;
}

// The programs are parsed and analysed but not run, so a right side such as the 1 in let [a, ...a]
// = 1 serves only to complete the syntax. Many rejected rows have a close valid partner: { let a;
// { var a; } } clashes because the var passes through the outer block, while a var inside a nested
// function stops at that function.
constexpr Case kRedeclarations[] = {
    // Lexical names clash with every other declaration of the scope.
    {"let a; let a;", kScript, kEarlyError},
    {"let a; var a;", kScript, kEarlyError},
    {"var a; let a;", kScript, kEarlyError},
    {"let [a, ...a] = 1;", kScript, kEarlyError},
    {"let a; function a(){}", kScript, kEarlyError},
    {"{ var a; const a = 1; }", kScript, kEarlyError},
    {"{ { var a; } let a; }", kScript, kEarlyError},
    {"{ let a; { var a; } }", kScript, kEarlyError},
    {"{ function a(){} var a; }", kScript, kEarlyError},
    {"for (let a;;) { var a; }", kScript, kEarlyError},
    {"for (const {a, a} of 1);", kScript, kEarlyError},
    {"switch (1) { case 2: let a; default: var a; }", kScript, kEarlyError},
    {"class a {} class a {}", kScript, kEarlyError},
    {"var a; var a; function a(){} function a(){}", kScript, kValid},
    {"let a; { let a; { var b; } } for (let a;;) { let a; }", kScript, kValid},
    {"function f(){ var a; } let a;", kScript, kValid},
    {"let a; if (1) function a(){}", kScript, kValid},
    // A var hoists through the blocks around it up to its function, not into sibling blocks
    // nor out of a nested function.
    {"let a; { var a; }", kScript, kEarlyError},
    {"{ let a; { { var a; } } }", kScript, kEarlyError},
    {"{ var a; } { let a; } function f(){ { let b; } { var b; } }", kScript, kValid},
    {"{ let a; function f(){ { var a; } } (() => { var a; }); class C { static { var a; } } }", kScript, kValid},
    {"try {} catch ([e]) { { for (var e of []); } }", kScript, kEarlyError},
    {"try {} catch ([e]) { function f(){ var e; } }", kScript, kValid},
    // Parameters, catch parameters, function bodies.
    {"function f(a){ let a; }", kScript, kEarlyError},
    {"(a) => { const a = 1; }", kScript, kEarlyError},
    {"!{ set a([b]){ let b; } };", kScript, kEarlyError},
    {"function f(a, a){ var a; function a(){} { let a; } }", kScript, kValid},
    {"try {} catch(a) { let a; }", kScript, kEarlyError},
    {"try {} catch(a) { function a(){} }", kScript, kEarlyError},
    {"try {} catch ([a, a]) {}", kScript, kEarlyError},
    {"try {} catch ([a]) { var a; }", kScript, kEarlyError},
    // Annex B lets a var redeclare a simple catch parameter, also in a for-of head (the
    // exception that early/0f5f47108da5c34e.js still expects was dropped from the language).
    {"try {} catch(a) { var a; for (var a in 1); for (var a of 1); { let a; } }", kScript, kValid},
    {"class C { static { let a; var a; } }", kScript, kEarlyError},
    {"class C { static { var a; function a(){} } }", kScript, kValid},
    // Annex B: sloppy blocks may repeat a plain function; strict code, modules and
    // generators may not.
    {"{ function a(){} function a(){} }", kScript, kValid},
    {"switch (1) { case 1: function a(){} default: function a(){} }", kScript, kValid},
    {"'use strict'; { function a(){} function a(){} }", kScript, kEarlyError},
    {"{ function a(){} function* a(){} }", kScript, kEarlyError},
    {"{ function a(){} function a(){} }", kModule, kEarlyError},
    // Module top level: functions and imports are lexical.
    {"var a; function a(){}", kModule, kEarlyError},
    {"import {b as a, c as a} from 'm';", kModule, kEarlyError},
    {"import a from 'm'; let a;", kModule, kEarlyError},
    {"let a; export default function a(){}", kModule, kEarlyError},
    {"function f(){ var a; function a(){} }", kModule, kValid},
    // Escaped names are the same names.
    {"let \\u0061, \\u{61};", kScript, kEarlyError},
    // TypeScript: merged declarations and type/value meanings are fine; value clashes are not.
    // Ambient (`declare`) declarations are left alone: tsc reports some of their clashes, but
    // they emit no code.
    {"interface A {} interface A {} namespace A {} namespace A {} enum E {} enum E {}", kTs, kValid},
    {"function f(a: string): void; function f(a: number): void; function f(a: any) {}", kTs, kValid},
    {"class A {} namespace A {} interface A {} function g() {} namespace g {}", kTs, kValid},
    {"type a = 1; let a = 2; declare const b: number; declare let b: string;", kTs, kValid},
    {"import type { A } from 'm'; const A = 1;", kTs, kValid},
    {"declare namespace N { var a: number; let a: number; }", kTs, kValid},
    {"declare global { var a: number; } let a = 1;", kTs, kValid},
    {"let a = 1; let a = 2;", kTs, kEarlyError},
    {"class A {} class A {}", kTs, kEarlyError},
    {"declare function f(): void; declare function f(a: string): void; declare let x: 1; declare let x: 2;", kDts, kValid},
};

// What counts is whether the name is declared at the top level of the module, before or after the
// export. A var in a block hoists there, so it can be exported. A function in a block stays in it,
// since modules are strict. In export {a} from 'm' the name belongs to the other module and needs
// no local declaration.
constexpr Case kExports[] = {
    {"export {a};", kModule, kEarlyError},
    {"export {a as b}; var b;", kModule, kEarlyError},
    {"{ var a; } function f(){ var b; } export {a, f};", kModule, kValid},
    {"{ function a(){} } export {a};", kModule, kEarlyError},
    {"import a from 'm'; export {a, a as default};", kModule, kValid},
    {"export {a} from 'm'; export * as b from 'm';", kModule, kValid},
    {"export {a}; let a;", kModule, kValid},
    // TypeScript may export what another file declares globally; it is not checked.
    {"export {Foo};", kTs, kValid},
    {"export type {Foo};", kTs, kValid},
};

// Labelled function declarations stand only where a declaration could.
constexpr Case kStatementPositions[] = {
    {"a: function f(){}", kScript, kValid},
    {"a: b: function f(){} { c: function g(){} }", kScript, kValid},
    {"switch (1) { case 1: a: function f(){} }", kScript, kValid},
    {"if (1) a: function f(){}", kScript, kSyntaxError},
    {"if (1) ; else a: b: function f(){}", kScript, kSyntaxError},
    {"while (1) a: function f(){}", kScript, kSyntaxError},
    {"for (;;) a: b: function f(){}", kScript, kSyntaxError},
    {"with (1) a: function f(){}", kScript, kSyntaxError},
    {"if (1) a: { function f(){} }", kScript, kValid},
    {"{ export default 3; }", kModule, kSyntaxError},
    {"{ import a from 'b'; }", kModule, kSyntaxError},
    {"namespace N { export const a = 1; } declare module 'm' { export const b: 1; }", kTs, kValid},
};

// Takes a pointer and a count because the tables differ in length. A mismatch does not stop the
// loop, so one run lists all the failing rows with both verdicts and the message.
void check(const Case* cases, size_t n) {
  constexpr const char* kNames[] = {"valid", "a syntax error", "an early error"};
  for (size_t i = 0; i < n; ++i) {
    // Made anew for each row, so a valid program shows an empty message and not that of the row
    // before.
    std::string message;
    Verdict got = verdict(cases[i].source, cases[i].type, &message);
    EXPECT_EQ(got, cases[i].expected) << cases[i].source << "\n  is " << kNames[got] << " " << message
                                      << "\n  expected " << kNames[cases[i].expected];
  }
}

TEST(EarlyErrors, Redeclarations) { check(kRedeclarations, std::size(kRedeclarations)); }
TEST(EarlyErrors, Exports) { check(kExports, std::size(kExports)); }
TEST(EarlyErrors, StatementPositions) { check(kStatementPositions, std::size(kStatementPositions)); }

TEST(EarlyErrors, DiagnosticPointsAtTheSecondDeclaration) {
  base::Arena arena;
  // The first line with its line break takes 7 bytes and "const " another 6, which puts the second
  // a at offset 13. The diagnostic must cover that name alone, not the whole declaration.
  std::string_view source = "let a;\nconst a = 1;";
  ParseResult r = parse(arena, source, kScript);
  ASSERT_TRUE(r.ok());
  Semantic sem = analyze(*r.program, arena, kScript);
  // An ASSERT, because the lines below index the first diagnostic.
  ASSERT_EQ(sem.diagnostics().size(), 1u);
  EXPECT_EQ(sem.diagnostics()[0].message, "Identifier 'a' has already been declared.");
  EXPECT_EQ(source.substr(sem.diagnostics()[0].start, sem.diagnostics()[0].end - sem.diagnostics()[0].start), "a");
  EXPECT_EQ(sem.diagnostics()[0].start, 13u);
  // Without a source type, analysis reports nothing.
  EXPECT_TRUE(analyze(*r.program, arena).ok());
}

// ---- real code --------------------------------------------------------------------------
// The same package sets as the typescript-estree comparison (tests/js_conformance/corpus.js).
const fs::path kModules = fs::path(QUARN_SOURCE_DIR) / "node_modules";

constexpr const char* kCodePackages[] = {
    "rxjs", "zod", "effect", "@reduxjs/toolkit", "@tanstack/query-core", "@tanstack/react-query",
    "@tanstack/router-core", "@tanstack/react-router", "@tanstack/solid-router", "@kobalte/core", "tldraw",
    "@tldraw/editor", "@tldraw/state", "@tldraw/state-react", "@tldraw/store", "@tldraw/tlschema", "@tldraw/utils",
    "@tldraw/validate",
};

bool ends_with(std::string_view s, std::string_view suffix) {
  // The size is compared first, as the unsigned subtraction would wrap around for a name shorter
  // than the suffix, and substr would then throw.
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

using quarn::js::testing::read_file;

// A line that starts with `import` or `export` (after blanks) makes a .js file a module.
bool has_module_syntax(std::string_view src) {
  // Goes through the text line by line without parsing it: i is the start of a line and j its
  // first character after blanks.
  for (size_t i = 0; i < src.size();) {
    size_t j = i;
    while (j < src.size() && (src[j] == ' ' || src[j] == '\t')) ++j;
    for (std::string_view word : {"import", "export"}) {
      if (src.substr(j, word.size()) == word) {
        // The character after the word decides. In "export{a}" it is a brace, so the file is a
        // module; in "exports.x = 1" it is an s, so the line does not count. At the end of the
        // text a blank stands in, and the word counts.
        char c = j + word.size() < src.size() ? src[j + word.size()] : ' ';
        bool word_end = !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$');
        if (word_end) return true;
      }
    }
    size_t nl = src.find('\n', i);
    // The last line has no line break after it, so the search ends here.
    if (nl == std::string_view::npos) break;
    i = nl + 1;
  }
  return false;
}

// Chooses how a file is parsed from its name, and returns nullopt for one to be skipped. The order
// of the tests matters: "x.d.ts" also ends with ".ts", so declaration files have to be recognised
// first.
std::optional<SourceType> type_of(const fs::path& path, std::string_view src, bool with_js) {
  std::string name = path.filename().string();
  SourceType t;
  if (ends_with(name, ".d.ts") || ends_with(name, ".d.mts") || ends_with(name, ".d.cts")) {
    t.language = Language::kTypeScriptDeclaration;
  } else if (ends_with(name, ".tsx")) {
    t.language = Language::kTypeScript;
    t.jsx = true;
  } else if (ends_with(name, ".ts") || ends_with(name, ".mts") || ends_with(name, ".cts")) {
    t.language = Language::kTypeScript;
  } else if (ends_with(name, ".jsx")) {
    t.jsx = true;
  } else if (with_js && (ends_with(name, ".js") || ends_with(name, ".mjs") || ends_with(name, ".cjs"))) {
    // The extension settles .mjs as a module and .cjs as a script; only a plain .js is decided by
    // its text. A wrong guess would matter, because import and export do not parse in a script,
    // and strict rules would reject some sloppy code.
    bool module = ends_with(name, ".mjs") || (!ends_with(name, ".cjs") && has_module_syntax(src));
    t.module_kind = module ? ModuleKind::kModule : ModuleKind::kScript;
  } else {
    return std::nullopt;
  }
  return t;
}

TEST(EarlyErrors, RealCodeHasNone) {
  std::vector<std::pair<fs::path, bool>> roots;  // directory, with compiled JavaScript
  const fs::path lib = kModules / "typescript" / "lib";
  ASSERT_TRUE(fs::is_directory(lib)) << "typescript is not installed at " << lib << " (run npm install)";
  // For effect the flag is false, so its .js files are left out and its TypeScript files are still
  // checked.
  for (const char* pkg : kCodePackages) roots.push_back({kModules / pkg, std::string_view(pkg) != "effect"});
  roots.push_back({kModules / "@types" / "react", false});
  roots.push_back({kModules / "@types" / "node", false});
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(lib)) {
    std::string name = e.path().filename().string();
    if (name.rfind("lib.", 0) == 0 && ends_with(name, ".d.ts")) files.push_back(e.path());
  }
  // Runs parallel to files: with_js[i] belongs to files[i]. The library files found so far all get
  // false, and from here on each push to one vector needs a push to the other.
  std::vector<bool> with_js(files.size(), false);
  for (const auto& [dir, js] : roots) {
    // Looks for package.json and not just the directory, so that an empty folder left behind is
    // reported as not installed.
    ASSERT_TRUE(fs::is_regular_file(dir / "package.json")) << dir << " is not installed (run npm install)";
    // Written with an explicit iterator because disable_recursion_pending() is a member of it and
    // cannot be reached from a range-based for.
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
      if (it->is_directory() && it->path().filename() == "node_modules") {
        // Keeps the walk out of packages nested inside this one. The continue alone would skip
        // only the directory entry and still go down into it.
        it.disable_recursion_pending();
        continue;
      }
      if (it->is_regular_file()) {
        files.push_back(it->path());
        with_js.push_back(js);
      }
    }
  }
  size_t checked = 0, bytes = 0, parse_failures = 0;
  double seconds = 0;
  std::vector<std::string> failures;
  for (size_t i = 0; i < files.size(); ++i) {
    std::string name = files[i].filename().string();
    // Only names that can be source files are read.
    if (!ends_with(name, "ts") && !ends_with(name, "tsx") && !ends_with(name, "js") && !ends_with(name, "jsx")) continue;
    std::string src = read_file(files[i]);
    std::optional<SourceType> type = type_of(files[i], src, with_js[i]);
    // The suffix test above is loose, so that "ts" also covers .mts and .cts. A name such as
    // "widgets" gets through it and is dropped here.
    if (!type) continue;
    auto t0 = std::chrono::steady_clock::now();
    base::Arena arena;
    ParseResult r = parse(arena, src, *type);
    if (!r.ok()) {
      ++parse_failures;  // the parser's own conformance tests count these
      // Leaves before seconds, checked and bytes are updated, so a file that does not parse counts
      // neither as checked nor in the speed.
      continue;
    }
    Semantic sem = analyze(*r.program, arena, *type);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ++checked;
    bytes += src.size();
    if (!sem.ok()) {
      failures.push_back(files[i].string() + ": " + sem.diagnostics()[0].message + " at " +
                         std::to_string(sem.diagnostics()[0].start));
    }
  }
  // The total given is the number of files analysed; those that did not parse are listed
  // separately and do not fail the test.
  std::printf("real code: %zu of %zu files free of early errors (%.1f MB, parse + analysis %.0f MB/s); "
              "%zu files not parsed\n",
              checked - failures.size(), checked, bytes / 1e6, seconds > 0 ? bytes / 1e6 / seconds : 0.0,
              parse_failures);
  // At most 20 failures are printed, to keep the log readable when one change breaks many files.
  for (size_t i = 0; i < failures.size() && i < 20; ++i) std::printf("  %s\n", failures[i].c_str());
  // A lower bound on the files really analysed. Without it, a walk that found almost nothing, or a
  // parser that rejected nearly everything, would pass with an empty failure list.
  EXPECT_GT(checked, 5000u);
  EXPECT_TRUE(failures.empty()) << failures.size() << " files, first: " << failures[0];
}

}  // namespace
}  // namespace quarn::js
