// The environment on Linux: its bytes as they are.
#include "base/environment.hpp"

#include <cstdlib>

namespace qv {

std::string EnvironmentText(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace qv
