#include "src/transform/css_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>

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
  char hex[17];
  std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(base::hash_text(file_path)));
  std::string name = hex;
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

}  // namespace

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
  int fd = -1;
  if (exists) {
    do {
      fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
  }
  if (fd >= 0) {
    struct stat now{};
    bool same = ::fstat(fd, &now) == 0 && S_ISREG(now.st_mode) && holds_exactly(fd, now, content);
    ::close(fd);
    if (same) return;  // nothing to change: the file and its mtime stay as they are
  }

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
