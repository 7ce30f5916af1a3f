// Stops asked for by SIGINT, SIGTERM and SIGHUP.
#include "cli/stops.hpp"

#include <signal.h>

#include <initializer_list>

#include "device/stop.hpp"

namespace qv::cli {

namespace {

void OnStop(int signal) {
  if (StopSignal() != 0) {
    // The second: as if nothing had been caught.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
    return;
  }
  // The terminal that went may have taken the reader of our output with it:
  // the result and the journal line are still written where they can be.
  if (signal == SIGHUP) ::signal(SIGPIPE, SIG_IGN);
  NoteStop(signal);
}

}  // namespace

void CatchStops() {
  StopDescriptor();  // made now, never in a handler
  struct sigaction sa {};
  sa.sa_handler = OnStop;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // a wait is woken, and goes on within its own bound
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &sa, nullptr);
}

int StopAsked() { return StopSignal(); }

void AskStop(int signal) { NoteStop(signal); }

}  // namespace qv::cli
