#include "src/transform/css_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <climits>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "lib/base/siphash.h"
#include "src/logger/logger.h"

namespace quarn::transform {
namespace {

// The error kinds, named as the file-system errors users know from other build tools' logs.
const char* error_kind(int e) {
  switch (e) {
    case EPERM: case EACCES: return "PermissionDenied";
    case ENOENT: return "NotFound";
    case EINTR: return "Interrupted";
    case E2BIG: return "ArgumentListTooLong";
    case EAGAIN: return "WouldBlock";
    case ENOMEM: return "OutOfMemory";
    case EBUSY: return "ResourceBusy";
    case EEXIST: return "AlreadyExists";
    case EXDEV: return "CrossesDevices";
    case ENOTDIR: return "NotADirectory";
    case EISDIR: return "IsADirectory";
    case EINVAL: return "InvalidInput";
    case ETXTBSY: return "ExecutableFileBusy";
    case EFBIG: return "FileTooLarge";
    case ENOSPC: return "StorageFull";
    case ESPIPE: return "NotSeekable";
    case EROFS: return "ReadOnlyFilesystem";
    case EMLINK: return "TooManyLinks";
    case EPIPE: return "BrokenPipe";
    case EDEADLK: return "Deadlock";
    case ENAMETOOLONG: return "InvalidFilename";
    case ENOSYS: return "Unsupported";
    case ENOTEMPTY: return "DirectoryNotEmpty";
    case ELOOP: return "FilesystemLoop";
    case EADDRINUSE: return "AddrInUse";
    case EADDRNOTAVAIL: return "AddrNotAvailable";
    case ENETDOWN: return "NetworkDown";
    case ENETUNREACH: return "NetworkUnreachable";
    case ECONNABORTED: return "ConnectionAborted";
    case ECONNRESET: return "ConnectionReset";
    case ENOTCONN: return "NotConnected";
    case ETIMEDOUT: return "TimedOut";
    case ECONNREFUSED: return "ConnectionRefused";
    case EHOSTUNREACH: return "HostUnreachable";
    case EINPROGRESS: return "InProgress";
    case ESTALE: return "StaleNetworkFileHandle";
    case EDQUOT: return "FilesystemQuotaExceeded";
    default: return "Uncategorized";
  }
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

std::string system_message(int e) {
  char buffer[256];
  // GNU strerror_r may return a static string instead of filling the buffer.
  const char* text = strerror_r(e, buffer, sizeof buffer);
  return text ? text : "Unknown error";
}

}  // namespace

std::string os_error_form(int error_number) {
  return "Os {\n    code: " + std::to_string(error_number) + ",\n    kind: " + error_kind(error_number) +
         ",\n    message: " + quoted(system_message(error_number)) + ",\n}";
}

std::string write_zero_error_form() {
  return "Error {\n    kind: WriteZero,\n    message: \"failed to write whole buffer\",\n}";
}

std::string generated_css_file_name(std::string_view file_path, bool append_timestamp) {
  // Lowercase hexadecimal without leading zeros, written by hand: the printf family costs more
  // than the rest of the name.
  uint64_t hash = base::hash_text(file_path);
  char hex[16];
  size_t at = sizeof hex;
  do {
    hex[--at] = "0123456789abcdef"[hash & 15];
    hash >>= 4;
  } while (hash != 0);
  std::string name(hex + at, sizeof hex - at);
  if (append_timestamp) {
    timespec now{};
    unsigned long long millis = 0;
    if (clock_gettime(CLOCK_REALTIME, &now) != 0 || now.tv_sec < 0) {
      logger::append("Failed to get duration since UNIX_EPOCH, using fallback timestamp", LogLevel::Warn);
    } else {
      millis = static_cast<unsigned long long>(now.tv_sec) * 1000ULL +
               static_cast<unsigned long long>(now.tv_nsec) / 1000000ULL;
    }
    name += "-" + std::to_string(millis);
  }
  name += ".css";
  return name;
}

namespace {

void log_create_error(const std::string& css_out_dir, const std::string& reason) {
  logger::append("Failed to create file in css_out_dir: " + css_out_dir + ", reason: " + reason, LogLevel::Error);
}

std::string custom_error_form(std::string_view kind, std::string_view message) {
  return "Error {\n    kind: " + std::string(kind) + ",\n    message: " + quoted(message) + ",\n}";
}

// What stands at a path that is not a regular file, for the reason of the create error.
const char* file_type_name(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  return "not a regular file";
}

// True when the regular file open at fd holds exactly `content`.
bool holds_exactly(int fd, const struct stat& st, std::string_view content) {
  if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) != content.size()) return false;
  char buffer[65536];
  size_t at = 0;
  while (true) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return at == content.size();
    if (static_cast<size_t>(got) > content.size() - at) return false;
    if (std::memcmp(buffer, content.data() + at, static_cast<size_t>(got)) != 0) return false;
    at += static_cast<size_t>(got);
  }
}

// Writes all of `content` to fd; returns the reason of the first failure.
std::optional<std::string> write_all(int fd, std::string_view content) {
  const char* data = content.data();
  size_t remaining = content.size();
  while (remaining > 0) {
    size_t request = remaining > static_cast<size_t>(SSIZE_MAX) ? static_cast<size_t>(SSIZE_MAX) : remaining;
    ssize_t written = ::write(fd, data, request);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return written == 0 ? write_zero_error_form() : os_error_form(errno);
    data += written;
    remaining -= static_cast<size_t>(written);
  }
  return std::nullopt;
}

// A name in the target's directory that no other call, thread or process picks at the same time.
std::string temporary_path(const std::string& css_out_dir, const std::string& name) {
  static std::atomic<uint64_t> counter{0};
  return css_out_dir + "/." + name + "." + std::to_string(static_cast<long long>(::getpid())) + "-" +
         std::to_string(counter.fetch_add(1, std::memory_order_relaxed)) + ".tmp";
}

// The files this process found holding a content, with the file's identity and times at that
// moment: while a stat still shows them, the file holds that content and need not be read again.
// Any change to the file (write, truncate, chmod, utimes, link) sets its ctime to the time of the
// change, and a replacement brings another inode or another ctime. A change within the same tick
// of the file system's clock as the recorded ctime would keep it, so a file is recorded only when
// its ctime lies more than a tick before the moment its content was read: every later change then
// gets a later ctime.
struct KnownFile {
  std::string content;
  dev_t device;
  ino_t inode;
  off_t size;
  timespec modified, changed;
};

// A bound on the tick of the clock that gave the time t, in ns. The kernel's coarse clock ticks at
// least every 10 ms; file systems that keep coarser times leave the digits below them zero, and
// whole seconds may be two (FAT).
int64_t tick_bound(const timespec& t) {
  if (t.tv_nsec == 0) return 2'000'000'000;
  int64_t unit = 1;
  for (long n = t.tv_nsec; n % 10 == 0; n /= 10) unit *= 10;
  return unit * 2 > 50'000'000 ? unit * 2 : 50'000'000;
}

std::atomic<int64_t> clock_shift{0};

int64_t nanoseconds(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

int64_t now_ns() {
  timespec now{};
  if (clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0) return INT64_MIN;
  return nanoseconds(now) + clock_shift.load(std::memory_order_relaxed);
}

bool same_times(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool same_file(const KnownFile& known, const struct stat& st) {
  return known.device == st.st_dev && known.inode == st.st_ino && known.size == st.st_size &&
         same_times(known.modified, st.st_mtim) && same_times(known.changed, st.st_ctim);
}

enum class Known { kUnknown, kHolds, kHoldsOther };

class KnownFiles {
 public:
  // What the file at `path`, whose stat is `st`, is known to hold.
  Known lookup(const std::string& path, const struct stat& st, std::string_view content) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = files_.find(path);
    if (it == files_.end()) return Known::kUnknown;
    if (!same_file(it->second, st)) {
      drop(it);
      return Known::kUnknown;
    }
    return it->second.content == content ? Known::kHolds : Known::kHoldsOther;
  }

  // The file at `path` held `content` when read from `read_at` on, and fstat gave `st` before.
  void record(const std::string& path, const struct stat& st, std::string_view content, int64_t read_at) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = files_.find(path);
    if (it != files_.end()) drop(it);
    if (read_at == INT64_MIN || nanoseconds(st.st_ctim) >= read_at - tick_bound(st.st_ctim)) return;
    // A file system that reports no change time at all gives nothing to rely on.
    if (st.st_ctim.tv_sec == 0 && st.st_ctim.tv_nsec == 0) return;
    // A bound on what the record keeps: past it, it starts afresh.
    if (bytes_ + content.size() + path.size() > kMaxBytes) {
      files_.clear();
      bytes_ = 0;
    }
    files_.emplace(path, KnownFile{std::string(content), st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim});
    bytes_ += content.size() + path.size();
  }

  void forget(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = files_.find(path);
    if (it != files_.end()) drop(it);
  }

 private:
  static constexpr size_t kMaxBytes = 64u << 20;
  void drop(std::unordered_map<std::string, KnownFile>::iterator it) {
    bytes_ -= it->second.content.size() + it->first.size();
    files_.erase(it);
  }
  std::mutex mutex_;
  std::unordered_map<std::string, KnownFile> files_;
  size_t bytes_ = 0;
};

KnownFiles& known_files() {
  static KnownFiles* files = new KnownFiles();  // never destroyed: threads may write while the process exits
  return *files;
}

}  // namespace

void shift_css_file_clock_for_testing(int64_t nanoseconds) { clock_shift.store(nanoseconds); }

void write_generated_css_file(const std::string& css_out_dir, const std::string& name, std::string_view content) {
  // The system's file calls would read the text only up to a NUL, and an empty directory would
  // put the file into the filesystem root.
  if (css_out_dir.empty()) {
    return log_create_error(css_out_dir, custom_error_form("InvalidInput", "the directory is empty"));
  }
  if (css_out_dir.find('\0') != std::string::npos) {
    return log_create_error(css_out_dir, custom_error_form("InvalidInput", "the directory contains a NUL byte"));
  }
  std::string path = css_out_dir + "/" + name;

  // Only a regular file is opened, and then without blocking: a FIFO at the name must not wait
  // for a reader, a device must not see an open at all.
  struct stat old{};
  const bool exists = ::stat(path.c_str(), &old) == 0;
  if (exists && S_ISDIR(old.st_mode)) return log_create_error(css_out_dir, os_error_form(EISDIR));
  if (exists && !S_ISREG(old.st_mode)) {
    return log_create_error(css_out_dir, custom_error_form("InvalidInput", path + " is " + file_type_name(old.st_mode) +
                                                                               ", not a regular file"));
  }
  Known known = exists ? known_files().lookup(path, old, content) : Known::kUnknown;
  if (known == Known::kHolds) return;  // nothing to change: the file and its mtime stay as they are
  int fd = -1;
  if (exists && known == Known::kUnknown) {
    int64_t read_at = now_ns();
    do {
      fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
      struct stat now{};
      bool same = ::fstat(fd, &now) == 0 && S_ISREG(now.st_mode) && holds_exactly(fd, now, content);
      ::close(fd);
      if (same) return known_files().record(path, now, content, read_at);
    }
  }
  known_files().forget(path);

  // The new content goes to a file of its own and replaces the old one in one rename, so a reader
  // sees the old file or the new one, never a part of either.
  std::string temporary;
  int saved = 0;
  for (int attempt = 0; attempt < 16; ++attempt) {
    temporary = temporary_path(css_out_dir, name);
    do {
      fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    saved = errno;
    if (fd >= 0 || saved != EEXIST) break;
  }
  if (fd < 0) return log_create_error(css_out_dir, os_error_form(saved));
  if (exists) (void)::fchmod(fd, old.st_mode & 0777);  // keeps the permissions the old file had

  std::optional<std::string> failure = write_all(fd, content);
  if (::close(fd) != 0 && !failure && errno != EINTR) failure = os_error_form(errno);
  if (!failure && ::rename(temporary.c_str(), path.c_str()) != 0) failure = os_error_form(errno);
  if (failure) {
    ::unlink(temporary.c_str());
    logger::append("Failed to write CSS to file: " + path + ", reason: " + *failure, LogLevel::Error);
  }
}

}  // namespace quarn::transform
