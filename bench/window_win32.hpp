// The reference window of the idle and start-up measurements: the size and
// place of qvsetup's main window, a class background, and a painted rectangle
// over its client area; Esc ends it.
#pragma once

#include <windows.h>

namespace bench {

inline constexpr COLORREF kPainted = RGB(0x20, 0x60, 0xA0);

inline LRESULT CALLBACK ReferenceWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(window, &ps);
      RECT r;
      GetClientRect(window, &r);
      HBRUSH brush = CreateSolidBrush(kPainted);
      FillRect(dc, &r, brush);
      DeleteObject(brush);
      EndPaint(window, &ps);
      return 0;
    }
    case WM_KEYDOWN:
      if (wParam == VK_ESCAPE) DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

inline HWND CreateReferenceWindow(HINSTANCE instance, const wchar_t* title, int show) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = ReferenceWindowProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_SCROLLBAR + 1);
  wc.lpszClassName = L"qvbench";
  RegisterClassExW(&wc);
  HWND window = CreateWindowExW(0, L"qvbench", title, WS_OVERLAPPED | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX, 240,
                                110, 600, 410, nullptr, nullptr, instance, nullptr);
  if (window) ShowWindow(window, show);
  return window;
}

}  // namespace bench
