// qvset's text on a Windows console: UTF-16 through WriteConsoleW, whatever the console's code
// page, which stays the user's; a pipe or a file gets the UTF-8 bytes as ever.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>

#include "cli/output.hpp"
#include "cli/platform.hpp"

namespace qv::cli {

namespace {

// A console as a stream of UTF-8: what is written goes to the screen at each line's end, at a
// flush and when much is held, so that a line is one call however many pieces it was written
// in. A sequence split between two writes waits for its rest. Written from several threads
// (a fleet's findings), hence the lock.
class ConsoleBuffer : public std::streambuf {
 public:
  explicit ConsoleBuffer(HANDLE console) : console_(console) {}

  // Everything held, a sequence never completed as U+FFFD: at the process's end.
  void Finish() {
    const std::lock_guard<std::mutex> lock(mutex_);
    Write(true);
  }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const std::lock_guard<std::mutex> lock(mutex_);
    const char byte = traits_type::to_char_type(c);
    held_ += byte;
    if ((byte == '\n' || held_.size() >= kHeld) && !Write(false)) return traits_type::eof();
    return c;
  }

  std::streamsize xsputn(const char* s, std::streamsize n) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    held_.append(s, static_cast<std::size_t>(n));
    if ((std::memchr(s, '\n', static_cast<std::size_t>(n)) || held_.size() >= kHeld) && !Write(false)) return 0;
    return n;
  }

  int sync() override {
    const std::lock_guard<std::mutex> lock(mutex_);
    return Write(false) ? 0 : -1;
  }

 private:
  static constexpr std::size_t kHeld = 4096;
  // Windows 7 refuses a console write much above 26,000 characters.
  static constexpr std::size_t kMostAtOnce = 8192;

  // The complete sequences held, on the screen, each line's end as CR LF as the C library's
  // text mode writes it; false, with what was held dropped, when the console refuses them.
  bool Write(bool last) {
    std::u16string text;
    held_.erase(0, AppendUtf16(held_, text, last));
    std::wstring wide;
    wide.reserve(text.size());
    for (const char16_t c : text) {
      if (c == u'\n') wide += L'\r';
      wide += static_cast<wchar_t>(c);
    }
    for (std::size_t at = 0; at < wide.size();) {
      std::size_t n = std::min(wide.size() - at, kMostAtOnce);
      if (n < wide.size() - at && IS_HIGH_SURROGATE(wide[at + n - 1])) --n;  // a pair is written whole
      DWORD written = 0;
      if (!WriteConsoleW(console_, wide.data() + at, static_cast<DWORD>(n), &written, nullptr) || written == 0) {
        held_.clear();
        return false;
      }
      at += written;
    }
    return true;
  }

  HANDLE console_;
  std::mutex mutex_;
  std::string held_;
};

ConsoleBuffer* outConsole = nullptr;
ConsoleBuffer* errConsole = nullptr;

// The buffer for a standard handle that is a console; none for a pipe, a file or no handle.
ConsoleBuffer* ConsoleOf(DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  DWORD mode = 0;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) return nullptr;
  // Never deleted: the C++ library flushes its streams after every static object is gone.
  return new ConsoleBuffer(handle);
}

void FinishConsoles() {
  if (outConsole) outConsole->Finish();
  if (errConsole) errConsole->Finish();
}

}  // namespace

void PrepareConsole() {
  _setmode(_fileno(stdin), _O_BINARY);
  outConsole = ConsoleOf(STD_OUTPUT_HANDLE);
  errConsole = ConsoleOf(STD_ERROR_HANDLE);
  if (outConsole) std::cout.rdbuf(outConsole);
  if (errConsole) {
    std::cerr.rdbuf(errConsole);
    std::clog.rdbuf(errConsole);
  }
  if (outConsole || errConsole) std::atexit(FinishConsoles);
}

}  // namespace qv::cli
