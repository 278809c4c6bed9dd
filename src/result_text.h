#pragma once
// Large results on their way to the host: a UTF-8 text turned into the UTF-16 form the host
// keeps, with the pages of the UTF-8 text given back as they are read, so that the two forms
// are never both resident in full.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "lib/base/utf16.h"

#if defined(__unix__) || defined(__APPLE__)
#include <sys/mman.h>
#include <unistd.h>
#define QUARN_RELEASE_PAGES 1
#endif

namespace quarn {

// Gives the whole pages inside [begin, end) back to the system; what they held is lost.
// Returns where the pages given back end (`begin` when there were none), the `begin` of a
// next call that goes on from there.
inline char* release_pages(char* begin, char* end) {
#ifdef QUARN_RELEASE_PAGES
  static const uintptr_t page = [] {
    long size = ::sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<uintptr_t>(size) : uintptr_t{4096};
  }();
  uintptr_t from = (reinterpret_cast<uintptr_t>(begin) + page - 1) & ~(page - 1);
  uintptr_t to = reinterpret_cast<uintptr_t>(end) & ~(page - 1);
  if (to <= from) return begin;
  // Private anonymous memory reads as zeros afterwards; a failure only leaves the pages in.
  ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
  return begin + (to - reinterpret_cast<uintptr_t>(begin));
#else
  (void)end;
  return begin;
#endif
}

inline constexpr size_t kReleaseBlock = size_t(256) << 10;

// Converts `text` into UTF-16 at `out` (room for text.size() units) as base::utf8_to_utf16
// does, one block of about `block` bytes at a time, and gives back the pages of each block
// once it is converted: `text` is spent afterwards. Returns the number of units, or SIZE_MAX
// when the text is not well-formed UTF-8; `text` then holds what it held before (the part
// already given back is written again from its UTF-16 form, which round-trips exactly).
inline size_t utf8_to_utf16_releasing(std::string& text, char16_t* out, size_t block = kReleaseBlock) {
  char* data = text.data();
  const size_t n = text.size();
  if (block < 4) block = 4;  // room for a character of any length
  size_t done = 0;   // bytes converted
  size_t units = 0;  // units written for them
  char* released = data;  // the pages before it are given back
  while (done < n) {
    size_t end = n - done > block ? done + block : n;
    // A block ends before a character's first byte; a run of continuation bytes longer than
    // a character's is malformed and fails in the conversion wherever it is cut.
    for (int back = 0; back < 3 && end < n && end > done + 1 &&
                       (static_cast<unsigned char>(data[end]) & 0xC0) == 0x80;
         ++back)
      --end;
    size_t written = base::utf8_to_utf16(std::string_view(data + done, end - done), out + units);
    if (written == SIZE_MAX) {
      base::utf16_to_utf8(out, units, data);
      return SIZE_MAX;
    }
    // The page a block boundary falls in goes with the next block.
    released = release_pages(released, data + end);
    units += written;
    done = end;
  }
  return units;
}

}  // namespace quarn
