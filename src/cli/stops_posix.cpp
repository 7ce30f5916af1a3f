// Stops asked for by SIGINT and SIGTERM.
#include "cli/stops.hpp"

#include <signal.h>

#include <atomic>

namespace qv::cli {

namespace {

std::atomic<int> asked{0};

void OnStop(int signal) {
  int none = 0;
  if (!asked.compare_exchange_strong(none, signal)) {
    // The second: as if nothing had been caught.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
  }
}

}  // namespace

void CatchStops() {
  struct sigaction sa {};
  sa.sa_handler = OnStop;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // a wait is woken, and goes on within its own bound
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
}

int StopAsked() { return asked.load(); }

void AskStop(int signal) { asked = signal; }

}  // namespace qv::cli
