// The environment and the system's words on Windows, read through the W calls and
// kept in UTF-8; and the one conversion between UTF-8 and the W calls' UTF-16.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "base/environment.hpp"

namespace qv {

std::wstring Widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string Narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::string Utf8(const wchar_t* text) { return text ? Narrow(text) : std::string(); }

std::string SystemErrorText(unsigned long code) {
  // The W call and UTF-8: the A call gives the ANSI code page, which a UTF-8 console garbles.
  wchar_t* text = nullptr;
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (!text) return {};
  std::string out = Utf8(text);
  LocalFree(text);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
  return out;
}

std::string EnvironmentText(const char* name) {
  const std::wstring wideName(name, name + std::strlen(name));  // the names asked for are ASCII
  std::wstring value(32767, L'\0');  // the longest a variable can be
  const DWORD n = GetEnvironmentVariableW(wideName.c_str(), value.data(), static_cast<DWORD>(value.size()));
  if (n == 0 || n >= value.size()) return {};
  value.resize(n);
  return Utf8(value.c_str());
}

std::string LocalTimeOf(const std::string& utc) {
  unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  char z = 0;
  if (utc.size() != 20 || std::sscanf(utc.c_str(), "%4u-%2u-%2uT%2u:%2u:%2u%c", &year, &month, &day, &hour, &minute,
                                      &second, &z) != 7 || z != 'Z') {
    return utc;
  }
  SYSTEMTIME u{};
  u.wYear = static_cast<WORD>(year);
  u.wMonth = static_cast<WORD>(month);
  u.wDay = static_cast<WORD>(day);
  u.wHour = static_cast<WORD>(hour);
  u.wMinute = static_cast<WORD>(minute);
  u.wSecond = static_cast<WORD>(second);
  SYSTEMTIME l{};
  FILETIME uf{}, lf{};
  if (!SystemTimeToTzSpecificLocalTime(nullptr, &u, &l) || !SystemTimeToFileTime(&u, &uf) ||
      !SystemTimeToFileTime(&l, &lf)) {
    return utc;
  }
  const auto ticks = [](const FILETIME& f) {
    return static_cast<long long>((static_cast<unsigned long long>(f.dwHighDateTime) << 32) | f.dwLowDateTime);
  };
  const long long minutes = (ticks(lf) - ticks(uf)) / 600000000LL;  // 100 ns ticks
  const long long away = minutes < 0 ? -minutes : minutes;
  char text[40];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u %c%02lld%02lld", l.wYear, l.wMonth, l.wDay, l.wHour,
                l.wMinute, l.wSecond, minutes < 0 ? '-' : '+', away / 60, away % 60);
  return text;
}

}  // namespace qv
