// The bound of -j: the descriptors a fleet's devices hold.
#pragma once

#include <cstddef>

namespace qv::jobs {

// Whether n devices may be written at once: each takes up to two descriptors
// (the device and its lock). The soft limit of open files is raised towards the
// hard one when needed; false, with the most allowed, when even that is too few.
bool AllowJobs(std::size_t n, std::size_t& most);

}  // namespace qv::jobs
