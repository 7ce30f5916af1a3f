// The file transport's file on posix (file_portable.cpp describes it). A FIFO
// is written too, never waited for: without a reader the open fails. The file
// is locked for the job, so that two writers never mix their presses in it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "device/fd_posix.hpp"
#include "i18n/i18n.hpp"
#include "transports/file.hpp"

namespace qv {

namespace {

std::string PathOf(const DeviceRequest& r) { return r.name; }

}  // namespace

bool IdentifyFile(const DeviceRequest& r, std::vector<std::string>& keys, std::string& why) {
  const std::string path = PathOf(r);
  bool link = false;
  why = UnsafeLink(path, link);
  return why.empty() && IdentifyPath(path, keys, why);
}

std::unique_ptr<Channel> OpenAppendedFile(const DeviceRequest& r, std::string& why) {
  const std::string path = PathOf(r);
  bool link = false;
  if (const std::string unsafe = UnsafeLink(path, link); !unsafe.empty()) {
    why = Fmt(_("cannot open '%s': %s"), {path, unsafe});
    return nullptr;
  }
  // Where the last part was no link, none is followed: one put there since is refused.
  const int fd = OpenDescriptor(path, O_WRONLY | O_CREAT | O_APPEND | O_NOCTTY | O_NONBLOCK | (link ? 0 : O_NOFOLLOW),
                                why);
  if (fd < 0) return nullptr;
  auto channel = std::make_unique<FdChannel>(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) {
    why = Fmt(_("cannot open '%s': not a file, a FIFO or a character device"), {path});
    return nullptr;
  }
  if (!LockForJob(fd, path, Clock::now() + WriteBound(r.settings, 0), why)) return nullptr;
  return channel;
}

}  // namespace qv
