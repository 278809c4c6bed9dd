#include "src/transform/css_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>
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
      {"src/F65.tsx", "d4990f419ededd.css"},  // no leading zeros
      {"src/F72.tsx", "fb6c56f4d0ea4.css"},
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

// A path that is not a regular file is never opened for writing: a FIFO would block the call
// until a reader came, a device would take the content somewhere else.
TEST(GeneratedCssFile, OnlyARegularFileIsReplaced) {
  logger::drain();
  char dir_template[] = "/tmp/quarn_css_file_XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  std::string dir = dir_template;
  ASSERT_EQ(mkfifo((dir + "/fifo.css").c_str(), 0600), 0);
  ASSERT_EQ(mkdir((dir + "/dir.css").c_str(), 0700), 0);
  struct Case { std::string dir, name, reason; };
  const Case kCases[] = {
      {dir, "fifo.css", "Error {\n    kind: InvalidInput,\n    message: \"" + dir +
                            "/fifo.css is a FIFO, not a regular file\",\n}"},
      {"/dev", "full", "Error {\n    kind: InvalidInput,\n    message: \"/dev/full is a character device, not a regular file\",\n}"},
      {dir, "dir.css", "Os {\n    code: 21,\n    kind: IsADirectory,\n    message: \"Is a directory\",\n}"},
      {"", "x.css", "Error {\n    kind: InvalidInput,\n    message: \"the directory is empty\",\n}"},
      {dir + std::string("\0/x", 3), "x.css",
       "Error {\n    kind: InvalidInput,\n    message: \"the directory contains a NUL byte\",\n}"},
  };
  for (const auto& c : kCases) {
    write_generated_css_file(c.dir, c.name, ".a{}\n");
    auto logs = logger::drain();
    ASSERT_EQ(logs.size(), 1u) << c.name;
    EXPECT_EQ(logs[0].level, "error");
    EXPECT_EQ(logs[0].message, "Failed to create file in css_out_dir: " + c.dir + ", reason: " + c.reason);
  }
  struct stat st{};
  ASSERT_EQ(stat((dir + "/fifo.css").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_NE(access((dir + "/x.css").c_str(), F_OK), 0);
  std::remove((dir + "/fifo.css").c_str());
  rmdir((dir + "/dir.css").c_str());
  rmdir(dir.c_str());
}

std::vector<std::string> directory_names(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  while (dirent* e = d ? readdir(d) : nullptr) {
    if (std::string_view(e->d_name) != "." && std::string_view(e->d_name) != "..") names.push_back(e->d_name);
  }
  if (d) closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// A write that fails half way (here the file size limit, as a full disk would) leaves the old
// file whole and no temporary file behind.
TEST(GeneratedCssFile, FailedWriteKeepsTheOldFile) {
  logger::drain();
  char dir_template[] = "/tmp/quarn_css_file_XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  std::string dir = dir_template;
  write_generated_css_file(dir, "a.css", ".old{}\n");
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  write_generated_css_file(dir, "a.css", std::string(10000, 'x'));
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, old_handler);
  auto logs = logger::drain();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].message, "Failed to write CSS to file: " + dir + "/a.css, reason: Os {\n    code: 27,\n"
                             "    kind: FileTooLarge,\n    message: \"File too large\",\n}");
  EXPECT_EQ(read_file(dir + "/a.css"), ".old{}\n");
  EXPECT_EQ(directory_names(dir), std::vector<std::string>{"a.css"});
  std::remove((dir + "/a.css").c_str());
  rmdir(dir.c_str());
}

// The same content again writes nothing: the modification time stays, and so does a mode the
// user gave the file. New content keeps the mode too.
TEST(GeneratedCssFile, SameContentIsNotRewritten) {
  logger::drain();
  char dir_template[] = "/tmp/quarn_css_file_XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  std::string dir = dir_template, path = dir + "/a.css";
  write_generated_css_file(dir, "a.css", ".a{}\n");
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), past, 0), 0);
  struct stat before{}, after{};
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  write_generated_css_file(dir, "a.css", ".a{}\n");
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_sec, 1000000000);
  EXPECT_EQ(after.st_ino, before.st_ino);
  write_generated_css_file(dir, "a.css", ".a{}\n.b{}\n");
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_NE(after.st_mtim.tv_sec, 1000000000);
  EXPECT_EQ(after.st_mode & 0777, 0640u);
  EXPECT_EQ(read_file(path), ".a{}\n.b{}\n");
  EXPECT_TRUE(logger::drain().empty());
  EXPECT_EQ(directory_names(dir), std::vector<std::string>{"a.css"});
  std::remove(path.c_str());
  rmdir(dir.c_str());
}

// Readers on other threads while one thread rewrites the file see one whole version or the
// other, never an empty or partial file.
TEST(GeneratedCssFile, ConcurrentReadersNeverSeeAPart) {
  logger::drain();
  char dir_template[] = "/tmp/quarn_css_file_XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  std::string dir = dir_template, path = dir + "/a.css";
  const std::string a(200000, 'a'), b(150000, 'b');
  write_generated_css_file(dir, "a.css", a);
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i) {
    readers.emplace_back([&] {
      while (!done.load()) {
        std::string seen = read_file(path);
        if (seen != a && seen != b) ++torn;
      }
    });
  }
  for (int i = 0; i < 200; ++i) write_generated_css_file(dir, "a.css", i % 2 ? a : b);
  done = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_TRUE(logger::drain().empty());
  std::remove(path.c_str());
  rmdir(dir.c_str());
}

// Once a file is known to hold the content, a call with the same content trusts what stat shows;
// every change made by someone else in between must still bring the content back. The shifted
// clock makes the fresh files old enough to be relied on; the pause before each change lets the
// file system's clock move on, as it has for a change made after a file was relied on.
TEST(GeneratedCssFile, ChangesByOthersBetweenCallsAreSeen) {
  logger::drain();
  char dir_template[] = "/tmp/quarn_css_file_XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  std::string dir = dir_template, path = dir + "/a.css", other = dir + "/other";
  const std::string kContent = ".a{color:red}\n";
  auto put = [](const std::string& file, const std::string& text) {
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
  };
  struct Case { const char* name; std::function<void()> change; std::string expected; };
  const Case kCases[] = {
      {"edited in place, same size", [&] {
         int fd = open(path.c_str(), O_WRONLY);
         ASSERT_EQ(pwrite(fd, "b", 1, 1), 1);
         close(fd);
       }, kContent},
      {"truncated", [&] { ASSERT_EQ(truncate(path.c_str(), 0), 0); }, kContent},
      {"deleted", [&] { ASSERT_EQ(unlink(path.c_str()), 0); }, kContent},
      {"replaced, same size", [&] {
         put(other, ".b{color:red}\n");
         ASSERT_EQ(rename(other.c_str(), path.c_str()), 0);
       }, kContent},
      {"edited, times set back", [&] {
         struct stat st{};
         ASSERT_EQ(stat(path.c_str(), &st), 0);
         int fd = open(path.c_str(), O_WRONLY);
         ASSERT_EQ(pwrite(fd, "c", 1, 1), 1);
         close(fd);
         timespec times[2] = {st.st_atim, st.st_mtim};
         ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
       }, kContent},
      {"mode changed only", [&] { ASSERT_EQ(chmod(path.c_str(), 0600), 0); }, kContent},
  };
  shift_css_file_clock_for_testing(int64_t{10} * 1000000000);
  for (const auto& c : kCases) {
    put(path, kContent);
    write_generated_css_file(dir, "a.css", kContent);  // reads the file and relies on it from now
    write_generated_css_file(dir, "a.css", kContent);
    usleep(30000);
    c.change();
    write_generated_css_file(dir, "a.css", kContent);
    EXPECT_EQ(read_file(path), c.expected) << c.name;
    // Other content replaces a file known to hold the old one.
    write_generated_css_file(dir, "a.css", kContent);
    write_generated_css_file(dir, "a.css", ".z{}\n");
    EXPECT_EQ(read_file(path), ".z{}\n") << c.name;
  }
  shift_css_file_clock_for_testing(0);
  EXPECT_TRUE(logger::drain().empty());
  EXPECT_EQ(directory_names(dir), std::vector<std::string>{"a.css"});
  std::remove(path.c_str());
  rmdir(dir.c_str());
}

// A file changed within the same tick of the file system's clock as its last change keeps its
// times (kernels with multigrain timestamps avoid it once the times were read): a file that was
// just read must not be relied on, so a change right after the read is seen.
TEST(GeneratedCssFile, ChangeRightAfterAReadIsSeen) {
  logger::drain();
  char dir_template[] = "/tmp/quarn_css_file_XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  std::string dir = dir_template, path = dir + "/a.css";
  for (int attempt = 0; attempt < 20; ++attempt) {
    write_generated_css_file(dir, "a.css", ".x{}\n");
    write_generated_css_file(dir, "a.css", ".a{}\n");
    write_generated_css_file(dir, "a.css", ".a{}\n");  // reads the file just written
    int fd = open(path.c_str(), O_WRONLY);
    ASSERT_EQ(pwrite(fd, "b", 1, 1), 1);
    close(fd);
    write_generated_css_file(dir, "a.css", ".a{}\n");
    ASSERT_EQ(read_file(path), ".a{}\n") << attempt;
  }
  EXPECT_TRUE(logger::drain().empty());
  std::remove(path.c_str());
  rmdir(dir.c_str());
}

TEST(ErrorForms, Layout) {
  EXPECT_EQ(os_error_form(13),
            "Os {\n    code: 13,\n    kind: PermissionDenied,\n    message: \"Permission denied\",\n}");
  EXPECT_EQ(write_zero_error_form(), "Error {\n    kind: WriteZero,\n    message: \"failed to write whole buffer\",\n}");
}

}  // namespace
}  // namespace quarn::transform
