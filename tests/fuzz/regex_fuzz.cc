// Regex::compile then search / find / find_groups. Input: mode byte, pattern, NUL, text.
// Checks: nothing crashes, and the three matchers agree on whether and where a match is.
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "lib/base/regex.h"
#include "tests/fuzz/fuzz_util.h"

static int test_one_input(const uint8_t* data, size_t size) {
  using quarn::base::Regex;
  quarn::fuzz::Input in = quarn::fuzz::split_mode(data, size);
  std::string_view pattern = in.text, text;
  // Only the first NUL splits: "a\0b\0c" gives pattern "a" and text "b\0c". Without a NUL the
  // whole input is the pattern and the text stays empty.
  if (size_t nul = in.text.find('\0'); nul != std::string_view::npos) {
    pattern = in.text.substr(0, nul);
    text = in.text.substr(nul + 1);
  }
  auto compiled = Regex::compile(pattern);
  if (!std::holds_alternative<Regex>(compiled)) {
    const auto& error = std::get<quarn::base::RegexError>(compiled);
    // An offset equal to the size is accepted, for an error found at the very end of the pattern.
    if (error.offset > pattern.size()) quarn::fuzz::fail("error offset past the pattern");
    return 0;
  }
  const Regex& re = std::get<Regex>(compiled);
  if (re.program_size() > Regex::kMaxProgramSize) quarn::fuzz::fail("program over the limit");
  bool found = re.search(text);
  auto span = re.find(text);
  if (found != span.has_value()) quarn::fuzz::fail("search and find disagree", pattern);
  // Spans are half open, so an empty match has first == second and a match may end at text.size().
  if (span && (span->first > span->second || span->second > text.size())) quarn::fuzz::fail("span out of range");
  if (in.mode & 1) {
    auto groups = re.find_groups(text);
    if (groups.has_value() != span.has_value()) quarn::fuzz::fail("find and find_groups disagree", pattern);
    if (groups) {
      // Entry 0 is the whole match, so a pattern with two groups must give three entries.
      if (groups->size() != re.group_count() + 1) quarn::fuzz::fail("wrong number of groups");
      if (!(*groups)[0] || *(*groups)[0] != *span) quarn::fuzz::fail("find_groups' match differs from find's", pattern);
      for (const auto& g : *groups) {
        // A group can be without a span even though the pattern matched; such entries are passed
        // over.
        if (g && (g->first > g->second || g->second > text.size())) quarn::fuzz::fail("group span out of range");
      }
    }
  }
  return 0;
}

QUARN_FUZZ_ENTRY(test_one_input)
