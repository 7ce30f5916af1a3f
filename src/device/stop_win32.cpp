// Stops on Windows: a flag and an event that the console handler's thread sets,
// so that a wait wakes the moment a stop is asked.
#include <windows.h>

#include <atomic>

#include "device/stop.hpp"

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

void WaitForStop(long long ms) { WaitForSingleObject(Event(), static_cast<DWORD>(ms)); }

}  // namespace qv
