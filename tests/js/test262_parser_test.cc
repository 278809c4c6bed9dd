// test262-parser-tests (npm): every pass/ and pass-explicit/ program parses and passes
// analysis; pass/ trees are compared with their pass-explicit/ twins; fail/ and early/
// rejections (by the parser or by analysis) are counted, with floors they may not fall under.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/arena.h"
#include "lib/js/estree_json.h"
#include "lib/js/parser.h"
#include "lib/js/semantic.h"
#include "tests/js/read_file.h"

namespace {

namespace fs = std::filesystem;
using quarn::js::SourceType;

const fs::path kCorpus = fs::path(QUARN_SOURCE_DIR) / "node_modules" / "test262-parser-tests";

using quarn::js::testing::read_file;

SourceType type_for(const std::string& name) {
  SourceType t;
  t.module_kind = name.find(".module.") != std::string::npos ? quarn::js::ModuleKind::kModule
                                                             : quarn::js::ModuleKind::kScript;
  return t;
}

std::vector<std::string> list(const char* dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(kCorpus / dir)) {
    if (e.path().extension() == ".js") names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Parses and returns the tree without positions, parentheses or raw spellings ("" on a syntax
// or early error).
std::string tree(const fs::path& path, const std::string& name, std::string* error) {
  std::string src = read_file(path);
  quarn::base::Arena arena;
  auto r = quarn::js::parse(arena, src, type_for(name));
  if (!r.ok()) {
    if (error) *error = r.diagnostics[0].message + " at " + std::to_string(r.diagnostics[0].start);
    return "";
  }
  quarn::js::Semantic sem = quarn::js::analyze(*r.program, arena, type_for(name));
  if (!sem.ok()) {
    if (error) *error = sem.diagnostics()[0].message + " at " + std::to_string(sem.diagnostics()[0].start);
    return "";
  }
  quarn::js::EstreeJsonOptions o;
  o.ranges = false;
  o.raws = false;
  return quarn::js::estree_json(r.program, o);
}

class Test262 : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::is_directory(kCorpus / "pass"))
        << "test262-parser-tests is not installed at " << kCorpus << " (run npm install)";
  }
};

TEST_F(Test262, PassAndPassExplicitParse) {
  size_t total = 0, parsed = 0, equal = 0;
  std::vector<std::string> failures, differing;
  for (const std::string& name : list("pass")) {
    ++total;
    std::string err, err2;
    std::string a = tree(kCorpus / "pass" / name, name, &err);
    std::string b = tree(kCorpus / "pass-explicit" / name, name, &err2);
    if (a.empty()) failures.push_back("pass/" + name + ": " + err);
    if (b.empty()) failures.push_back("pass-explicit/" + name + ": " + err2);
    if (!a.empty() && !b.empty()) {
      ++parsed;
      if (a == b) ++equal;
      else differing.push_back(name);
    }
  }
  std::printf("test262 pass/ + pass-explicit/: %zu of %zu pairs parse; %zu of %zu pass/ trees equal their "
              "pass-explicit/ twin (positions, parentheses and raw spellings ignored)\n",
              parsed, total, equal, parsed);
  for (size_t i = 0; i < differing.size() && i < 10; ++i) std::printf("  differs: %s\n", differing[i].c_str());
  EXPECT_TRUE(failures.empty()) << failures.size() << " failures, first: " << failures[0];
  EXPECT_GT(total, 1900u);
}

// early/ files that are valid programs: duplicate plain functions in a sloppy block, which
// Annex B allows, and a for-of var redeclaring a simple catch parameter, which the language
// has allowed since 2019. They must stay accepted.
constexpr std::string_view kValidEarly[] = {
    "12a74c60f52a60de.js", "1aff49273f3e3a98.js", "be7329119eaa3d47.js", "ec31fa5e521c5df4.js",
    "0f5f47108da5c34e.js",
};

TEST_F(Test262, FailAndEarlyRejected) {
  struct Dir {
    const char* name;
    size_t floor;  // rejections measured; raise it when more are caught
  };
  for (const Dir& dir : {Dir{"fail", 722}, Dir{"early", 663}}) {
    size_t total = 0, rejected = 0;
    std::vector<std::string> accepted;
    for (const std::string& name : list(dir.name)) {
      ++total;
      std::string src = read_file(kCorpus / dir.name / name);
      quarn::base::Arena arena;
      auto r = quarn::js::parse(arena, src, type_for(name));
      if (!r.ok()) {
        ++rejected;
        EXPECT_TRUE(r.program && r.program->body.empty()) << name;
        continue;
      }
      if (!quarn::js::analyze(*r.program, arena, type_for(name)).ok()) ++rejected;
      else accepted.push_back(name);
    }
    std::printf("test262 %s/: %zu of %zu rejected (by the parser or by analysis)\n", dir.name, rejected, total);
    if (std::getenv("QUARN_LIST_ACCEPTED")) {
      for (const std::string& name : accepted) std::printf("  accepted: %s\n", name.c_str());
    }
    EXPECT_GT(total, 600u);
    EXPECT_GE(rejected, dir.floor) << dir.name;
    if (std::string_view(dir.name) == "early") {
      for (std::string_view name : kValidEarly) {
        EXPECT_NE(std::find(accepted.begin(), accepted.end(), name), accepted.end()) << name << " is valid";
      }
    }
  }
}

}  // namespace
