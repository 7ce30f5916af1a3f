// The same window with a loop that spins while the program is active: it
// peeks without removing, and waits in GetMessage only when a message is
// there. The yardstick for qvsetup's idle processor time.
#include "window_win32.hpp"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
  if (!bench::CreateReferenceWindow(instance, L"qv-spin", show)) return 1;
  MSG msg{};
  for (;;) {
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) continue;
    if (GetMessageW(&msg, nullptr, 0, 0) <= 0) break;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return static_cast<int>(msg.wParam);
}
