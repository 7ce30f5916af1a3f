// The input a job or a verb reads (standard input or a named file), by its
// descriptor. Bytes, not streams: the desktop program reads profiles too, and
// C++ streams would bring their locales into it for nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "jobs/problem.hpp"

namespace qv::jobs {

// Bytes read in order: from a file descriptor, from memory, or from a front end's own stream.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to most bytes into to; 0 at the end, or after an error (error() says which errno).
  virtual std::size_t Read(char* to, std::size_t most) = 0;
  virtual int error() const { return 0; }
};

// The bytes of a text held elsewhere, which outlives the source.
class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::string_view text) : text_(text) {}
  std::size_t Read(char* to, std::size_t most) override;

 private:
  std::string_view text_;
};

// Bytes from a file descriptor. A read error ends the input and is kept (its
// errno); so does a stop asked while it waits for a pipe's or a device's bytes (EINTR).
class FdSource : public ByteSource {
 public:
  FdSource() = default;
  FdSource(const FdSource&) = delete;
  FdSource& operator=(const FdSource&) = delete;
  ~FdSource() override { Close(); }
  void Use(int fd, bool own) {
    Close();
    fd_ = fd;
    own_ = own;
    error_ = 0;
    ended_ = false;
    waits_ = fd >= 0 && !Regular(fd);
  }
  static bool Regular(int fd);
  int fd() const { return fd_; }
  std::size_t Read(char* to, std::size_t most) override;
  // Back to the first byte of a regular file; false, with the error kept, when it cannot be.
  bool Rewind();
  int error() const override { return error_; }

 private:
  void Close();
  int fd_ = -1;
  bool own_ = false, ended_ = false;
  bool waits_ = false;  // its bytes may be waited for: a stop must cut the wait
  int error_ = 0;
};

// At most limit bytes of another source: past them the input ends with the
// error EFBIG, and none of the bytes past the limit are given.
class LimitedSource : public ByteSource {
 public:
  void Use(ByteSource* inner, std::uint64_t limit) {
    inner_ = inner;
    limit_ = limit;
    read_ = 0;
    over_ = false;
  }
  std::size_t Read(char* to, std::size_t most) override;
  int error() const override;
  bool over() const { return over_; }

 private:
  ByteSource* inner_ = nullptr;
  std::uint64_t limit_ = 0, read_ = 0;
  bool over_ = false;
};

// What is read of an input that can be read only once (standard input, a pipe,
// a device) is held, so that it is bounded.
inline constexpr std::size_t kLargestReadOnce = 16u << 20;

// A source read through a buffer, a byte or a block at a time.
class ByteStream {
 public:
  ByteStream() : buffer_(new char[kSize]) {}
  void Use(ByteSource* source) {
    source_ = source;
    at_ = end_ = 0;
  }
  // The next byte, or -1 at the end.
  int Get() {
    if (at_ == end_ && !Fill()) return -1;
    return static_cast<unsigned char>(buffer_[at_++]);
  }
  // Up to most bytes; fewer only at the end.
  std::size_t Read(char* to, std::size_t most);
  int error() const { return source_ ? source_->error() : 0; }

 private:
  static constexpr std::size_t kSize = 64 * 1024;
  bool Fill();
  ByteSource* source_ = nullptr;
  std::unique_ptr<char[]> buffer_;
  std::size_t at_ = 0, end_ = 0;
};

// A descriptor to read the named file from, or -1 with errno.
int OpenForReading(const std::string& name);
// The same, opened without waiting for a writer where the name is a FIFO: for a
// file read again, which must still be the regular file it was.
int OpenAgainForReading(const std::string& name);

// A regular file as it was when it was checked: a walk that finds it otherwise stops.
struct FileStamp {
  std::uint64_t device = 0, inode = 0, size = 0;
  std::int64_t seconds = 0, nanoseconds = 0;  // last modified
  bool operator==(const FileStamp& o) const {
    return device == o.device && inode == o.inode && size == o.size && seconds == o.seconds &&
           nanoseconds == o.nanoseconds;
  }
  bool operator!=(const FileStamp& o) const { return !(*this == o); }
};

// Nothing when fd is not a regular file (a pipe, a terminal, a device), which is read once.
std::optional<FileStamp> StampOf(int fd);

// The input a verb reads: standard input for "-", else the named file.
class Input {
 public:
  Input(std::string name, ByteSource& standard) : name_(std::move(name)), standard_(standard) {}

  // Opens the file; false, with the problem found, when it is a directory or
  // cannot be opened. What is read through bytes() is bounded: an input read
  // once at kLargestReadOnce, a regular file at the size it had when opened.
  bool Open(Findings& found);
  // Read once, so held where it is needed again: standard input, a pipe, a device.
  bool once() const { return !stamp_; }
  const std::optional<FileStamp>& stamp() const { return stamp_; }
  ByteStream& bytes() { return bytes_; }
  // A regular file of at most most bytes read whole, where every later read
  // takes its bytes from; nothing (and nothing read) for a larger one or any
  // other input. A read error is kept for ReadWell.
  std::shared_ptr<const std::string> Hold(std::size_t most);
  const std::string& name() const { return name_; }
  // After the last read: false, with the problem found, when reading failed.
  bool ReadWell(Findings& found);
  // Whether reading went past the bound (then ReadWell says so), rather than failing.
  bool TooLong() const { return limited_.over(); }
  // Whether a regular file is still as it was when opened (a held one always is).
  bool Unchanged() const;
  // Why reading failed, as it is said; empty when it did not.
  std::string ReadError();
  // What is said of an input read once that holds more than kLargestReadOnce.
  std::string TooLargeText() const;
  // What is said of a read a stop cut.
  std::string StoppedText() const;

 private:
  std::string name_;
  ByteSource& standard_;
  FdSource file_;
  LimitedSource limited_;
  ByteStream bytes_;
  std::optional<FileStamp> stamp_;
  std::shared_ptr<const std::string> held_;
  std::optional<MemorySource> heldSource_;
};

}  // namespace qv::jobs
