// Stops asked for by Ctrl-C, Ctrl-Break and the console closing.
#include <windows.h>

#include <csignal>
#include <atomic>

#include "cli/stops.hpp"

namespace qv::cli {

namespace {

std::atomic<int> asked{0};

BOOL WINAPI OnStop(DWORD event) {
  const int signal = event == CTRL_C_EVENT ? SIGINT : SIGTERM;
  int none = 0;
  if (!asked.compare_exchange_strong(none, signal)) ExitProcess(128 + signal);  // the second: at once
  return TRUE;
}

}  // namespace

void CatchStops() { SetConsoleCtrlHandler(OnStop, TRUE); }

int StopAsked() { return asked.load(); }

void AskStop(int signal) { asked = signal; }

}  // namespace qv::cli
