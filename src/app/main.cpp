// qvsetup.exe: the configuration utility's entry point.
#include <windows.h>

#include "app/app.hpp"
#include "device/backend.hpp"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
  qv::App app;
  app.instance = instance;
  // The connection exists before the window, so every command the window dispatches finds
  // app.connection set.
  qv::ConnectApp(app, qv::MakeDeviceBackend());
  HWND window = qv::CreateMainWindow(app);
  // Failing to create the window exits with code 0 without running the message loop.
  if (!window) return 0;
  ShowWindow(window, show);
  return qv::RunMessageLoop(app);
}
