// The journal's file on Windows: under %LOCALAPPDATA%\qvset, locked with
// LockFileEx while a qvset appends to it or reads it.
#include <windows.h>

#include <cstdio>

#include "cli/journal.hpp"
#include "cli/platform.hpp"
#include "cli/text.hpp"
#include "i18n/i18n.hpp"

namespace qv::cli {

std::string DefaultJournalPath() {
  // There is no separate root case here. The result is empty when LOCALAPPDATA is unset.
  const std::string local = EnvironmentText("LOCALAPPDATA");
  if (local.empty()) return {};
  return local + "\\qvset\\journal.jsonl";
}

namespace journal_file {

namespace {

std::wstring Wide(const std::string& utf8) {
  // Passing -1 as the length makes the count include the terminator. The first call measures, the
  // second fills, and pop_back removes the terminating NUL. A failed conversion gives an empty
  // string.
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, out.data(), n);
  out.pop_back();
  return out;
}

// The system's message for the last error, in the user's language, without its line end.
std::string LastError() {
  // The code is taken before any other call can overwrite the thread's last error.
  const DWORD code = GetLastError();
  wchar_t* text = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address
  // through the pointer passed. That buffer is freed with LocalFree below. Language 0 leaves the
  // choice of language to the system.
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out;
  if (text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    // n counts the terminator, so n > 1 means there is some text. pop_back drops the NUL copied
    // into out.
    if (n > 1) {
      out.resize(static_cast<std::size_t>(n));
      WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
      out.pop_back();
    }
    LocalFree(text);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
  // When the system has no message, the bare code is used instead, as in "error 5".
  return out.empty() ? "error " + std::to_string(code) : out;
}

// LastError reads GetLastError, so this must run before CloseHandle or any other call that could
// reset it. The callers below keep that order.
std::string Failed(const char* what, const std::string& path) { return Fmt(_(what), {Escaped(path), LastError()}); }

HANDLE Open(const std::string& path, DWORD access, DWORD disposition) {
  // Read, write and delete are all shared, so other processes can open the same files, and Rename
  // can move the journal while another handle is open.
  return CreateFileW(Wide(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

bool Locked(const std::string& lockPath, const std::function<bool(std::string&)>& work, std::string& why) {
  // OPEN_ALWAYS creates the lock file when it is missing.
  const HANDLE h = Open(lockPath, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
  if (h == INVALID_HANDLE_VALUE) {
    why = Failed(N_("cannot open '%s': %s"), lockPath);
    return false;
  }
  OVERLAPPED at{};
  // Without LOCKFILE_FAIL_IMMEDIATELY the call waits until other holders release the lock. The
  // zeroed OVERLAPPED locks one byte at offset 0, and the same range is unlocked below.
  if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at)) {
    why = Failed(N_("cannot lock '%s': %s"), lockPath);
    CloseHandle(h);
    return false;
  }
  const bool done = work(why);
  UnlockFileEx(h, 0, 1, 0, &at);
  CloseHandle(h);
  return done;
}

// The folders under %LOCALAPPDATA% are the user's own already.
bool MakeFolders(const std::string& folder, std::string& why) {
  for (std::size_t at = 0; at <= folder.size(); ++at) {
    if (at < folder.size() && folder[at] != '\\' && folder[at] != '/') continue;
    const std::string part = folder.substr(0, at);
    if (part.empty() || part.back() == ':') continue;  // a drive
    if (!CreateDirectoryW(Wide(part).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      why = Failed(N_("cannot make the folder '%s': %s"), part);
      return false;
    }
  }
  return true;
}

bool Append(const std::string& path, const std::string& text, std::string& why) {
  // With FILE_APPEND_DATA as the only access, writes go to the end of the file.
  const HANDLE h = Open(path, FILE_APPEND_DATA, OPEN_ALWAYS);
  if (h == INVALID_HANDLE_VALUE) {
    why = Failed(N_("cannot open '%s': %s"), path);
    return false;
  }
  DWORD written = 0;
  // The whole text goes in one WriteFile call, and fewer bytes written than asked counts as a
  // failure.
  const bool ok = WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                  written == text.size();
  if (!ok) why = Failed(N_("cannot write '%s': %s"), path);
  CloseHandle(h);
  return ok;
}

std::optional<std::uint64_t> Size(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  // The two 32-bit halves are joined: high 1 and low 0 give 4294967296.
  return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool Rename(const std::string& from, const std::string& to, std::string& why) {
  // MOVEFILE_REPLACE_EXISTING overwrites an older PATH.1, as rename does on POSIX.
  if (MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  why = Failed(N_("cannot rename '%s': %s"), from);
  return false;
}

bool ReadAll(const std::string& path, std::string& text, std::string& why) {
  const HANDLE h = Open(path, GENERIC_READ, OPEN_EXISTING);
  if (h == INVALID_HANDLE_VALUE) {
    // Only ERROR_FILE_NOT_FOUND is taken as no file. Any other error, such as a missing folder,
    // fails.
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return true;
    why = Failed(N_("cannot read '%s': %s"), path);
    return false;
  }
  char buffer[65536];
  DWORD n = 0;
  bool ok = true;
  while ((ok = ReadFile(h, buffer, sizeof buffer, &n, nullptr)) && n > 0) text.append(buffer, n);
  if (!ok) why = Failed(N_("cannot read '%s': %s"), path);
  CloseHandle(h);
  return ok;
}

std::string Now() {
  SYSTEMTIME t{};
  // GetSystemTime gives UTC, so the result has the same form as on POSIX.
  GetSystemTime(&t);
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02uZ", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                t.wSecond);
  return text;
}

}  // namespace journal_file

}  // namespace qv::cli
