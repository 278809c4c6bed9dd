// The regular expressions of real grammars (highlight.js and Prism, installed as npm
// packages), run on lines of real source text by this engine and by Node's RegExp.
#include "lib/base/regex.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace quarn::base {
namespace {

// Turns pairs of lowercase hex digits into bytes: "6a" gives 6 * 16 + 10 = 106, which is "j". An
// odd last digit is ignored. The encoding lets patterns and texts hold spaces and newlines without
// breaking the line format.
std::string unhex(std::string_view hex) {
  std::string out;
  const auto value = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(value(hex[i]) * 16 + value(hex[i + 1])));
  }
  return out;
}

// Keeps empty fields, so an empty pattern or text does not shift the ones after it: "a  b" gives
// "a", "" and "b". The loop bound includes the line's size so that a trailing space yields a last
// empty field. The views point into the line's storage.
std::vector<std::string_view> split(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t from = 0;
  while (from <= line.size()) {
    const size_t space = line.find(' ', from);
    const size_t end = space == std::string_view::npos ? line.size() : space;
    fields.push_back(line.substr(from, end - from));
    from = end + 1;
  }
  return fields;
}

TEST(RegexConformance, RealGrammarsAgreeWithRegExp) {
  const std::string node = QUARN_NODE_EXECUTABLE;
  ASSERT_FALSE(node.empty())
      << "node was not found when configuring; this test needs it as the oracle";
  const std::filesystem::path root = QUARN_SOURCE_DIR;
  for (const char* package :
       {"highlight.js", "prismjs", "@babel/parser", "typescript", "bootstrap"}) {
    ASSERT_TRUE(std::filesystem::exists(root / "node_modules" / package))
        << "node_modules/" << package << " is missing: run npm ci first";
  }
  const std::string command = "\"" + node + "\" \"" QUARN_REGEX_REAL_CORPUS "\" \"" +
                              root.string() + "\" 100000";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
  // The pipe is read to its end first, then pclose waits for the script and returns its status. A
  // script that dies midway therefore fails the test instead of passing on partial output.
  ASSERT_EQ(::pclose(pipe), 0) << "the corpus script failed: " << command;

  // Holds either a usable regex or the message of the failed compile. Failures are cached as well,
  // so a bad pattern is counted and reported once, however many lines use it.
  struct Compiled {
    std::optional<Regex> regex;
    std::string error;
  };
  std::map<std::string, Compiled> compiled;  // by flags and pattern
  size_t cases = 0, agreed = 0, unsupported_cases = 0, matched = 0, reported = 0;
  size_t patterns = 0, unsupported = 0, rejected = 0, disagreeing = 0;
  std::string last_disagreeing;
  size_t from = 0;
  while (from < output.size()) {
    size_t nl = output.find('\n', from);
    // Accepts a last line without a newline.
    if (nl == std::string::npos) nl = output.size();
    const std::string_view line(output.data() + from, nl - from);
    from = nl + 1;
    if (line.empty()) continue;
    const auto fields = split(line);
    // A line without a match has four fields, the last being "none". With a match, the start and
    // end take the fourth and fifth fields.
    ASSERT_GE(fields.size(), 4u) << line;
    const std::string pattern = unhex(fields[0]);
    const std::string flags(fields[1] == "-" ? "" : fields[1]);
    const std::string text = unhex(fields[2]);
    const std::string answer = fields[3] == "none" ? "none" : std::string(fields[3]) + " " +
                                                                  std::string(fields[4]);
    const std::string key = flags + "/" + pattern;
    auto it = compiled.find(key);
    if (it == compiled.end()) {
      ++patterns;
      // Flags are passed as an inline group at the front: pattern "ab+" with flag "i" compiles as
      // "(?i)ab+".
      auto result = Regex::compile(flags.empty() ? pattern : "(?" + flags + ")" + pattern);
      Compiled entry;
      if (auto* error = std::get_if<RegexError>(&result)) {
        entry.error = error->message;
        // The sorting rests on the wording of the error: a message containing "not supported" only
        // skips the pattern's cases, while any other rejection fails the test.
        if (error->message.find("not supported") != std::string::npos) {
          ++unsupported;
        } else {
          ++rejected;
          ADD_FAILURE() << "/" << pattern << "/" << flags << " rejected: " << error->message
                        << " at " << error->offset;
        }
      } else {
        entry.regex = std::get<Regex>(std::move(result));
      }
      it = compiled.emplace(key, std::move(entry)).first;
    }
    if (!it->second.regex) {
      ++unsupported_cases;
      continue;
    }
    ++cases;
    // The span is formatted like the script's answer, "3 7" for example, and compared as text, so
    // both sides must count positions in the same unit.
    const auto span = it->second.regex->find(text);
    const std::string ours =
        span ? std::to_string(span->first) + " " + std::to_string(span->second) : "none";
    // Counts by RegExp's answer, not by this engine's, so a match missed here is still included.
    if (answer != "none") ++matched;
    if (ours == answer) {
      ++agreed;
      continue;
    }
    // Remembers only the latest disagreeing pattern, so a pattern is counted once as long as its
    // failing lines are not interleaved with those of another.
    if (last_disagreeing != key) {
      ++disagreeing;
      last_disagreeing = key;
    }
    // One failure is enough to fail the test; after twenty, further disagreements appear only in
    // the printed totals.
    if (++reported <= 20) {
      ADD_FAILURE() << "/" << pattern << "/" << flags << " on \"" << text << "\": ours " << ours
                    << ", RegExp " << answer;
    }
  }
  std::printf(
      "  real grammars: %zu distinct patterns, %zu use backreferences or look-around (not "
      "supported), %zu rejected otherwise\n",
      patterns, unsupported, rejected);
  std::printf("  real grammars: %zu of %zu cases agree with RegExp (%zu with a match), %zu "
              "patterns disagree; %zu cases skipped with unsupported patterns\n",
              agreed, cases, matched, disagreeing, unsupported_cases);
  // Without this lower bound, a script that succeeded but printed little or nothing would let the
  // test pass with hardly a comparison made.
  EXPECT_GT(cases, 10000u);
}

}  // namespace
}  // namespace quarn::base
