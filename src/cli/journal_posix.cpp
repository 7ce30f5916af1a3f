// The journal's file on Linux: in the user's state folder, locked with flock
// while a qvset appends to it or reads it.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "cli/journal.hpp"
#include "cli/platform.hpp"
#include "cli/text.hpp"
#include "i18n/i18n.hpp"

namespace qv::cli {

std::string DefaultJournalPath() {
  // Root always gets the system path, whatever the environment says.
  if (::geteuid() == 0) return "/var/lib/qvset/journal.jsonl";
  const std::string state = EnvironmentText("XDG_STATE_HOME");
  if (!state.empty() && state[0] == '/') return state + "/qvset/journal.jsonl";  // a relative one is to be ignored
  const std::string home = EnvironmentText("HOME");
  // When HOME is unset or empty the result is empty, meaning no journal path can be named.
  if (home.empty()) return {};
  return home + "/.local/state/qvset/journal.jsonl";
}

namespace journal_file {

namespace {

// This reads errno when it is called, so it must run before any other call that could change
// errno. That is why each close below comes after it.
std::string Failed(const char* what, const std::string& path) {
  return Fmt(_(what), {Escaped(path), std::strerror(errno)});
}

}  // namespace

bool Locked(const std::string& lockPath, const std::function<bool(std::string&)>& work, std::string& why) {
  // The lock file is created with mode 0600 when missing and is never removed afterwards.
  const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    why = Failed(N_("cannot open '%s': %s"), lockPath);
    return false;
  }
  int locked;
  // A blocking flock can be interrupted by a signal, so it is retried on EINTR. Any other failure
  // ends the loop with locked nonzero.
  while ((locked = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
  }
  if (locked != 0) {
    why = Failed(N_("cannot lock '%s': %s"), lockPath);
    ::close(fd);
    return false;
  }
  const bool done = work(why);
  ::close(fd);  // and the lock with it
  return done;
}

bool MakeFolders(const std::string& folder, std::string& why) {
  // Each prefix ending just before a '/' is made in turn, and then the whole path. Starting at 1
  // skips the root. "/home/u/qvset" makes "/home", "/home/u" and "/home/u/qvset", and an existing
  // folder is not an error. Mode 0700 applies only to folders made here.
  for (std::size_t at = 1; at <= folder.size(); ++at) {
    if (at < folder.size() && folder[at] != '/') continue;
    const std::string part = folder.substr(0, at);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      why = Failed(N_("cannot make the folder '%s': %s"), part);
      return false;
    }
  }
  return true;
}

bool Append(const std::string& path, const std::string& text, std::string& why) {
  // With O_APPEND every write lands at the current end of the file. The loop carries on after
  // partial writes until all of text is out.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    why = Failed(N_("cannot open '%s': %s"), path);
    return false;
  }
  for (std::size_t at = 0; at < text.size();) {
    const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 sets no errno, so EIO is given to make the message carry a reason.
      if (n == 0) errno = EIO;
      why = Failed(N_("cannot write '%s': %s"), path);
      ::close(fd);
      return false;
    }
    at += static_cast<std::size_t>(n);
  }
  // A failing close counts as a write failure, because a deferred write error can first be
  // reported there.
  if (::close(fd) != 0) {
    why = Failed(N_("cannot write '%s': %s"), path);
    return false;
  }
  return true;
}

std::optional<std::uint64_t> Size(const std::string& path) {
  struct stat st {};
  // Any stat failure gives nothing, not only a missing file.
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

bool Rename(const std::string& from, const std::string& to, std::string& why) {
  // rename replaces an existing target, so the previous PATH.1 is lost.
  if (::rename(from.c_str(), to.c_str()) == 0) return true;
  why = Failed(N_("cannot rename '%s': %s"), from);
  return false;
}

bool ReadAll(const std::string& path, std::string& text, std::string& why) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // A missing file succeeds and leaves text unchanged.
    if (errno == ENOENT) return true;
    why = Failed(N_("cannot read '%s': %s"), path);
    return false;
  }
  // The file is read in 64 KiB chunks until read returns 0 at end of file.
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = Failed(N_("cannot read '%s': %s"), path);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

std::string Now() {
  const std::time_t now = std::time(nullptr);
  // gmtime_r gives UTC. The formatted text is 20 characters plus the terminator, which fits in 32
  // bytes.
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

}  // namespace journal_file

}  // namespace qv::cli
