// Stops asked for by Ctrl-C, Ctrl-Break and the console closing.
#include <windows.h>

#include <csignal>

#include "cli/stops.hpp"
#include "device/stop.hpp"

namespace qv::cli {

namespace {

BOOL WINAPI OnStop(DWORD event) {
  const int signal = event == CTRL_C_EVENT ? SIGINT : SIGTERM;
  if (StopSignal() != 0) ExitProcess(128 + signal);  // the second: at once
  NoteStop(signal);
  return TRUE;
}

}  // namespace

void CatchStops() { SetConsoleCtrlHandler(OnStop, TRUE); }

int StopAsked() { return StopSignal(); }

void AskStop(int signal) { NoteStop(signal); }

}  // namespace qv::cli
