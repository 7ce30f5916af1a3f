// qvpost: pokes a running qvsetup.exe from outside, as the end-to-end scripts need.
//   qvpost command ID            post WM_COMMAND ID to the main window
//   qvpost dialog TITLE ID       post WM_COMMAND ID to the dialog titled TITLE
//   qvpost repaint N             invalidate and update the main window N times
//   qvpost cycle ID N            open the dialog of command ID and close it, N times
//   qvpost stats                 GDI objects, USER objects, handles of the qvsetup process
//   qvpost rect TITLE            the window's screen rectangle: x y w h ("main" for the main window)
//   qvpost center TITLE ID       the screen point at the centre of a dialog's control: x y
//   qvpost text TITLE ID         the text of a dialog's control, in UTF-8 (65535: a message box's text)
//   qvpost sysmenu N [MS]        open the main window's system menu as Alt+Space does, press Up N times
//                                (from the first item Up wraps to the last), wait MS (0) and press Enter
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

HWND MainWindow() { return FindWindowW(L"doverarez", nullptr); }

HWND Dialog(const wchar_t* title) { return FindWindowW(L"#32770", title); }

int Fail(const char* what) {
  std::fprintf(stderr, "qvpost: %s\n", what);
  return 1;
}

HWND WaitForDialog(DWORD pid, bool present) {
  for (int i = 0; i < 2000; ++i) {
    HWND found = nullptr;
    for (HWND w = FindWindowExW(nullptr, nullptr, L"#32770", nullptr); w; w = FindWindowExW(nullptr, w, L"#32770", nullptr)) {
      DWORD owner = 0;
      GetWindowThreadProcessId(w, &owner);
      if (owner == pid && IsWindowVisible(w)) found = w;
    }
    if ((found != nullptr) == present) return found;
    Sleep(1);
  }
  return nullptr;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return Fail("usage: qvpost command|dialog|repaint|cycle|stats|rect|center|text|sysmenu ...");
  const std::wstring verb = argv[1];
  HWND main = MainWindow();
  if (!main) return Fail("qvsetup is not running");
  DWORD pid = 0;
  GetWindowThreadProcessId(main, &pid);

  if (verb == L"command" && argc == 3) {
    PostMessageW(main, WM_COMMAND, static_cast<WPARAM>(_wtoi(argv[2])), 0);
    return 0;
  }
  if (verb == L"dialog" && argc == 4) {
    HWND d = Dialog(argv[2]);
    if (!d) return Fail("no such dialog");
    PostMessageW(d, WM_COMMAND, static_cast<WPARAM>(_wtoi(argv[3])), 0);
    return 0;
  }
  if (verb == L"repaint" && argc == 3) {
    for (int i = 0, n = _wtoi(argv[2]); i < n; ++i) {
      InvalidateRect(main, nullptr, TRUE);
      UpdateWindow(main);  // paints now, in the qvsetup process
    }
    return 0;
  }
  if (verb == L"cycle" && argc == 4) {
    const int id = _wtoi(argv[2]);
    for (int i = 0, n = _wtoi(argv[3]); i < n; ++i) {
      PostMessageW(main, WM_COMMAND, static_cast<WPARAM>(id), 0);
      HWND d = WaitForDialog(pid, true);
      if (!d) return Fail("the dialog did not open");
      PostMessageW(d, WM_COMMAND, 1, 0);  // OK or Close
      if (WaitForDialog(pid, false)) return Fail("the dialog did not close");
    }
    return 0;
  }
  if (verb == L"stats") {
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, pid);
    if (!process) return Fail("cannot open the qvsetup process");
    DWORD handles = 0;
    GetProcessHandleCount(process, &handles);
    std::printf("gdi %lu user %lu handles %lu\n", GetGuiResources(process, GR_GDIOBJECTS),
                GetGuiResources(process, GR_USEROBJECTS), handles);
    CloseHandle(process);
    return 0;
  }
  if (verb == L"rect" && argc == 3) {
    HWND w = std::wstring(argv[2]) == L"main" ? main : Dialog(argv[2]);
    RECT r;
    if (!w || !GetWindowRect(w, &r)) return Fail("no such window");
    std::printf("%ld %ld %ld %ld\n", r.left, r.top, r.right - r.left, r.bottom - r.top);
    return 0;
  }
  if (verb == L"center" && argc == 4) {
    HWND d = Dialog(argv[2]);
    HWND c = d ? GetDlgItem(d, _wtoi(argv[3])) : nullptr;
    RECT r;
    if (!c || !GetWindowRect(c, &r)) return Fail("no such control");
    std::printf("%ld %ld\n", (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    return 0;
  }
  if (verb == L"sysmenu" && (argc == 3 || argc == 4)) {
    // Another process cannot read the menu under Wine, so it is walked by keys, as a person would.
    PostMessageW(main, WM_SYSCOMMAND, SC_KEYMENU, ' ');
    Sleep(300);
    for (int i = 0, n = _wtoi(argv[2]); i < n; ++i) {
      PostMessageW(main, WM_KEYDOWN, VK_UP, 0);
      Sleep(50);
    }
    if (argc == 4) Sleep(static_cast<DWORD>(_wtoi(argv[3])));  // time for a screenshot of the open menu
    PostMessageW(main, WM_KEYDOWN, VK_RETURN, 0);
    return 0;
  }
  if (verb == L"text" && argc == 4) {
    HWND d = Dialog(argv[2]);
    HWND c = d ? GetDlgItem(d, _wtoi(argv[3])) : nullptr;
    if (!c) return Fail("no such control");
    wchar_t text[512] = {};
    GetWindowTextW(c, text, 512);
    char utf8[2048] = {};
    WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, nullptr, nullptr);
    std::printf("%s\n", utf8);
    return 0;
  }
  return Fail("usage: qvpost command|dialog|repaint|cycle|stats|rect|center|text|sysmenu ...");
}
