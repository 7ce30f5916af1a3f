// The environment on Windows: read through the W calls, kept in UTF-8.
#include <windows.h>

#include <cstring>

#include "base/environment.hpp"

namespace qv {

std::string Utf8(const wchar_t* text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  out.pop_back();  // the terminating NUL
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

}  // namespace qv
