#pragma once
// The one CSS file a call writes: its name, its content on disk, and the
// error texts of the file system in the structured form users see in logs.
#include <cstdint>
#include <string>
#include <string_view>

namespace quarn::transform {

inline constexpr std::string_view kGeneratedCssImportPrefix = "@quarnjs/client/generated-css/";

// Hash of the path in hexadecimal, an optional "-<milliseconds>", ".css".
// Logs a warning when the clock reads before the epoch.
std::string generated_css_file_name(std::string_view file_path, bool append_timestamp);

// Replaces `css_out_dir`/`name` with `content` through a temporary file in the same directory
// and one rename, so the file is never seen half written; leaves it untouched when it already
// holds exactly `content`. Only a regular file or a missing path is replaced. A new file gets
// mode 0666 before the umask, a replaced one keeps its mode. Failures are logged, never returned.
void write_generated_css_file(const std::string& css_out_dir, const std::string& name, std::string_view content);

// Moves the clock that decides whether a file's times are old enough to be relied on.
void shift_css_file_clock_for_testing(int64_t nanoseconds);

// "Os {\n    code: 2,\n    kind: NotFound,\n    message: \"...\",\n}"
std::string os_error_form(int error_number);
// The error of a write that wrote nothing.
std::string write_zero_error_form();

}  // namespace quarn::transform
