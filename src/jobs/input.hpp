// The input a job or a verb reads (standard input or a named file), by its descriptor.
#pragma once

#include <cstdint>
#include <iostream>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>

#include "jobs/problem.hpp"

namespace qv::jobs {

// Bytes from a file descriptor. A read error ends the input and is kept (its
// errno), never thrown: the verbs read through rdbuf(), where the standard file
// buffer's exception would pass every istream and end the program.
class FdBuf : public std::streambuf {
 public:
  FdBuf() : buffer_(new char[kSize]) {}
  FdBuf(const FdBuf&) = delete;
  FdBuf& operator=(const FdBuf&) = delete;
  ~FdBuf() override { Close(); }

  void Use(int fd, bool own) {
    Close();
    fd_ = fd;
    own_ = own;
    error_ = 0;
    ended_ = false;
    setg(buffer_.get(), buffer_.get(), buffer_.get());
  }
  int fd() const { return fd_; }
  int error() const { return error_; }

 protected:
  int_type underflow() override;

 private:
  static constexpr unsigned kSize = 64 * 1024;
  void Close();

  std::unique_ptr<char[]> buffer_;
  int fd_ = -1;
  bool own_ = false, ended_ = false;
  int error_ = 0;
};

// A descriptor to read the named file from, or -1 with errno.
int OpenForReading(const std::string& name);

// A regular file as it was when it was checked: a walk that finds it otherwise stops.
struct FileIdentity {
  std::uint64_t device = 0, inode = 0, size = 0;
  std::int64_t seconds = 0, nanoseconds = 0;  // last modified
  bool operator==(const FileIdentity& o) const {
    return device == o.device && inode == o.inode && size == o.size && seconds == o.seconds &&
           nanoseconds == o.nanoseconds;
  }
  bool operator!=(const FileIdentity& o) const { return !(*this == o); }
};

// Nothing when fd is not a regular file (a pipe, a terminal, a device), which is read once.
std::optional<FileIdentity> IdentityOf(int fd);

// The input a verb reads: standard input for "-", else the named file.
class Input {
 public:
  Input(std::string name, std::istream& standard) : name_(std::move(name)), standard_(standard), stream_(&buf_) {}

  // Opens the file; false, with the problem found, when it is a directory or
  // cannot be opened. The process's own standard input is read by its
  // descriptor like a file; any other stream given as standard input as it is.
  bool Open(Findings& found);
  // Read once, so held where it is needed again: standard input, a pipe, a device.
  bool once() const { return !identity_; }
  const std::optional<FileIdentity>& identity() const { return identity_; }
  std::istream& stream() { return name_ == "-" && &standard_ != &std::cin ? standard_ : stream_; }
  const std::string& name() const { return name_; }
  // After the last read: false, with the problem found, when reading failed.
  bool ReadWell(Findings& found);
  // Why reading failed, as it is said; empty when it did not.
  std::string ReadError();

 private:
  std::string name_;
  std::istream& standard_;
  FdBuf buf_;
  std::istream stream_;
  std::optional<FileIdentity> identity_;
};

}  // namespace qv::jobs
