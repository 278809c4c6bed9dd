// Generated patterns in the part of the syntax that this engine shares with JavaScript's
// RegExp (u flag) and with Python's re (ASCII flag), matched by both sides; the other
// engine's answers are the oracle.
#include "lib/base/regex.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace quarn::base {
namespace {

enum class Dialect { kJavaScript, kPython };

class PatternGenerator {
 public:
  PatternGenerator(uint32_t seed, Dialect dialect) : rng_(seed), dialect_(dialect) {}

  std::string pattern() { return alternation(0).text; }

  std::string text() {
    // Python's $ also matches before a final newline, so its texts have none; and its \B
    // never matches in an empty text, so they are never empty.
    static const std::vector<std::string> pieces = {"a", "a", "b", "b", "c", "1", " ", "_",
                                                    "\xC3\xA9", "-", "ab", "ba", "\n"};
    const int kinds = static_cast<int>(pieces.size()) - (dialect_ == Dialect::kPython ? 1 : 0);
    std::string t;
    const int length = dialect_ == Dialect::kPython ? 1 + pick(9) : pick(10);
    for (int i = 0; i < length; ++i) t += pieces[pick(kinds)];
    return t;
  }

  int pick(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }

 private:
  // A piece of pattern and whether it can match the empty string.
  struct Piece {
    std::string text;
    bool nullable;
  };

  Piece alternation(int depth) {
    Piece p = concatenation(depth);
    while (pick(4) == 0) {
      const Piece other = concatenation(depth);
      p.text += "|" + other.text;
      p.nullable = p.nullable || other.nullable;
    }
    return p;
  }

  Piece concatenation(int depth) {
    Piece p{"", true};
    const int items = 1 + pick(4);
    for (int i = 0; i < items; ++i) {
      const Piece item = quantified(depth);
      p.text += item.text;
      p.nullable = p.nullable && item.nullable;
    }
    return p;
  }

  // Which of the equally leftmost matches wins when a loop's body matches empty is where
  // engines part: RegExp rejects such an iteration and backtracks into it, Perl and Python
  // stop iterating, and this engine does so only in simple cases (see regex.h). So a body
  // that can match empty only gets an exact count, where no such iteration exists.
  Piece quantified(int depth) {
    static const char* const kAssertions[] = {"^", "$", "\\b", "\\B"};
    if (pick(12) == 0) return {kAssertions[pick(4)], true};
    Piece p = atom(depth);
    struct Quantifier {
      const char* text;
      bool allows_empty, safe_on_nullable;
    };
    static const Quantifier kQuantifiers[] = {
        {"*", true, false},     {"+", false, false},    {"?", true, false},
        {"{2}", false, true},   {"{1,}", false, false}, {"{0,2}", true, false},
        {"{1,3}", false, false},
    };
    if (pick(3) == 0) {
      const Quantifier& q = kQuantifiers[pick(7)];
      if (p.nullable && !q.safe_on_nullable) return p;
      p.text += q.text;
      if (pick(3) == 0) p.text += "?";
      p.nullable = p.nullable || q.allows_empty;
    }
    return p;
  }

  Piece atom(int depth) {
    static const char* const kAtoms[] = {
        "a", "b", "c", "a", "b", ".", "\\d", "\\w", "\\s", "\\W", "[ab]", "[^a]", "[a-c]",
        "[^\\s]", "[\\d_]", "\xC3\xA9", "-", "\\.", "[-a]", "\\n", "[^ab\\n]", "\\x61", "\\u00e9",
    };
    const int choice = depth < 3 ? pick(9) : 3 + pick(6);
    if (choice < 3) {
      const Piece inner = alternation(depth + 1);
      const char* const kOpen[] = {"(", "(?:", dialect_ == Dialect::kPython ? "(?P<g" : "(?<g"};
      std::string open = kOpen[choice];
      if (choice == 2) open += std::to_string(group_++) + ">";
      return {open + inner.text + ")", inner.nullable};
    }
    return {kAtoms[pick(static_cast<int>(std::size(kAtoms)))], false};
  }

  std::mt19937 rng_;
  Dialect dialect_;
  int group_ = 0;
};

std::string hex(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

struct Case {
  std::string pattern, text;
  bool fold;
};

// Runs `interpreter script file` on the cases and compares its answers with ours.
void compare_with_oracle(const std::string& interpreter, const char* script, Dialect dialect,
                         const char* oracle_name) {
  PatternGenerator gen(20240601, dialect);
  std::vector<Case> cases;
  for (int i = 0; i < 1000; ++i) {
    const std::string pattern = gen.pattern();
    const bool fold = gen.pick(5) == 0;
    for (int t = 0; t < 4; ++t) cases.push_back({pattern, gen.text(), fold});
  }

  const auto input = std::filesystem::temp_directory_path() /
                     ("quarn_regex_oracle_" + std::to_string(::getpid()) + ".txt");
  {
    std::FILE* f = std::fopen(input.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    for (const auto& c : cases) {
      const std::string line =
          hex(c.pattern) + " " + hex(c.text) + " " + (c.fold ? "i" : "-") + "\n";
      std::fwrite(line.data(), 1, line.size(), f);
    }
    std::fclose(f);
  }
  const std::string command =
      "\"" + interpreter + "\" \"" + script + "\" \"" + input.string() + "\"";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
  const int status = ::pclose(pipe);
  std::filesystem::remove(input);
  ASSERT_EQ(status, 0) << "the oracle failed: " << command;

  std::vector<std::string> answers;
  size_t from = 0;
  while (from < output.size()) {
    const size_t nl = output.find('\n', from);
    answers.push_back(output.substr(from, nl - from));
    from = nl == std::string::npos ? output.size() : nl + 1;
  }
  ASSERT_EQ(answers.size(), cases.size());

  size_t agreed = 0, matched = 0;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    ASSERT_NE(answers[i], "error") << "generated pattern invalid for " << oracle_name << ": "
                                   << c.pattern;
    auto compiled = Regex::compile(c.fold ? "(?i)" + c.pattern : c.pattern);
    const auto* error = std::get_if<RegexError>(&compiled);
    ASSERT_EQ(error, nullptr) << c.pattern << ": " << error->message;
    const Regex& re = std::get<Regex>(compiled);
    const auto span = re.find(c.text);
    const auto groups = re.find_groups(c.text);
    std::string ours =
        span ? std::to_string(span->first) + " " + std::to_string(span->second) : "none";
    std::string ours_groups = "none";
    if (groups) {
      ours_groups.clear();
      for (const auto& g : *groups) {
        if (!ours_groups.empty()) ours_groups += " ";
        ours_groups += g ? std::to_string(g->first) + " " + std::to_string(g->second) : "- -";
      }
    }
    EXPECT_EQ(ours, ours_groups.substr(0, ours.size())) << "find and find_groups differ on /"
                                                         << c.pattern << "/ \"" << c.text << "\"";
    // RegExp forgets a group's span at each new iteration; Python keeps the last one taken,
    // as Perl and this engine do, so only Python's groups are compared.
    if (dialect == Dialect::kPython) ours = ours_groups;
    if (span) ++matched;
    if (ours == answers[i]) {
      ++agreed;
    } else {
      ADD_FAILURE() << "/" << c.pattern << "/" << (c.fold ? "i" : "") << " on \"" << c.text
                    << "\": ours " << ours << ", " << oracle_name << " " << answers[i];
    }
  }
  std::printf("  differential against %s%s: %zu of %zu cases agree (%zu with a match)\n",
              oracle_name, dialect == Dialect::kPython ? ", groups included" : "", agreed,
              cases.size(), matched);
}

TEST(RegexDifferential, AgreesWithNodeRegExp) {
  const std::string node = QUARN_NODE_EXECUTABLE;
  ASSERT_FALSE(node.empty())
      << "node was not found when configuring; this test needs it as the oracle";
  ASSERT_TRUE(std::filesystem::exists(node)) << "node not found at " << node;
  compare_with_oracle(node, QUARN_REGEX_NODE_ORACLE, Dialect::kJavaScript, "RegExp");
}

TEST(RegexDifferential, AgreesWithPythonRe) {
  const std::string python = QUARN_PYTHON_EXECUTABLE;
  ASSERT_FALSE(python.empty())
      << "python3 was not found when configuring; this test needs it as the oracle";
  ASSERT_TRUE(std::filesystem::exists(python)) << "python3 not found at " << python;
  compare_with_oracle(python, QUARN_REGEX_PYTHON_ORACLE, Dialect::kPython, "Python re");
}

}  // namespace
}  // namespace quarn::base
