// The journal's files on Windows: under %LOCALAPPDATA%\qvset. Only a file on a
// disk is read or written, never a pipe, a console or a port.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "base/environment.hpp"
#include "base/text.hpp"
#include "device/stop.hpp"
#include "device/transport.hpp"
#include "jobs/journal.hpp"
#include "i18n/i18n.hpp"

namespace qv::jobs {

std::string DefaultJournalPath() {
  const std::string local = EnvironmentText("LOCALAPPDATA");
  if (local.empty()) return {};
  return local + "\\qvset\\journal.sqlite";
}

namespace journal_file {

namespace {

// The system's message for the last error, in the user's language, without its line end.
std::string LastError() {
  const DWORD code = GetLastError();
  const std::string text = SystemErrorText(code);
  return text.empty() ? "error " + std::to_string(code) : text;
}

std::string Failed(const char* what, const std::string& path) { return Fmt(_(what), {Escaped(path), LastError()}); }

// Another qvset holds the lock only while it takes in an older journal.
constexpr DWORD kLockWaitMs = 10000;

std::string NotRegular(const std::string& path) {
  return Fmt(_("the journal's file '%s' is not a regular file"), {Escaped(path)});
}

// NUL, in any case, and its device path: the null device.
bool IsNull(const std::string& path) {
  std::string name = path;
  if (StartsWith(name, "\\\\.\\") || StartsWith(name, "//./")) name = name.substr(4);
  if (!name.empty() && name.back() == ':') name.pop_back();
  return _stricmp(name.c_str(), "NUL") == 0;
}

// The file opened without waiting (no pipe is waited for, CreateFile never
// blocks on a device) and kept only when it is a file on a disk; else
// INVALID_HANDLE_VALUE with why (and ERROR_FILE_NOT_FOUND kept when it is not there).
HANDLE Open(const std::string& path, DWORD access, DWORD disposition, std::string& why) {
  const HANDLE h = CreateFileW(Widen(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    why = Failed(N_("cannot open '%s': %s"), path);
    return h;
  }
  if (GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    why = NotRegular(path);
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  return h;
}

bool Missing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

}  // namespace

Kind KindOf(const std::string& path, std::string& why) {
  if (IsNull(path)) return Kind::Null;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(Widen(path).c_str(), GetFileExInfoStandard, &data)) {
    return Missing(GetLastError()) ? Kind::Missing : Kind::Regular;  // the open says why
  }
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    why = Fmt(_("the journal '%s' is not a regular file"), {Escaped(path)});
    return Kind::Other;
  }
  return Kind::Regular;
}

// Windows has no folders where another user may plant a link in ours: the path is the journal's.
bool Where(const std::string& path, std::string& where, std::string&) {
  where = path;
  return true;
}

bool Locked(const std::string& lockPath, const std::function<bool(std::string&)>& work, std::string& why) {
  const HANDLE h = Open(lockPath, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, why);
  if (h == INVALID_HANDLE_VALUE) return false;
  OVERLAPPED at{};
  const DWORD start = GetTickCount();
  while (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    if (GetLastError() != ERROR_LOCK_VIOLATION || GetTickCount() - start >= kLockWaitMs) {
      why = GetLastError() == ERROR_LOCK_VIOLATION
                ? InUseText(lockPath, "", std::chrono::milliseconds(GetTickCount() - start))
                : Failed(N_("cannot lock '%s': %s"), lockPath);
      CloseHandle(h);
      return false;
    }
    WaitForStop(5);
    if (StopSignal()) {
      why = Fmt(_("stopped on request while waiting for '%s'"), {Escaped(lockPath)});
      CloseHandle(h);
      return false;
    }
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
    if (!CreateDirectoryW(Widen(part).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      why = Failed(N_("cannot make the folder '%s': %s"), part);
      return false;
    }
  }
  return true;
}

// The user's own folder is the only one qvset makes or names by default; the
// file system's access lists keep others out of it.
bool Trusted(const std::string&, std::string&) { return true; }

bool Writable(const std::string& path) {
  const HANDLE h = CreateFileW(Widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

bool Make(const std::string& path, std::string& why) {
  const HANDLE h = Open(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, why);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

bool Remove(const std::string& path) { return DeleteFileW(Widen(path).c_str()) != 0; }

bool Rename(const std::string& from, const std::string& to, std::string& why) {
  for (const std::string& path : {from, to}) {
    const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      why = NotRegular(path);
      return false;
    }
  }
  if (MoveFileExW(Widen(from).c_str(), Widen(to).c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  why = Failed(N_("cannot rename '%s': %s"), from);
  return false;
}

bool Read(const std::string& path, const std::function<bool(const char*, std::size_t)>& take, std::string& why) {
  const HANDLE h = Open(path, GENERIC_READ, OPEN_EXISTING, why);
  if (h == INVALID_HANDLE_VALUE) {
    if (!Missing(GetLastError())) return false;
    why.clear();
    return true;
  }
  char buffer[65536];
  DWORD n = 0;
  bool ok = true;
  while ((ok = ReadFile(h, buffer, sizeof buffer, &n, nullptr)) && n > 0 && take(buffer, n)) {
  }
  if (!ok) why = Failed(N_("cannot read '%s': %s"), path);
  CloseHandle(h);
  return ok;
}

std::string Now() {
  SYSTEMTIME t{};
  GetSystemTime(&t);
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02uZ", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                t.wSecond);
  return text;
}

}  // namespace journal_file

}  // namespace qv::jobs
