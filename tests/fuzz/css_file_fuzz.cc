// The generated CSS file on a file system that fills up: a small tmpfs of its own (in a new
// mount namespace), with a filler file that takes more or less of the space before each
// write. Checks: the file holds the new content exactly when no entry was logged, and the
// old content (or nothing) after a failed write; no temporary file is ever left behind.
// Where no tmpfs can be mounted, RLIMIT_FSIZE on a plain directory stands in for the full disk.
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "src/logger/logger.h"
#include "src/transform/css_file.h"
#include "tests/fuzz/fuzz_util.h"

namespace {

using namespace quarn;

constexpr size_t kFileSystemBytes = 96 * 1024;
std::string g_dir;

std::optional<std::string> read_whole(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buffer[8192];
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(got));
  ::close(fd);
  return out;
}

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
  return names;
}

void write_filler(size_t bytes) {
  std::string path = g_dir + "/filler";
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::string block(bytes, 'f');
  size_t at = 0;
  while (at < block.size()) {
    ssize_t n = ::write(fd, block.data() + at, block.size() - at);
    if (n <= 0) break;
    at += static_cast<size_t>(n);
  }
  ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/tmp/quarn_fuzz_css_file_XXXXXX";
  if (!mkdtemp(dir)) std::abort();
  g_dir = dir;
  bool mounted = unshare(CLONE_NEWNS) == 0 || unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0;
  if (mounted) mounted = mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  if (mounted) {
    std::string size = "size=" + std::to_string(kFileSystemBytes);
    mounted = mount("tmpfs", dir, "tmpfs", 0, size.c_str()) == 0;
  }
  if (!mounted) {
    std::fprintf(stderr, "css_file fuzz: no tmpfs (%s); RLIMIT_FSIZE of %zu bytes instead\n", std::strerror(errno),
                 kFileSystemBytes);
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{kFileSystemBytes, kFileSystemBytes};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  return 0;
}

// First byte: bits 0-1 the file name, bits 2-6 how full the filler makes the disk (in
// 1/32 of its size), bit 7 whether the content is written twice. Then the content.
static int test_one_input(const uint8_t* data, size_t size) {
  fuzz::Input in = fuzz::split_mode(data, size);
  static const char* kNames[] = {"a.css", "b.css", "0123456789abcdef.css", "c-1700000000000.css"};
  const std::string name = kNames[in.mode & 3];
  const std::string path = g_dir + "/" + name;
  write_filler(kFileSystemBytes / 32 * ((in.mode >> 2) & 31));
  logger::drain();
  for (int round = 0; round < ((in.mode & 128) ? 2 : 1); ++round) {
    std::optional<std::string> before = read_whole(path);
    transform::write_generated_css_file(g_dir, name, in.text);
    std::vector<LogEntry> logs = logger::drain();
    std::optional<std::string> after = read_whole(path);
    if (logs.empty()) {
      if (after != std::string(in.text)) fuzz::fail("no entry, but the file does not hold the new content");
    } else {
      if (logs.size() != 1) fuzz::fail("more than one entry for one write");
      if (logs[0].message.rfind("Failed to write CSS to file: " + path + ", reason: ", 0) != 0)
        fuzz::fail("unexpected entry", logs[0].message);
      if (after != before) fuzz::fail("a failed write changed the file", logs[0].message);
    }
    for (const std::string& entry : names_in(g_dir)) {
      if (entry != "filler" && entry != "a.css" && entry != "b.css" && entry != kNames[2] && entry != kNames[3])
        fuzz::fail("a temporary file was left behind", entry);
    }
  }
  return 0;
}

QUARN_FUZZ_ENTRY(test_one_input)
