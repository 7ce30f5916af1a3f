// Stops on Windows: a flag and an event that the console handler's thread sets,
// so that a wait wakes the moment a stop is asked.
#include <windows.h>

#include <algorithm>
#include <atomic>

#include "connection/stop.hpp"

namespace qv {

namespace {

std::atomic<int> asked{0};

HANDLE Event() {
  static const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return event;
}

}  // namespace

int StopSignal() { return asked.load(); }

void NoteStop(int signal) {
  asked.store(signal);
  if (signal != 0) {
    SetEvent(Event());
  } else {
    ResetEvent(Event());
  }
}

bool SleepUntil(std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    if (StopSignal()) return false;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return true;
    WaitForSingleObject(Event(), static_cast<DWORD>(std::min<long long>(left + 1, 1000)));
  }
}

}  // namespace qv
