#include "src/result_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace quarn {
namespace {

std::u16string whole(std::string_view text) {
  std::u16string out(text.size(), u'\0');
  size_t n = base::utf8_to_utf16(text, out.data());
  out.resize(n == SIZE_MAX ? 0 : n);
  return out;
}

std::u16string in_blocks(std::string text, size_t block) {
  std::u16string out(text.size(), u'\0');
  size_t n = utf8_to_utf16_releasing(text, out.data(), block);
  EXPECT_NE(n, SIZE_MAX);
  out.resize(n == SIZE_MAX ? 0 : n);
  return out;
}

// Characters of every UTF-8 length, shifted by one byte per line, so that block ends fall on
// every byte of every character.
std::string mixed_text(size_t lines) {
  std::string text;
  for (size_t k = 0; k < lines; ++k) text += std::string(k % 5, 'x') + "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 \xD9\x85\n";
  return text;
}

TEST(ResultText, BlocksGiveTheWholeConversion) {
  const std::string text = mixed_text(200);
  for (size_t block : {size_t{0}, size_t{1}, size_t{4}, size_t{5}, size_t{7}, size_t{64}, size_t{4096}, kReleaseBlock}) {
    EXPECT_EQ(in_blocks(text, block), whole(text)) << block;
  }
  EXPECT_EQ(in_blocks("", 4), u"");
  EXPECT_EQ(in_blocks("plain", 4), u"plain");
}

TEST(ResultText, MalformedTextFailsAndIsKept) {
  // Each flaw lies past several blocks that were converted and given back before it was met.
  const std::string lead = mixed_text(3000);  // about 60 KB: many pages
  // Truncated, stray, a run of continuations, a surrogate, beyond U+10FFFF, overlong.
  const std::string_view kFlaws[] = {"\xC3", "\x80", "\x80\x80\x80\x80\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xC0\xAF"};
  for (std::string_view flaw : kFlaws) {
    for (size_t block : {size_t{4}, size_t{4096}}) {
      const std::string text = lead + std::string(flaw) + "tail";
      std::string spent = text;
      std::u16string out(spent.size(), u'\0');
      EXPECT_EQ(utf8_to_utf16_releasing(spent, out.data(), block), SIZE_MAX) << block;
      EXPECT_TRUE(spent == text) << block;
    }
  }
}

#if defined(__linux__)
TEST(ResultText, ConvertedPagesAreGivenBack) {
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  std::string text = mixed_text(40000);  // about 800 KB
  std::u16string out(text.size(), u'\0');
  const char* data = text.data();
  ASSERT_NE(utf8_to_utf16_releasing(text, out.data()), SIZE_MAX);
  // Every page wholly inside the text is out of memory; those at its two ends may stay.
  uintptr_t from = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
  uintptr_t to = (reinterpret_cast<uintptr_t>(data) + text.size()) & ~(page - 1);
  ASSERT_GT(to, from);
  std::vector<unsigned char> resident((to - from) / page);
  ASSERT_EQ(::mincore(reinterpret_cast<void*>(from), to - from, resident.data()), 0);
  size_t in = 0;
  for (unsigned char r : resident) in += r & 1;
  EXPECT_EQ(in, 0u) << "of " << resident.size() << " pages";
  EXPECT_EQ(out.substr(0, 4), u"\u00E9\u20AC\U0001F600");
}
#endif

}  // namespace
}  // namespace quarn
