// This machine's name for the test slip.
#include <unistd.h>

#include "doctor/test_slip.hpp"

namespace qv::doctor {

std::string SlipHostName() {
  char name[256] = "";
  if (gethostname(name, sizeof name - 1) != 0) return "unknown";
  return name;
}

}  // namespace qv::doctor
