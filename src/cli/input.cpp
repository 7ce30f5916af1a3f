// Reading the input of a verb.
#include "cli/input.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <poll.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <iostream>

#include "base/text.hpp"
#ifdef _WIN32
#include "base/environment.hpp"  // Widen: the narrow calls read the ANSI code page
#endif
#include "i18n/i18n.hpp"

namespace qv::cli {

FdBuf::int_type FdBuf::underflow() {
  // A byte still held is given back without reading.
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  // Once ended_ is set, or the descriptor is closed, every later call returns EOF without reading.
  while (fd_ >= 0 && !ended_) {
#ifdef _WIN32
    const int n = ::_read(fd_, buffer_.get(), kSize);
#else
    const ssize_t n = ::read(fd_, buffer_.get(), kSize);
#endif
    if (n > 0) {
      setg(buffer_.get(), buffer_.get(), buffer_.get() + n);
      return traits_type::to_int_type(*gptr());
    }
    // A read that a signal interrupted is tried again.
    if (n < 0 && errno == EINTR) continue;
#ifndef _WIN32
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A descriptor left non-blocking by whoever passed it: wait for its bytes.
      pollfd p{fd_, POLLIN, 0};
      // The poll waits with no timeout; when it fails for another reason, the loop falls through
      // and keeps errno as the read error.
      if (::poll(&p, 1, -1) >= 0 || errno == EINTR) continue;
    }
#endif
    // A read of zero bytes ends the input with no error; a negative read also records errno.
    if (n < 0) error_ = errno;
    ended_ = true;
  }
  return traits_type::eof();
}

void FdBuf::Close() {
#ifdef _WIN32
  // Only a descriptor this buffer owns is closed; fd_ is cleared in any case, so a second Close
  // does nothing.
  if (own_ && fd_ >= 0) ::_close(fd_);
#else
  if (own_ && fd_ >= 0) ::close(fd_);
#endif
  fd_ = -1;
  own_ = false;
}

int OpenForReading(const std::string& name) {
#ifdef _WIN32
  // On Windows the name is widened, so paths outside the ANSI code page open.
  return ::_wopen(Widen(name).c_str(), _O_RDONLY | _O_BINARY);
#else
  return ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
#endif
}

std::optional<FileIdentity> IdentityOf(int fd) {
  struct stat st {};
  // Only a regular file has an identity; a pipe, a terminal or a bad descriptor has none.
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  FileIdentity id;
  id.device = static_cast<std::uint64_t>(st.st_dev);
  id.inode = static_cast<std::uint64_t>(st.st_ino);
  id.size = static_cast<std::uint64_t>(st.st_size);
  id.seconds = static_cast<std::int64_t>(st.st_mtime);
#ifndef _WIN32
  // Nanoseconds are only filled in outside Windows; elsewhere the time is whole seconds.
  id.nanoseconds = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
#endif
  return id;
}

bool Input::Open(const Io& io) {
  if (name_ == "-") {
    // "-" on the real std::cin reads descriptor 0 directly without owning it; any other stream, as
    // in tests, is read as it is.
    if (&standard_ == &std::cin) buf_.Use(0, false);
    return true;
  }
#ifdef _WIN32
  struct _stat st {};
  // A directory is caught by stat before opening, as POSIX lets a directory be opened for reading.
  const bool folder = ::_wstat(Widen(name_).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
#else
  struct stat st {};
  const bool folder = ::stat(name_.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
#endif
  if (folder) {
    Report(io, {"input", Fmt(_("'%s' is a directory, not a file"), {Escaped(name_)})});
    return false;
  }
  const int fd = OpenForReading(name_);
  if (fd < 0) {
    Report(io, {"input", Fmt(_("cannot open '%s': %s"), {Escaped(name_), std::strerror(errno)})});
    return false;
  }
  buf_.Use(fd, true);
  // The identity is taken from the open descriptor, so it describes the file actually read.
  identity_ = IdentityOf(fd);
  return true;
}

std::string Input::ReadError() {
  // No error yields empty; a bad stream with no recorded errno is reported as EIO.
  if (!buf_.error() && !stream().bad()) return "";
  const std::string why = std::strerror(buf_.error() ? buf_.error() : EIO);
  return name_ == "-" ? Fmt(_("cannot read standard input: %s"), {why})
                      : Fmt(_("cannot read '%s': %s"), {Escaped(name_), why});
}

bool Input::ReadWell(const Io& io) {
  std::string why = ReadError();
  if (why.empty()) return true;
  Report(io, {"input", std::move(why)});
  return false;
}

}  // namespace qv::cli
