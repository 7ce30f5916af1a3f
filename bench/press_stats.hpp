// Press times in microseconds, summed up in one line for scripts/bench.
#pragma once

#include <algorithm>
#include <cstdio>
#include <vector>

namespace bench {

// The wire time of n bytes at 9600 baud, 8N1: ten bits a byte.
inline double WireMicroseconds(std::size_t bytes) { return bytes * 10.0 * 1e6 / 9600.0; }

inline void PrintPressLine(const char* what, std::vector<double> us, std::size_t bytes, int failures) {
  std::sort(us.begin(), us.end());
  auto at = [&](double q) { return us.empty() ? 0.0 : us[static_cast<std::size_t>(q * (us.size() - 1))]; };
  const double wire = WireMicroseconds(bytes);
  std::printf("%s presses %zu bytes %zu median_us %.1f p90_us %.1f min_us %.1f max_us %.1f wire_us %.1f ratio %.4f "
              "failures %d\n",
              what, us.size(), bytes, at(0.5), at(0.9), at(0.0), at(1.0), wire, at(0.5) / wire, failures);
}

}  // namespace bench
