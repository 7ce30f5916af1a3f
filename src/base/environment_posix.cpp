// The environment on Linux: its bytes as they are.
#include "base/environment.hpp"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace qv {

std::string EnvironmentText(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string LocalTimeOf(const std::string& utc) {
  std::tm t{};
  char z = 0;
  // Only exactly 20 characters ending in 'Z' are converted, as "2025-03-01T09:30:00Z"; any other
  // text comes back as it is.
  if (utc.size() != 20 || std::sscanf(utc.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &t.tm_year, &t.tm_mon, &t.tm_mday,
                                      &t.tm_hour, &t.tm_min, &t.tm_sec, &z) != 7 || z != 'Z') {
    return utc;
  }
  // std::tm counts years from 1900 and months from 0, so 2025-03 becomes 125 and 2.
  t.tm_year -= 1900;
  t.tm_mon -= 1;
  const std::time_t when = ::timegm(&t);
  std::tm local{};
  char text[40];
  // A failure at any step also returns the text unchanged.
  if (when == static_cast<std::time_t>(-1) || !::localtime_r(&when, &local) ||
      std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z", &local) == 0) {
    return utc;
  }
  return text;
}

}  // namespace qv
