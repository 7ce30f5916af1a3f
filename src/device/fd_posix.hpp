// What the posix transports share: a descriptor written within a deadline,
// and opening a name with a reason that says what to do when it fails.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "device/transport.hpp"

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
  // A FIFO's reader is waited for until it has taken everything.
  Delivery Finish(Clock::time_point deadline) override;

 protected:
  // One non-blocking write(2), or its like.
  virtual long Put(const std::uint8_t* bytes, std::size_t size);

  int fd_;
};

// open(2) with O_CLOEXEC; -1 with "cannot open 'NAME': reason" in why and errno kept. Lacking
// permission, the reason names the group that gives it (dialout, lp).
int OpenDescriptor(const std::string& path, int flags, std::string& why, const char* group = nullptr);

// Waits until deadline to be the only writer of the device open on fd, for as
// long as it stays open (two writers would interleave their commands); false,
// with who holds it where the system tells, in why.
bool LockForJob(int fd, const std::string& name, Clock::time_point deadline, std::string& why);

// Who holds a lock on the file of fd, as "process 1234 (qvset)"; empty when unknown.
std::string LockHolder(int fd);
// The locks the kernel's list (/proc/locks, or its copy at `locks`) shows held on the file with
// this device and inode, in its order: each holder's process and the list's line. Waiters are left out.
struct HeldLock {
  long pid;
  std::string line;
};
std::vector<HeldLock> LocksOn(dev_t device, ino_t inode, const std::string& locks = "/proc/locks");
// "process 1234 (qvset)", or "process 1234" when its name cannot be read; its
// name read from proc (a test's own tree in place of /proc).
std::string ProcessNamed(long pid, const std::string& proc = "/proc");
// A user's name, or the number when the system names no user.
std::string UserName(uid_t uid);

// The keys of a device path: its device and inode, or for a file yet to be
// made its directory's and its name. False, with why, for what no printer is
// (a block device, a directory).
bool IdentifyPath(const std::string& path, std::vector<std::string>& keys, std::string& why);

// The resolve key of a device path (see Transport::resolve): "char 188:0" for a
// character device (its node is made anew at each boot, its number stays);
// "file PATH DEV:INO:BIRTH" for a regular file, its canonical path and the file
// itself, so that a file made again in its place is another device. None for
// what stays no device (a FIFO, a socket) or is not there yet.
void ResolvePath(const std::string& path, std::vector<std::string>& keys);

// Empty when the path may be followed; else why not: a symbolic link in a
// sticky world-writable directory (such as /tmp) that belongs neither to us
// nor to the directory's owner, which another user may have planted. The
// kernel's own rule, kept whatever the system is set to. last tells whether
// the path's last part is itself such an allowed link.
std::string UnsafeLink(const std::string& path, bool& lastIsLink);

// A regular file is written at its end, so that it keeps every press; other
// descriptors are left as they are.
void AppendIfFile(int fd);

}  // namespace qv
