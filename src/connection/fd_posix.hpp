// What the posix transports share: a descriptor written within a deadline,
// and opening a name with a reason that says what to do when it fails.
#pragma once

#include <memory>
#include <string>

#include "connection/transport.hpp"

namespace qv {

// An open descriptor, written without blocking and closed when destroyed.
class FdChannel : public Channel {
 public:
  explicit FdChannel(int fd) : fd_(fd) {}
  ~FdChannel() override;
  FdChannel(const FdChannel&) = delete;
  FdChannel& operator=(const FdChannel&) = delete;
  DeviceId Id() const override { return fd_; }
  WriteResult Write(const std::uint8_t* bytes, std::size_t size, Clock::time_point deadline) override;

 protected:
  // One non-blocking write(2), or its like.
  virtual long Put(const std::uint8_t* bytes, std::size_t size);

  int fd_;
};

// open(2) with O_CLOEXEC; -1 with "cannot open 'NAME': reason" in why. Lacking
// permission, the reason names the group that gives it (dialout, lp).
int OpenDescriptor(const std::string& path, int flags, std::string& why, const char* group = nullptr);

// A regular file is written at its end, so that it keeps every press; other
// descriptors are left as they are.
void AppendIfFile(int fd);

}  // namespace qv
