#include "src/transform/css_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "src/logger/logger.h"

namespace quarn::transform {
namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Expected hashes computed with an independent SipHash-1-3 implementation.
TEST(GeneratedCssName, HashOfThePathAsPassed) {
  struct Case { std::string_view path, name; };
  constexpr Case kCases[] = {
      {"src/App.tsx", "82dc5c0604e58c4b.css"},
      {"src/./App.tsx", "97565cd7d67e0038.css"},
      {"src/Button.tsx", "829bae2d98c27d90.css"},
      {"", "30406ea523c53def.css"},
  };
  for (const auto& c : kCases) EXPECT_EQ(generated_css_file_name(c.path, false), c.name) << c.path;
}

TEST(GeneratedCssName, TimestampPartIsMillisecondsSinceEpoch) {
  std::string name = generated_css_file_name("src/App.tsx", true);
  ASSERT_EQ(name.rfind("82dc5c0604e58c4b-", 0), 0u) << name;
  ASSERT_EQ(name.substr(name.size() - 4), ".css");
  std::string millis = name.substr(17, name.size() - 17 - 4);
  ASSERT_FALSE(millis.empty());
  EXPECT_EQ(millis.find_first_not_of("0123456789"), std::string::npos) << millis;
  EXPECT_GT(std::stoull(millis), 1700000000000ULL);
}

TEST(GeneratedCssFile, WritesAndTruncates) {
  logger::drain();
  char dir_template[] = "/tmp/quarn_css_file_XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  std::string dir = dir_template;
  write_generated_css_file(dir, "a.css", "a long first content\n");
  write_generated_css_file(dir, "a.css", ".b{}\n");
  EXPECT_EQ(read_file(dir + "/a.css"), ".b{}\n");
  write_generated_css_file(dir, "empty.css", "");
  struct stat st{};
  ASSERT_EQ(stat((dir + "/empty.css").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
  EXPECT_TRUE(logger::drain().empty());
  std::remove((dir + "/a.css").c_str());
  std::remove((dir + "/empty.css").c_str());
  rmdir(dir.c_str());
}

TEST(GeneratedCssFile, MissingDirectoryLogsTheStructuredError) {
  logger::drain();
  write_generated_css_file("/nonexistent/quarn/dir/", "x.css", ".a{}\n");
  auto logs = logger::drain();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].level, "error");
  EXPECT_EQ(logs[0].message,
            "Failed to create file in css_out_dir: /nonexistent/quarn/dir/, reason: Os {\n    code: 2,\n"
            "    kind: NotFound,\n    message: \"No such file or directory\",\n}");
}

// /dev/full accepts the open and fails every write with ENOSPC.
TEST(GeneratedCssFile, FailedWriteLogsTheFullPath) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no writable /dev/full";
  logger::drain();
  write_generated_css_file("/dev", "full", ".a{}\n");
  auto logs = logger::drain();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].level, "error");
  EXPECT_EQ(logs[0].message,
            "Failed to write CSS to file: /dev/full, reason: Os {\n    code: 28,\n    kind: StorageFull,\n"
            "    message: \"No space left on device\",\n}");
}

TEST(ErrorForms, Layout) {
  EXPECT_EQ(os_error_form(13),
            "Os {\n    code: 13,\n    kind: PermissionDenied,\n    message: \"Permission denied\",\n}");
  EXPECT_EQ(write_zero_error_form(), "Error {\n    kind: WriteZero,\n    message: \"failed to write whole buffer\",\n}");
}

}  // namespace
}  // namespace quarn::transform
