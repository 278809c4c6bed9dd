/*
 * Compares the Some(...) layout that optional_text_form and bounded_text_form give a string with
 * exact expected text. The first table covers escaping, the second the byte limit and the note
 * that follows a shortened text.
 */
#include "src/transform/debug_text.h"

#include <gtest/gtest.h>

namespace quarn::transform {
namespace {

TEST(OptionalTextForm, Escapes) {
  struct Case { std::string_view input, expected; };
  // The NUL case passes its length, since a view made from the bare literal would end at the NUL.
  const Case kCases[] = {
      {"", "Some(\n    \"\",\n)"},
      {".a { color: red; }", "Some(\n    \".a { color: red; }\",\n)"},
      {"a\nb\rc\td", "Some(\n    \"a\\nb\\rc\\td\",\n)"},
      {"say \"hi\" \\ 'there'", "Some(\n    \"say \\\"hi\\\" \\\\ 'there'\",\n)"},
      {std::string_view("nul\0!", 5), "Some(\n    \"nul\\0!\",\n)"},
      {"\x01\x7f", "Some(\n    \"\\u{1}\\u{7f}\",\n)"},
      {"caf\xC3\xA9 \xE2\x86\x92", "Some(\n    \"caf\xC3\xA9 \xE2\x86\x92\",\n)"},   // printable non-ASCII stays
      {"e\xCC\x81", "Some(\n    \"e\\u{301}\",\n)"},                                  // combining acute accent
      {"\xC2\xA0|\xE2\x80\x8B", "Some(\n    \"\\u{a0}|\\u{200b}\",\n)"},             // no-break space, zero width space
      {"\xFF", "Some(\n    \"\xEF\xBF\xBD\",\n)"},                                     // malformed byte
  };
  for (const auto& c : kCases) EXPECT_EQ(optional_text_form(c.input), c.expected) << c.input;
}

TEST(BoundedTextForm, CutsAtACharacterBoundaryAndSaysHowMuchIsLeftOut) {
  struct Case { std::string_view input; size_t limit; std::string_view expected; };
  // The limit counts input bytes, not printed ones: three newlines with limit 1 keep one, printed
  // as two characters, and report 2 left out.
  const Case kCases[] = {
      {"abcd", 4, "Some(\n    \"abcd\",\n)"},
      {"abcdef", 4, "Some(\n    \"abcd\",\n) (2 more bytes left out)"},
      {"ab\xC3\xA9" "f", 3, "Some(\n    \"ab\",\n) (3 more bytes left out)"},   // never half an é
      {"\n\n\n", 1, "Some(\n    \"\\n\",\n) (2 more bytes left out)"},
  };
  for (const auto& c : kCases) EXPECT_EQ(bounded_text_form(c.input, c.limit), c.expected) << c.input;
  std::string huge(3 * kLoggedTextLimit, '\x01');
  std::string form = bounded_text_form(huge);
  EXPECT_LT(form.size(), 8 * kLoggedTextLimit);
  EXPECT_NE(form.find(" (131072 more bytes left out)"), std::string::npos);
}

}  // namespace
}  // namespace quarn::transform
