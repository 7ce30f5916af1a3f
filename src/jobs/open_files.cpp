// The bound of -j: the descriptors a fleet's devices hold.
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include "jobs/open_files.hpp"

namespace qv::jobs {

namespace {
constexpr std::size_t kReserved = 16;  // standard streams, the profile, the journal and its lock, ...
}  // namespace

bool AllowJobs(std::size_t n, std::size_t& most) {
#ifdef _WIN32
  most = 4096;  // no limit of descriptors there: one thread a device is what bounds it
  return n <= most;
#else
  rlimit r{};
  if (::getrlimit(RLIMIT_NOFILE, &r) != 0) {
    most = n;
    return true;
  }
  const rlim_t need = static_cast<rlim_t>(n) * 2 + kReserved;
  if (r.rlim_cur == RLIM_INFINITY || r.rlim_cur >= need) return true;
  if (r.rlim_max == RLIM_INFINITY || r.rlim_max >= need) {
    r.rlim_cur = need;
    if (::setrlimit(RLIMIT_NOFILE, &r) == 0) return true;
  }
  const rlim_t top = r.rlim_max == RLIM_INFINITY ? r.rlim_cur : r.rlim_max;
  most = top > kReserved + 2 ? static_cast<std::size_t>((top - kReserved) / 2) : 1;
  return false;
#endif
}

}  // namespace qv::jobs
