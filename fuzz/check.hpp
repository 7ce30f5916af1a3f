// What the fuzz targets share: a check that stops the run with the input's
// story, and text shown with its unprintable bytes escaped.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace qv::fuzz {

inline std::string Shown(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02X", c);
      out += esc;
    }
  }
  return out;
}

[[noreturn]] inline void Failed(const char* file, int line, const char* what, const std::string& story) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n  %s\n", file, line, what, story.c_str());
  std::abort();
}

}  // namespace qv::fuzz

// CHECK(condition, story): story is evaluated only when the check fails.
#define CHECK(condition, story)                                          \
  do {                                                                   \
    if (!(condition)) ::qv::fuzz::Failed(__FILE__, __LINE__, #condition, (story)); \
  } while (0)
