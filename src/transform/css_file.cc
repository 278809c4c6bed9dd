#include "src/transform/css_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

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

void write_generated_css_file(const std::string& css_out_dir, const std::string& name, std::string_view content) {
  std::string path = css_out_dir + "/" + name;
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    logger::append("Failed to create file in css_out_dir: " + css_out_dir + ", reason: " + os_error_form(errno),
                   LogLevel::Error);
    return;
  }
  const char* data = content.data();
  size_t remaining = content.size();
  while (remaining > 0) {
    size_t request = remaining > static_cast<size_t>(SSIZE_MAX) ? static_cast<size_t>(SSIZE_MAX) : remaining;
    ssize_t written = ::write(fd, data, request);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      std::string reason = written == 0 ? write_zero_error_form() : os_error_form(errno);
      logger::append("Failed to write CSS to file: " + path + ", reason: " + reason, LogLevel::Error);
      break;
    }
    data += written;
    remaining -= static_cast<size_t>(written);
  }
  ::close(fd);
}

}  // namespace quarn::transform
