// Reading the input of a verb.
#include "jobs/input.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <poll.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/text.hpp"
#include "device/stop.hpp"
#ifdef _WIN32
#include "base/environment.hpp"  // Widen: the narrow calls read the ANSI code page
#endif
#include "i18n/i18n.hpp"

namespace qv::jobs {

std::size_t MemorySource::Read(char* to, std::size_t most) {
  const std::size_t n = std::min(most, text_.size());
  std::memcpy(to, text_.data(), n);
  text_.remove_prefix(n);
  return n;
}

bool FdSource::Regular(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

std::size_t FdSource::Read(char* to, std::size_t most) {
  while (fd_ >= 0 && !ended_) {
#ifndef _WIN32
    if (waits_) {
      // A pipe or a device may keep us waiting: its bytes or a stop, whichever comes first.
      pollfd p[2] = {{fd_, POLLIN, 0}, {StopDescriptor(), POLLIN, 0}};
      if (::poll(p, 2, -1) < 0 && errno != EINTR) {
        error_ = errno;
        ended_ = true;
        break;
      }
      if (StopSignal()) {
        error_ = EINTR;
        ended_ = true;
        break;
      }
      if (!(p[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) continue;
    }
#endif
#ifdef _WIN32
    const int n = ::_read(fd_, to, static_cast<unsigned>(std::min<std::size_t>(most, 1u << 30)));
#else
    const ssize_t n = ::read(fd_, to, most);
#endif
    if (n > 0) return static_cast<std::size_t>(n);
    if (n < 0 && errno == EINTR) continue;
#ifndef _WIN32
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A descriptor left non-blocking by whoever passed it: wait for its bytes.
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, -1) >= 0 || errno == EINTR) continue;
    }
#endif
    if (n < 0) error_ = errno;
    ended_ = true;
  }
  return 0;
}

bool FdSource::Rewind() {
  if (fd_ < 0) return false;
#ifdef _WIN32
  const bool back = ::_lseeki64(fd_, 0, SEEK_SET) == 0;
#else
  const bool back = ::lseek(fd_, 0, SEEK_SET) == 0;
#endif
  ended_ = !back;
  error_ = back ? 0 : errno;
  return back;
}

void FdSource::Close() {
#ifdef _WIN32
  if (own_ && fd_ >= 0) ::_close(fd_);
#else
  if (own_ && fd_ >= 0) ::close(fd_);
#endif
  fd_ = -1;
  own_ = false;
}

std::size_t LimitedSource::Read(char* to, std::size_t most) {
  if (over_ || !inner_) return 0;
  // One byte past the limit is asked for, to tell an input that ends at it from one that goes on.
  const std::uint64_t left = limit_ - read_ + 1;
  const std::size_t n = inner_->Read(to, static_cast<std::size_t>(std::min<std::uint64_t>(most, left)));
  read_ += n;
  if (read_ > limit_) {
    over_ = true;
    return 0;
  }
  return n;
}

int LimitedSource::error() const { return over_ ? EFBIG : inner_ ? inner_->error() : 0; }

bool ByteStream::Fill() {
  if (!source_) return false;
  end_ = source_->Read(buffer_.get(), kSize);
  at_ = 0;
  return end_ > 0;
}

std::size_t ByteStream::Read(char* to, std::size_t most) {
  std::size_t n = 0;
  while (n < most && (at_ < end_ || Fill())) {
    const std::size_t take = std::min(most - n, end_ - at_);
    std::memcpy(to + n, buffer_.get() + at_, take);
    at_ += take;
    n += take;
  }
  return n;
}

int OpenForReading(const std::string& name) {
#ifdef _WIN32
  return ::_wopen(Widen(name).c_str(), _O_RDONLY | _O_BINARY);
#else
  return ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
#endif
}

int OpenAgainForReading(const std::string& name) {
#ifdef _WIN32
  return OpenForReading(name);
#else
  // A regular file reads the same without blocking or with; only a FIFO put in its place would wait.
  return ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
#endif
}

std::optional<FileStamp> StampOf(int fd) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  FileStamp id;
  id.device = static_cast<std::uint64_t>(st.st_dev);
  id.inode = static_cast<std::uint64_t>(st.st_ino);
  id.size = static_cast<std::uint64_t>(st.st_size);
  id.seconds = static_cast<std::int64_t>(st.st_mtime);
#ifndef _WIN32
  id.nanoseconds = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
#endif
  return id;
}

bool Input::Open(Findings& found) {
  if (name_ == "-") {
    limited_.Use(&standard_, kLargestReadOnce);
    bytes_.Use(&limited_);
    return true;
  }
#ifdef _WIN32
  struct _stat st {};
  const bool folder = ::_wstat(Widen(name_).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
#else
  struct stat st {};
  const bool folder = ::stat(name_.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
#endif
  if (folder) {
    found.Add({ProblemKind::Input, Fmt(_("'%s' is a directory, not a file"), {Escaped(name_)})});
    return false;
  }
  const int fd = OpenForReading(name_);
  if (fd < 0) {
    found.Add({ProblemKind::Input, Fmt(_("cannot open '%s': %s"), {Escaped(name_), std::strerror(errno)})});
    return false;
  }
  file_.Use(fd, true);
  stamp_ = StampOf(fd);
  limited_.Use(&file_, stamp_ ? stamp_->size : kLargestReadOnce);
  bytes_.Use(&limited_);
  return true;
}

bool Input::Unchanged() const { return held_ || !stamp_ || StampOf(file_.fd()) == stamp_; }

std::shared_ptr<const std::string> Input::Hold(std::size_t most) {
  if (!stamp_ || stamp_->size > most) return nullptr;
  // Nothing was read through bytes_ yet: the file is read straight into the text.
  auto text = std::make_shared<std::string>();
  text->reserve(static_cast<std::size_t>(stamp_->size));
  char block[16 * 1024];
  for (std::size_t n; (n = file_.Read(block, sizeof block)) > 0; text->append(block, n)) {
    if (text->size() + n > most) {
      // Grown past the bound since it was looked at: read from its start as a file too
      // large to hold; one that cannot go back is a read error, never a profile cut short.
      file_.Rewind();
      return nullptr;
    }
  }
  if (file_.error()) return nullptr;  // ReadWell says why
  held_ = std::move(text);
  heldSource_.emplace(*held_);
  bytes_.Use(&*heldSource_);
  return held_;
}

std::string Input::TooLargeText() const {
  const std::string mib = std::to_string(kLargestReadOnce >> 20);
  return name_ == "-" ? Fmt(_("a profile on standard input may hold %s MiB at most; give a larger one as a file"), {mib})
                      : Fmt(_("'%s' is not a regular file and is held while it is sent: %s MiB at most; give a "
                              "larger profile as a regular file"),
                            {Escaped(name_), mib});
}

std::string Input::StoppedText() const {
  return name_ == "-" ? _("stopped on request while reading standard input")
                      : Fmt(_("stopped on request while reading '%s'"), {Escaped(name_)});
}

std::string Input::ReadError() {
  const int error = bytes_.error();
  if (!error) return "";
  if (limited_.over()) {
    if (stamp_) return Fmt(_("'%s' grew while it was read; nothing was written"), {Escaped(name_)});
    return TooLargeText();
  }
  if (error == EINTR && StopSignal()) return StoppedText();
  const std::string why = std::strerror(error);
  return name_ == "-" ? Fmt(_("cannot read standard input: %s"), {why})
                      : Fmt(_("cannot read '%s': %s"), {Escaped(name_), why});
}

bool Input::ReadWell(Findings& found) {
  std::string why = ReadError();
  if (why.empty()) return true;
  found.Add({ProblemKind::Input, std::move(why)});
  return false;
}

}  // namespace qv::jobs
