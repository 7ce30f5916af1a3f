// A stop the user asked for (Ctrl-C, a termination signal, the terminal gone),
// seen by every wait below the front ends: a wait that a stop cuts returns at
// once, as its deadline would, and what it waited for is reported as it stands.
#pragma once

#include <chrono>

namespace qv {

// The signal that asked for a stop, or 0.
int StopSignal();
// Notes a stop (safe in a signal handler, and in Windows' console handler
// thread); 0 forgets it, for the tests.
void NoteStop(int signal);
// Sleeps until deadline, or until a stop is asked; false when a stop cut it.
bool SleepUntil(std::chrono::steady_clock::time_point deadline);
// The platform's wait: at most ms milliseconds, woken by a stop (stop_posix.cpp, stop_win32.cpp).
void WaitForStop(long long ms);

#ifndef _WIN32
// A descriptor that is readable once a stop was asked: waits poll it beside what they wait for.
int StopDescriptor();
#endif

}  // namespace qv
