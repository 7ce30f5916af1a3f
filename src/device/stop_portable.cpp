// Sleeping until a deadline that a stop cuts short, on every platform.
#include <algorithm>

#include "device/stop.hpp"

namespace qv {

bool SleepUntil(std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    if (StopSignal()) return false;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return true;
    WaitForStop(std::min<long long>(left + 1, 1000));
  }
}

}  // namespace qv
