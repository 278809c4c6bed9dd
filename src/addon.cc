// Node-API binding: registers `transformCode` and `LogLevel`, converts the
// arguments into the pipeline's records and the result back into a host object.
// Nothing here lets a C++ exception reach the host.
#include <node_api.h>

#if !defined(_WIN32)
#include <dlfcn.h>
#endif

#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/base/utf16.h"
#include "src/records.h"
#include "src/result_text.h"
#include "src/transform/debug_text.h"
#include "src/transform/phase_timer.h"
#include "src/transform/pipeline.h"

namespace quarn {
namespace {

const char* status_name(napi_status status) {
  static const char* const kNames[] = {
      "Ok",
      "InvalidArg",
      "ObjectExpected",
      "StringExpected",
      "NameExpected",
      "FunctionExpected",
      "NumberExpected",
      "BooleanExpected",
      "ArrayExpected",
      "GenericFailure",
      "PendingException",
      "Cancelled",
      "EscapeCalledTwice",
      "HandleScopeMismatch",
      "CallbackScopeMismatch",
      "QueueFull",
      "Closing",
      "BigintExpected",
      "DateExpected",
      "ArrayBufferExpected",
      "DetachableArraybufferExpected",
      "WouldDeadlock",
      "NoExternalBuffersAllowed",
  };
  auto index = static_cast<unsigned>(status);
  return index < sizeof(kNames) / sizeof(kNames[0]) ? kNames[index] : "Unknown";
}

// A failure on its way to JavaScript: the status of the call that failed and the text.
struct Failure {
  napi_status status;
  std::string message;
};

template <typename T>
struct Outcome {
  std::optional<T> value;
  Failure failure{napi_ok, {}};

  static Outcome ok(T v) { return Outcome{std::move(v), {napi_ok, {}}}; }
  static Outcome fail(napi_status s, std::string m) { return Outcome{std::nullopt, {s, std::move(m)}}; }
  template <typename U>
  static Outcome fail(const Outcome<U>& other) { return Outcome{std::nullopt, other.failure}; }
  explicit operator bool() const { return value.has_value(); }
};

// Throws the failure the way the host expects: an exception already pending
// propagates; one the host raised during the failed call wins over ours.
void throw_failure(napi_env env, const Failure& failure) {
  if (failure.status == napi_pending_exception) return;
  bool pending = false;
  if (napi_is_exception_pending(env, &pending) == napi_ok && pending) {
    napi_value exception;
    if (napi_get_and_clear_last_exception(env, &exception) == napi_ok) napi_throw(env, exception);
    return;
  }
  napi_value code, message, error;
  if (napi_create_string_utf8(env, status_name(failure.status), NAPI_AUTO_LENGTH, &code) != napi_ok) return;
  if (napi_create_string_utf8(env, failure.message.data(), failure.message.size(), &message) != napi_ok) return;
  if (napi_create_error(env, code, message, &error) != napi_ok) return;
  napi_throw(env, error);
}

// Drops an exception our own helper calls may have left behind, so that it
// cannot be mistaken for the host's reason of a later failure.
void clear_pending(napi_env env) {
  bool pending = false;
  if (napi_is_exception_pending(env, &pending) == napi_ok && pending) {
    napi_value ignored;
    napi_get_and_clear_last_exception(env, &ignored);
  }
}

// Texts up to this size (UTF-16 units or UTF-8 bytes) take the fast conversions, which hold a
// scratch copy of the text for a moment; larger ones take the host's own, which need no copy.
constexpr size_t kLargeText = size_t(256) << 10;

// Room for n values: a per-thread buffer kept between calls for ordinary sizes, its own
// allocation for large texts, so that one huge file does not stay resident.
template <typename T>
class ScratchBuffer {
 public:
  explicit ScratchBuffer(size_t n) {
    if (n * sizeof(T) > kKeptBytes) {
      own_.reset(new T[n]);
      data_ = own_.get();
      return;
    }
    thread_local std::unique_ptr<T[]> kept;
    thread_local size_t kept_size = 0;
    if (kept_size < n) {
      size_t grown = kept_size ? kept_size : 4096;
      while (grown < n) grown *= 2;
      kept.reset(new T[grown]);
      kept_size = grown;
    }
    data_ = kept.get();
  }
  T* data() { return data_; }

 private:
  static constexpr size_t kKeptBytes = size_t(4) << 20;
  std::unique_ptr<T[]> own_;
  T* data_;
};

// A large text is written once into room of its exact size, after a pass that measures it: a
// scratch copy would add the text's size to the peak memory of the call. `room(size)` gives
// size + 1 bytes (the host writes a NUL) or null; returns the bytes written.
template <typename Room>
std::optional<size_t> write_large_utf8(napi_env env, napi_value value, napi_status* status_out, Room&& room) {
  size_t size = 0;
  napi_status status = napi_get_value_string_utf8(env, value, nullptr, 0, &size);
  if (status == napi_ok) {
    char* data = room(size);
    status = data ? napi_get_value_string_utf8(env, value, data, size + 1, &size) : napi_generic_failure;
  }
  if (status != napi_ok) {
    *status_out = status;
    return std::nullopt;
  }
  return size;
}

std::optional<std::string> read_large_utf8(napi_env env, napi_value value, napi_status* status_out) {
  std::string text;
  std::optional<size_t> written = write_large_utf8(env, value, status_out, [&](size_t size) {
    text.resize(size);
    return text.data();
  });
  if (!written) return std::nullopt;
  text.resize(*written);
  return text;
}

std::optional<std::string> read_utf8(napi_env env, napi_value value, napi_status* status_out) {
  // The UTF-16 length costs nothing to ask, and no UTF-16 unit takes more than three UTF-8
  // bytes, so one call copies a text of ordinary size into a scratch buffer.
  size_t units = 0;
  napi_status status = napi_get_value_string_utf16(env, value, nullptr, 0, &units);
  if (status != napi_ok) {
    *status_out = status;
    return std::nullopt;
  }
  if (units > kLargeText) return read_large_utf8(env, value, status_out);
  size_t capacity = 3 * units + 1;  // the host always writes a terminating NUL
  ScratchBuffer<char> buffer(capacity);
  size_t copied = 0;
  status = napi_get_value_string_utf8(env, value, buffer.data(), capacity, &copied);
  if (status != napi_ok) {
    *status_out = status;
    return std::nullopt;
  }
  return std::string(buffer.data(), copied);
}

const char* type_name(napi_valuetype type) {
  switch (type) {
    case napi_undefined: return "Undefined";
    case napi_null: return "Null";
    case napi_boolean: return "Boolean";
    case napi_number: return "Number";
    case napi_string: return "String";
    case napi_symbol: return "Symbol";
    case napi_object: return "Object";
    case napi_function: return "Function";
    case napi_external: return "External";
    case napi_bigint: return "BigInt";
  }
  return "Unknown";
}

// Text that stands for a value in a conversion message. Never leaves an
// exception pending.
std::string describe_value(napi_env env, napi_value value) {
  napi_valuetype type;
  if (napi_typeof(env, value, &type) != napi_ok) {
    clear_pending(env);
    return "Unknown";
  }
  napi_status ignored;
  switch (type) {
    case napi_boolean: {
      bool b = false;
      napi_get_value_bool(env, value, &b);
      return b ? "true" : "false";
    }
    case napi_number: {
      napi_value text;
      if (napi_coerce_to_string(env, value, &text) == napi_ok) {
        if (auto s = read_utf8(env, text, &ignored)) return *s;
      }
      clear_pending(env);
      return "Number";
    }
    case napi_function: {
      napi_value name;
      std::string fn_name;
      if (napi_get_named_property(env, value, "name", &name) == napi_ok) {
        if (auto s = read_utf8(env, name, &ignored)) fn_name = *s;
      }
      clear_pending(env);
      return "function " + (fn_name.empty() ? std::string("anonymous") : fn_name);
    }
    case napi_object: {
      napi_value global, json, stringify, text;
      std::string json_text;
      if (napi_get_global(env, &global) == napi_ok &&
          napi_get_named_property(env, global, "JSON", &json) == napi_ok &&
          napi_get_named_property(env, json, "stringify", &stringify) == napi_ok &&
          napi_call_function(env, json, stringify, 1, &value, &text) == napi_ok) {
        if (auto s = read_utf8(env, text, &ignored)) json_text = *s;
      }
      clear_pending(env);
      return json_text.empty() ? std::string("Object") : "Object " + json_text;
    }
    default:
      return type_name(type);
  }
}

Failure text_failure(napi_env env, napi_value value, napi_status status) {
  // The host may have thrown while we looked at the value; describing it
  // must not swallow that exception, so only describe when nothing is pending.
  bool pending = false;
  napi_is_exception_pending(env, &pending);
  if (pending) return {status, "Failed to convert napi value into text"};
  return {status, "Failed to convert napi value " + describe_value(env, value) + " into text"};
}

Outcome<std::string> to_text(napi_env env, napi_value value) {
  napi_status status = napi_ok;
  if (auto text = read_utf8(env, value, &status)) return Outcome<std::string>::ok(std::move(*text));
  Failure f = text_failure(env, value, status);
  return Outcome<std::string>::fail(f.status, std::move(f.message));
}

// The source text of a call. An ordinary one is read straight into a buffer this thread keeps
// between calls, and the tree reads it there: no copy of it is made and no fresh memory touched.
// The buffer is taken for the call, so a nested call (from the CSS callback) reads into its own.
class SourceText {
 public:
  SourceText() = default;
  SourceText(SourceText&& other) noexcept
      : buffer_(std::move(other.buffer_)), capacity_(other.capacity_), text_(other.text_) {}
  SourceText& operator=(SourceText&&) = delete;
  ~SourceText() {
    Kept& kept = kept_buffer();
    if (buffer_ && capacity_ <= kKeptBytes && capacity_ > kept.capacity) {
      kept.data = std::move(buffer_);
      kept.capacity = capacity_;
      return;
    }
    // The allocator may keep a large block resident once freed, where the next large result
    // cannot use it: its pages go back to the system first.
    if (buffer_ && capacity_ > kLargeText) release_pages(buffer_.get(), buffer_.get() + capacity_);
  }

  std::string_view text() const { return text_; }

  static std::optional<SourceText> read(napi_env env, napi_value value, napi_status* status_out) {
    size_t units = 0;
    napi_status status = napi_get_value_string_utf16(env, value, nullptr, 0, &units);
    if (status != napi_ok) {
      *status_out = status;
      return std::nullopt;
    }
    SourceText source;
    if (units > kLargeText) {
      // Into a buffer that nothing zero-fills: room for the longest UTF-8 the text could have
      // would be too large for the allocator to serve from the pages the call before gave back,
      // so every call would fault in fresh ones.
      std::optional<size_t> written = write_large_utf8(env, value, status_out, [&](size_t size) {
        source.buffer_.reset(new (std::nothrow) char[size + 1]);
        source.capacity_ = source.buffer_ ? size + 1 : 0;
        return source.buffer_.get();
      });
      if (!written) return std::nullopt;
      source.text_ = std::string_view(source.buffer_.get(), *written);
      return source;
    }
    size_t capacity = 3 * units + 1;  // no UTF-16 unit takes more than three bytes; then the NUL
    Kept& kept = kept_buffer();
    if (kept.data && kept.capacity >= capacity) {
      source.buffer_ = std::move(kept.data);
      source.capacity_ = kept.capacity;
      kept.capacity = 0;
    } else {
      size_t grown = 4096;
      while (grown < capacity) grown *= 2;
      source.buffer_.reset(new char[grown]);
      source.capacity_ = grown;
    }
    size_t copied = 0;
    if (units <= kUtf16Units) {
      // The host copies its characters out as UTF-16 at memory speed, and the conversion here
      // is several times faster than the host's own UTF-8 output for text that is not ASCII.
      ScratchBuffer<char16_t> utf16(units + 1);
      status = napi_get_value_string_utf16(env, value, utf16.data(), units + 1, &copied);
      if (status == napi_ok) copied = base::utf16_to_utf8(utf16.data(), copied, source.buffer_.get());
    } else {
      // Larger texts are not worth a UTF-16 copy beside the call's memory.
      status = napi_get_value_string_utf8(env, value, source.buffer_.get(), capacity, &copied);
    }
    if (status != napi_ok) {
      *status_out = status;
      return std::nullopt;
    }
    source.text_ = std::string_view(source.buffer_.get(), copied);
    return source;
  }

 private:
  static constexpr size_t kKeptBytes = size_t(1) << 20;
  static constexpr size_t kUtf16Units = size_t(64) << 10;
  struct Kept {
    std::unique_ptr<char[]> data;
    size_t capacity = 0;
  };
  static Kept& kept_buffer() {
    thread_local Kept kept;
    return kept;
  }

  std::unique_ptr<char[]> buffer_;
  size_t capacity_ = 0;
  std::string_view text_;
};

Outcome<SourceText> to_source_text(napi_env env, napi_value value) {
  napi_status status = napi_ok;
  if (auto source = SourceText::read(env, value, &status)) return Outcome<SourceText>::ok(std::move(*source));
  Failure f = text_failure(env, value, status);
  return Outcome<SourceText>::fail(f.status, std::move(f.message));
}

Outcome<bool> to_bool(napi_env env, napi_value value) {
  bool b = false;
  napi_status status = napi_get_value_bool(env, value, &b);
  if (status != napi_ok) {
    bool pending = false;
    napi_is_exception_pending(env, &pending);
    std::string shown = pending ? std::string("value") : describe_value(env, value);
    return Outcome<bool>::fail(status, "Failed to convert napi value " + shown + " into boolean");
  }
  return Outcome<bool>::ok(b);
}

// Reads one property by name; nullopt inside means the field is absent.
Outcome<std::optional<napi_value>> get_field(napi_env env, napi_value object, napi_value key,
                                             const std::string& field) {
  napi_value value;
  napi_status status = napi_get_property(env, object, key, &value);
  if (status != napi_ok)
    return Outcome<std::optional<napi_value>>::fail(status, "Failed to get property with field `" + field + "`");
  napi_valuetype type;
  status = napi_typeof(env, value, &type);
  if (status != napi_ok)
    return Outcome<std::optional<napi_value>>::fail(status, "Failed to get property with field `" + field + "`");
  if (type == napi_undefined) return Outcome<std::optional<napi_value>>::ok(std::nullopt);
  return Outcome<std::optional<napi_value>>::ok(value);
}

Outcome<std::optional<napi_value>> get_named_field(napi_env env, napi_value object, const char* field) {
  // The host looks the name up among its interned strings: no key string is made per call.
  napi_value value;
  napi_status status = napi_get_named_property(env, object, field, &value);
  if (status != napi_ok)
    return Outcome<std::optional<napi_value>>::fail(status, std::string("Failed to get property with field `") +
                                                                field + "`");
  napi_valuetype type;
  status = napi_typeof(env, value, &type);
  if (status != napi_ok)
    return Outcome<std::optional<napi_value>>::fail(status, std::string("Failed to get property with field `") +
                                                                field + "`");
  if (type == napi_undefined) return Outcome<std::optional<napi_value>>::ok(std::nullopt);
  return Outcome<std::optional<napi_value>>::ok(value);
}

template <typename T>
Outcome<T> with_suffix(Outcome<T> outcome, const char* suffix) {
  if (!outcome) outcome.failure.message += suffix;
  return outcome;
}

Outcome<std::vector<std::string>> to_string_array(napi_env env, napi_value value) {
  using Result = Outcome<std::vector<std::string>>;
  bool is_array = false;
  napi_status status = napi_is_array(env, value, &is_array);
  if (status != napi_ok) return Result::fail(status, "Failed to check given napi value is array");
  if (!is_array) return Result::fail(napi_invalid_arg, "Given napi value is not an array");
  uint32_t length = 0;
  status = napi_get_array_length(env, value, &length);
  if (status != napi_ok) return Result::fail(status, "Failed to get Array length");
  std::vector<std::string> items;
  items.reserve(length);
  for (uint32_t i = 0; i < length; ++i) {
    napi_value element;
    status = napi_get_element(env, value, i, &element);
    if (status != napi_ok)
      return Result::fail(status, "Failed to get element with index `" + std::to_string(i) + "`");
    auto text = to_text(env, element);
    if (!text) return Result::fail(text);
    items.push_back(std::move(*text.value));
  }
  return Result::ok(std::move(items));
}

// A browserslist query or a list of them.
Outcome<std::vector<std::string>> to_queries(napi_env env, napi_value value) {
  napi_valuetype type;
  napi_status status = napi_typeof(env, value, &type);
  if (status != napi_ok) return Outcome<std::vector<std::string>>::fail(status, "Failed to get the type of given napi value");
  if (type != napi_string) return to_string_array(env, value);
  auto text = to_text(env, value);
  if (!text) return Outcome<std::vector<std::string>>::fail(text);
  return Outcome<std::vector<std::string>>::ok({std::move(*text.value)});
}

using Breakpoints = std::unordered_map<std::string, std::string>;

Outcome<Breakpoints> to_breakpoints(napi_env env, napi_value object) {
  using Result = Outcome<Breakpoints>;
  napi_value names;
  napi_status status = napi_get_property_names(env, object, &names);
  if (status != napi_ok) return Result::fail(status, "Failed to get property names of given object");
  uint32_t length = 0;
  status = napi_get_array_length(env, names, &length);
  if (status != napi_ok) return Result::fail(status, "Failed to get Array length");
  Breakpoints map;
  for (uint32_t i = 0; i < length; ++i) {
    napi_value name_value;
    status = napi_get_element(env, names, i, &name_value);
    if (status != napi_ok)
      return Result::fail(status, "Failed to get element with index `" + std::to_string(i) + "`");
    auto name = to_text(env, name_value);
    if (!name) return Result::fail(name);
    auto field = get_field(env, object, name_value, *name.value);
    if (!field) return Result::fail(field);
    if (!*field.value) continue;
    auto width = to_text(env, **field.value);
    if (!width) return Result::fail(width);
    map.insert_or_assign(std::move(*name.value), std::move(*width.value));
  }
  return Result::ok(std::move(map));
}

Outcome<Theme> to_theme(napi_env env, napi_value object) {
  using Result = Outcome<Theme>;
  Theme theme;
  {
    auto field = with_suffix(get_named_field(env, object, "breakpoints"), " on Theme.breakpoints");
    if (!field) return Result::fail(field);
    if (*field.value) {
      auto map = with_suffix(to_breakpoints(env, **field.value), " on Theme.breakpoints");
      if (!map) return Result::fail(map);
      theme.breakpoints = std::move(*map.value);
    }
  }
  {
    auto field = with_suffix(get_named_field(env, object, "prefix"), " on Theme.prefix");
    if (!field) return Result::fail(field);
    if (*field.value) {
      auto prefix = with_suffix(to_text(env, **field.value), " on Theme.prefix");
      if (!prefix) return Result::fail(prefix);
      theme.prefix = std::move(*prefix.value);
    }
  }
  return Result::ok(std::move(theme));
}

Outcome<TransformOptions> to_options(napi_env env, napi_value object) {
  using Result = Outcome<TransformOptions>;
  TransformOptions options;
  // Reads one optional field, converts it and stores it, with the field's suffix on failure.
  auto read = [&](const char* name, const char* suffix, auto convert, auto store) -> std::optional<Failure> {
    auto field = with_suffix(get_named_field(env, object, name), suffix);
    if (!field) return field.failure;
    if (!*field.value) return std::nullopt;
    auto converted = with_suffix(convert(**field.value), suffix);
    if (!converted) return converted.failure;
    store(std::move(*converted.value));
    return std::nullopt;
  };

  bool have_out_dir = false;
  if (auto f = read("cssOutDir", " on TransformOptions.cssOutDir",
                    [&](napi_value v) { return to_text(env, v); },
                    [&](std::string s) { options.css_out_dir = std::move(s); have_out_dir = true; }))
    return Result::fail(f->status, f->message);
  if (!have_out_dir) return Result::fail(napi_invalid_arg, "Missing field `cssOutDir`");
  if (auto f = read("classNameList", " on TransformOptions.classNameList",
                    [&](napi_value v) { return to_string_array(env, v); },
                    [&](std::vector<std::string> list) { options.class_name_list = std::move(list); }))
    return Result::fail(f->status, f->message);
  if (auto f = read("useTheme", " on TransformOptions.useTheme", [&](napi_value v) { return to_bool(env, v); },
                    [&](bool b) { options.use_theme = b; }))
    return Result::fail(f->status, f->message);
  if (auto f = read("theme", " on TransformOptions.theme", [&](napi_value v) { return to_theme(env, v); },
                    [&](Theme t) { options.theme = std::move(t); }))
    return Result::fail(f->status, f->message);
  if (auto f = read("appendTimestampToCssFile", " on TransformOptions.appendTimestampToCssFile",
                    [&](napi_value v) { return to_bool(env, v); },
                    [&](bool b) { options.append_timestamp_to_css_file = b; }))
    return Result::fail(f->status, f->message);
  if (auto f = read("targets", " on TransformOptions.targets", [&](napi_value v) { return to_queries(env, v); },
                    [&](std::vector<std::string> list) { options.targets = std::move(list); }))
    return Result::fail(f->status, f->message);
  if (auto f = read("prefix", " on TransformOptions.prefix", [&](napi_value v) { return to_bool(env, v); },
                    [&](bool b) { options.prefix = b; }))
    return Result::fail(f->status, f->message);
  return Result::ok(std::move(options));
}

// The host decodes UTF-8 slowly; ASCII text becomes a one-byte string as it is, and other
// text of ordinary size is converted to UTF-16 here in one pass. Text that is not well-formed UTF-8 is left to
// the host, which replaces what it cannot decode.
napi_status create_string(napi_env env, std::string_view text, napi_value* value) {
  if (base::is_ascii(text)) return napi_create_string_latin1(env, text.data(), text.size(), value);
  // Beyond ordinary sizes the UTF-16 copy would add twice the text to the peak memory.
  if (text.size() > kLargeText) return napi_create_string_utf8(env, text.data(), text.size(), value);
  ScratchBuffer<char16_t> units(text.size());
  size_t n = base::utf8_to_utf16(text, units.data());
  if (n == SIZE_MAX) return napi_create_string_utf8(env, text.data(), text.size(), value);
  return napi_create_string_utf16(env, units.data(), n, value);
}

// Strings whose characters stay in our memory (external strings) spare the host a copy of a
// large result. The entry points are looked up at run time: hosts that lack them (older Node
// versions, other runtimes) take the copying path.
using ExternalLatin1 = napi_status (*)(napi_env, char*, size_t, napi_finalize, void*, napi_value*, bool*);
using ExternalUtf16 = napi_status (*)(napi_env, char16_t*, size_t, napi_finalize, void*, napi_value*, bool*);

template <typename F>
F host_entry([[maybe_unused]] const char* name) {
#if defined(_WIN32)
  return nullptr;
#else
  return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
#endif
}

const ExternalLatin1 kExternalLatin1 = host_entry<ExternalLatin1>("node_api_create_external_string_latin1");
const ExternalUtf16 kExternalUtf16 = host_entry<ExternalUtf16>("node_api_create_external_string_utf16");

// Below this size the text is copied: the host puts it among its young objects (memory it
// already holds, where a dead string costs nothing), and our buffer is freed at once, so the
// next call's buffers reuse warm memory. An external string keeps its buffer until the host
// collects it, and between collections every call would take fresh pages. Above the cap the
// host refuses the string, and the copying path reports that.
constexpr size_t kExternalMin = size_t(128) << 10;
constexpr size_t kExternalMax = size_t(1) << 28;

void free_owned_text(napi_env, void*, void* hint) { delete static_cast<std::string*>(hint); }
void free_owned_units(napi_env, void* data, void*) { delete[] static_cast<char16_t*>(data); }

// An ASCII text as a one-byte string, a large one moved into the host string without a copy.
// `text` is left empty when it was taken.
napi_status create_owned_ascii_string(napi_env env, std::string& text, napi_value* value) {
  if (text.size() < kExternalMin || text.size() > kExternalMax || !kExternalLatin1)
    return napi_create_string_latin1(env, text.data(), text.size(), value);
  auto* owned = new std::string(std::move(text));
  text.clear();
  // The room beyond the text, which a writer may have touched, is not held while the host keeps it.
  release_pages(owned->data() + owned->size() + 1, owned->data() + owned->capacity());
  bool copied = false;
  napi_status status = kExternalLatin1(env, owned->data(), owned->size(), free_owned_text, owned, value, &copied);
  // A host that copied has already called the finalizer; one that failed never will.
  if (status != napi_ok) delete owned;
  return status;
}

// Like create_string, but a large text is moved into a host string without a copy: as it is
// when ASCII, else as the UTF-16 it converts to. `text` is left empty when it was taken.
napi_status create_owned_string(napi_env env, std::string& text, napi_value* value) {
  if (text.size() < kExternalMin || text.size() > kExternalMax) return create_string(env, text, value);
  if (base::is_ascii(text)) return create_owned_ascii_string(env, text, value);
  if (!kExternalUtf16) return create_string(env, text, value);
  std::unique_ptr<char16_t[]> units(new char16_t[text.size()]);
  // The UTF-8 form's pages go back as it is read: the two forms are not both resident in full.
  size_t n = utf8_to_utf16_releasing(text, units.get());
  if (n == SIZE_MAX) return napi_create_string_utf8(env, text.data(), text.size(), value);
  std::string().swap(text);
  bool copied = false;
  char16_t* data = units.release();
  napi_status status = kExternalUtf16(env, data, n, free_owned_units, nullptr, value, &copied);
  if (status != napi_ok) delete[] data;
  return status;
}

Outcome<napi_value> make_string(napi_env env, const std::string& text, const char* field) {
  napi_value value;
  napi_status status = create_string(env, text, &value);
  if (status != napi_ok) return Outcome<napi_value>::fail(status, std::string("Failed to create string for `") + field + "`");
  return Outcome<napi_value>::ok(value);
}

std::optional<Failure> set_string(napi_env env, napi_value object, const char* field, const std::string& text) {
  auto value = make_string(env, text, field);
  if (!value) return value.failure;
  napi_status status = napi_set_named_property(env, object, field, *value.value);
  if (status != napi_ok) return Failure{status, std::string("Failed to set property with field `") + field + "`"};
  return std::nullopt;
}

std::optional<Failure> set_value(napi_env env, napi_value object, const char* field, napi_value value) {
  napi_status status = napi_set_named_property(env, object, field, value);
  if (status != napi_ok) return Failure{status, std::string("Failed to set property with field `") + field + "`"};
  return std::nullopt;
}

// The message of one log entry as a host string. A message the host cannot hold (longer than
// its largest string) arrives cut, with a note of how much was left out; should even that fail,
// the entry is dropped, so that one entry never costs a call its result or the other entries.
bool log_message_value(napi_env env, const std::string& text, napi_value* out) {
  if (create_string(env, text, out) == napi_ok) return true;
  clear_pending(env);
  constexpr size_t kKept = transform::kLoggedTextLimit;
  size_t cut = text.size() < kKept ? text.size() : kKept;
  while (cut > 0 && cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  std::string shorter = text.substr(0, cut) + " (" + std::to_string(text.size() - cut) + " more bytes left out)";
  if (create_string(env, shorter, out) == napi_ok) return true;
  clear_pending(env);
  return false;
}

// Takes the large texts out of `result`, which is spent afterwards, as is `source`, the text
// the map refers to. The order keeps the peak memory of a large file near its two host
// strings: the map's text is written first (its source content as large as the source), then
// our copy of the source is freed, then the code becomes UTF-16 as its UTF-8 form goes.
Outcome<napi_value> to_host_result(napi_env env, TransformResult& result, std::optional<SourceText>& source) {
  using Result = Outcome<napi_value>;
  napi_value object;
  napi_status status = napi_create_object(env, &object);
  if (status != napi_ok) return Result::fail(status, "Failed to create napi object");
  napi_value map = nullptr;
  napi_status map_status = napi_ok;
  if (result.sourcemap) {
    std::string json = result.sourcemap->to_json();
    result.sourcemap.reset();
    source.reset();
    // ASCII by construction: it becomes a one-byte string without a look.
    map_status = create_owned_ascii_string(env, json, &map);
  }
  // A failure of both reports the code's, as when the code was made first.
  napi_value code;
  status = create_owned_string(env, result.code, &code);
  if (status != napi_ok) return Result::fail(status, "Failed to create string for `code`");
  if (map_status != napi_ok) return Result::fail(map_status, "Failed to create string for `sourcemap`");
  if (auto f = set_value(env, object, "code", code)) return Result::fail(f->status, f->message);
  if (map) {
    if (auto f = set_value(env, object, "sourcemap", map)) return Result::fail(f->status, f->message);
  }
  if (auto f = set_string(env, object, "css", result.css)) return Result::fail(f->status, f->message);

  napi_value logs;
  status = napi_create_array(env, &logs);
  if (status != napi_ok) return Result::fail(status, "Failed to create napi Array");
  uint32_t kept = 0;
  for (const LogEntry& log : result.logs) {
    napi_value message;
    if (!log_message_value(env, log.message, &message)) continue;  // only this entry is lost
    napi_value entry;
    status = napi_create_object(env, &entry);
    if (status != napi_ok) return Result::fail(status, "Failed to create napi object");
    status = napi_set_named_property(env, entry, "message", message);
    if (status != napi_ok) return Result::fail(status, "Failed to set property with field `message`");
    if (auto f = set_string(env, entry, "level", log.level)) return Result::fail(f->status, f->message);
    status = napi_set_element(env, logs, kept, entry);
    if (status != napi_ok)
      return Result::fail(status, "Failed to set element with index `" + std::to_string(kept) + "`");
    ++kept;
  }
  status = napi_set_named_property(env, object, "logs", logs);
  if (status != napi_ok) return Result::fail(status, "Failed to set property with field `logs`");

  if (result.generated_css_name) {
    if (auto f = set_string(env, object, "generatedCssName", *result.generated_css_name))
      return Result::fail(f->status, f->message);
  }
  return Result::ok(object);
}

// Calls the host's CSS callback with `this` undefined and one string. Every
// failure is silent and leaves no exception pending.
std::optional<std::string> call_css_callback(napi_env env, napi_value callback, std::string_view css) {
  napi_value undefined, argument, returned;
  if (napi_get_undefined(env, &undefined) != napi_ok ||
      create_string(env, css, &argument) != napi_ok) {
    clear_pending(env);
    return std::nullopt;
  }
  if (napi_call_function(env, undefined, callback, 1, &argument, &returned) != napi_ok) {
    clear_pending(env);
    return std::nullopt;
  }
  napi_status ignored;
  std::optional<std::string> text = read_utf8(env, returned, &ignored);
  clear_pending(env);
  return text;
}

napi_value transform_code(napi_env env, napi_callback_info info) {
  transform::phase_start();
  try {
    size_t argc = 5;
    napi_value argv[5];
    if (napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr) != napi_ok) {
      throw_failure(env, {napi_generic_failure, "Failed to initialize napi function call."});
      return nullptr;
    }
    napi_value undefined;
    napi_get_undefined(env, &undefined);
    for (size_t i = argc; i < 5; ++i) argv[i] = undefined;

    auto code = to_source_text(env, argv[0]);
    if (!code) return throw_failure(env, code.failure), nullptr;
    auto file_path = to_text(env, argv[1]);
    if (!file_path) return throw_failure(env, file_path.failure), nullptr;
    auto options = to_options(env, argv[2]);
    if (!options) return throw_failure(env, options.failure), nullptr;

    napi_valuetype callback_type;
    napi_status status = napi_typeof(env, argv[3], &callback_type);
    if (status != napi_ok) {
      throw_failure(env, {status, "Failed to convert napi value into an optional value"});
      return nullptr;
    }
    std::optional<CssCallback> callback;
    if (callback_type != napi_undefined && callback_type != napi_null) {
      napi_value host_callback = argv[3];
      callback = [env, host_callback](std::string_view css) { return call_css_callback(env, host_callback, css); };
    }

    transform::phase_mark(transform::Phase::kArguments);
    std::optional<TransformResult> result = transform::transform(
        code.value->text(), *file_path.value, std::move(*options.value), callback ? &*callback : nullptr);
    transform::phase_mark(transform::Phase::kRelease);  // the call's memory is given back on return

    if (!result) {
      napi_value null_value;
      status = napi_get_null(env, &null_value);
      if (status != napi_ok) {
        throw_failure(env, {status, "Failed to convert an optional value into a napi value"});
        return nullptr;
      }
      transform::phase_mark(transform::Phase::kResult);
      return null_value;
    }
    auto object = to_host_result(env, *result, code.value);
    if (!object) return throw_failure(env, object.failure), nullptr;
    transform::phase_mark(transform::Phase::kResult);
    return *object.value;
  } catch (...) {
    // Only allocation failures can get here; the host must not see a C++ exception.
    throw_failure(env, {napi_generic_failure, "Internal error in transformCode"});
    return nullptr;
  }
}

#ifdef QUARN_TIMING
// Timing builds only: returns {calls, <stage>: nanoseconds, ...} summed since the last call.
napi_value phase_times(napi_env env, napi_callback_info) {
  transform::PhaseTotals totals = transform::phase_take();
  napi_value object, value;
  if (napi_create_object(env, &object) != napi_ok) return nullptr;
  if (napi_create_double(env, static_cast<double>(totals.calls), &value) == napi_ok)
    napi_set_named_property(env, object, "calls", value);
  for (size_t i = 0; i < static_cast<size_t>(transform::Phase::kCount); ++i) {
    if (napi_create_double(env, static_cast<double>(totals.nanoseconds[i]), &value) == napi_ok)
      napi_set_named_property(env, object, transform::kPhaseNames[i], value);
  }
  return object;
}
#endif

napi_value init(napi_env env, napi_value exports) {
  napi_value function;
  napi_status status = napi_create_function(env, "transformCode", NAPI_AUTO_LENGTH, transform_code, nullptr, &function);
  if (status != napi_ok || (status = napi_set_named_property(env, exports, "transformCode", function)) != napi_ok) {
    throw_failure(env, {status, "Failed to register function `transform_code`"});
    return nullptr;
  }
#ifdef QUARN_TIMING
  napi_value timer;
  if (napi_create_function(env, "phaseTimes", NAPI_AUTO_LENGTH, phase_times, nullptr, &timer) == napi_ok)
    napi_set_named_property(env, exports, "phaseTimes", timer);
#endif
  napi_value log_level;
  status = napi_create_object(env, &log_level);
  if (status != napi_ok) {
    throw_failure(env, {status, "Failed to create napi object"});
    return nullptr;
  }
  const std::pair<const char*, int32_t> kMembers[] = {{"Error", 0}, {"Warn", 1}, {"Info", 2}};
  for (const auto& [name, number] : kMembers) {
    napi_value value;
    status = napi_create_int32(env, number, &value);
    if (status == napi_ok) status = napi_set_named_property(env, log_level, name, value);
    if (status != napi_ok) {
      throw_failure(env, {status, std::string("Failed to define enum `LogLevel` member `") + name + "`"});
      return nullptr;
    }
  }
  status = napi_set_named_property(env, exports, "LogLevel", log_level);
  if (status != napi_ok) {
    throw_failure(env, {status, "Failed to define enum `LogLevel`"});
    return nullptr;
  }
  return exports;
}

}  // namespace
}  // namespace quarn

NAPI_MODULE_INIT() { return quarn::init(env, exports); }
