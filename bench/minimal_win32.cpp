// A minimal window program: one window that paints a rectangle, a GetMessage
// loop. The yardstick for qvsetup's start-up to first paint.
#include "window_win32.hpp"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
  if (!bench::CreateReferenceWindow(instance, L"qv-minimal", show)) return 1;
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return static_cast<int>(msg.wParam);
}
