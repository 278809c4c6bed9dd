#pragma once
// Whole-file reads for the corpus tests; an unreadable file reads as empty.
#include <cstdio>
#include <filesystem>
#include <string>

namespace quarn::js::testing {

inline std::string read_file(const std::filesystem::path& p) {
  std::string out;
  FILE* f = std::fopen(p.c_str(), "rb");
  if (!f) return out;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
}

}  // namespace quarn::js::testing
