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
//   qvpost controls TITLE        the dialog and each of its controls in tab order, one a line (see Controls)
//   qvpost title                 the title of the dialog qvsetup shows, waiting for one a few seconds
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

std::string Utf8(const wchar_t* text) {
  char utf8[4096] = {};
  WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8 - 1, nullptr, nullptr);
  return utf8;
}

// Controls: the dialog, then every control in creation order (the tab order), one a line:
//   dialog TEMPLATE WxH "CAPTION"
//   ID CLASS X,Y WxH "TEXT"
// Rectangles are in dialog units, as the template gives them, so a new font changes nothing;
// a picture (SS_BITMAP, SS_ICON) takes its image's size, in pixels ("WxHpx"), and its text is
// the image's resource number (#N). A combo box's height is "*": Wine sizes the box and its
// list in lines of its font, whatever the template says. Texts are quoted and escaped:
// \" \\ \n \r \t.
// Another process cannot map dialog units under Wine, so the base units come from a hidden
// twin made here from the same template of qvsetup.exe, the one with this caption and size.
struct Twin {
  std::wstring caption;
  SIZE client;
  int id = 0;
  SIZE units{};  // pixels of 4 horizontal and 8 vertical dialog units
};

INT_PTR CALLBACK Inert(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

BOOL CALLBACK MatchTemplate(HMODULE module, LPCWSTR, LPWSTR name, LONG_PTR param) {
  auto* twin = reinterpret_cast<Twin*>(param);
  HRSRC found = FindResourceW(module, name, MAKEINTRESOURCEW(5));  // RT_DIALOG
  const void* templ = found ? LockResource(LoadResource(module, found)) : nullptr;
  if (!templ) return TRUE;
  HWND made = CreateDialogIndirectParamW(module, static_cast<const DLGTEMPLATE*>(templ), nullptr, Inert, 0);
  if (!made) return TRUE;
  wchar_t caption[256] = {};
  GetWindowTextW(made, caption, 256);
  RECT client{}, unit{0, 0, 4, 8};
  GetClientRect(made, &client);
  if (twin->caption == caption && client.right == twin->client.cx && client.bottom == twin->client.cy &&
      MapDialogRect(made, &unit)) {
    twin->id = IS_INTRESOURCE(name) ? static_cast<int>(reinterpret_cast<ULONG_PTR>(name)) : -1;
    twin->units = {unit.right, unit.bottom};
  }
  DestroyWindow(made);
  return twin->id == 0;
}

std::string Quoted(const wchar_t* text) {
  std::string out = "\"";
  for (const char c : Utf8(text)) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  return out + "\"";
}

int Controls(HWND d, DWORD pid) {
  wchar_t exe[MAX_PATH] = {};
  DWORD length = MAX_PATH;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  const bool named = process && QueryFullProcessImageNameW(process, 0, exe, &length);
  if (process) CloseHandle(process);
  HMODULE module = named ? LoadLibraryExW(exe, nullptr, LOAD_LIBRARY_AS_DATAFILE) : nullptr;
  if (!module) return Fail("cannot read qvsetup.exe's dialog templates");
  Twin twin;
  wchar_t caption[256] = {};
  GetWindowTextW(d, caption, 256);
  twin.caption = caption;
  RECT client{};
  GetClientRect(d, &client);
  twin.client = {client.right, client.bottom};
  EnumResourceNamesW(module, MAKEINTRESOURCEW(5), MatchTemplate, reinterpret_cast<LONG_PTR>(&twin));
  FreeLibrary(module);
  if (twin.id == 0) return Fail("no dialog template of qvsetup.exe has this caption and size");

  const auto dx = [&](long px) { return MulDiv(px, 4, twin.units.cx); };
  const auto dy = [&](long px) { return MulDiv(px, 8, twin.units.cy); };
  std::printf("dialog %d %dx%d %s\n", twin.id, dx(client.right), dy(client.bottom), Quoted(caption).c_str());
  for (HWND c = GetWindow(d, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    wchar_t kind[64] = {}, text[1024] = {};
    GetClassNameW(c, kind, 64);
    // Sent, not GetWindowText: that reads only a caption from another process, never an edit field's text.
    SendMessageTimeoutW(c, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 2000, nullptr);
    RECT r{};
    GetWindowRect(c, &r);
    MapWindowPoints(nullptr, d, reinterpret_cast<POINT*>(&r), 2);
    const LONG style = GetWindowLongW(c, GWL_STYLE);
    const bool picture = lstrcmpiW(kind, L"Static") == 0 &&
                         ((style & SS_TYPEMASK) == SS_BITMAP || (style & SS_TYPEMASK) == SS_ICON);
    char size[64];
    if (lstrcmpiW(kind, L"ComboBox") == 0) {
      std::snprintf(size, sizeof size, "%dx*", dx(r.right - r.left));
    } else if (picture) {
      std::snprintf(size, sizeof size, "%ldx%ldpx", r.right - r.left, r.bottom - r.top);
    } else {
      std::snprintf(size, sizeof size, "%dx%d", dx(r.right - r.left), dy(r.bottom - r.top));
    }
    // A picture's text is its resource: 0xFFFF and the ordinal, as the template has it.
    const std::string shown = text[0] == 0xFFFF ? "#" + std::to_string(text[1]) : Quoted(text);
    std::printf("%d %s %d,%d %s %s\n", GetDlgCtrlID(c), Utf8(kind).c_str(), dx(r.left), dy(r.top), size,
                shown.c_str());
  }
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return Fail("usage: qvpost command|dialog|repaint|cycle|stats|rect|center|text|settext|sysmenu|controls|title ...");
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
  if (verb == L"settext" && argc == 5) {
    // A field's text, as if typed: the dialog reads it when a button is pressed.
    HWND d = Dialog(argv[2]);
    HWND c = d ? GetDlgItem(d, _wtoi(argv[3])) : nullptr;
    if (!c) return Fail("no such control");
    SendMessageW(c, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(argv[4]));
    return 0;
  }
  if (verb == L"title" && argc == 2) {
    HWND d = nullptr;
    for (int i = 0; i < 3 && !d; ++i) d = WaitForDialog(pid, true);
    wchar_t title[256] = {};
    if (!d || !GetWindowTextW(d, title, 256)) return Fail("no dialog is open");
    std::printf("%s\n", Utf8(title).c_str());
    return 0;
  }
  if (verb == L"controls" && argc == 3) {
    HWND d = Dialog(argv[2]);
    if (!d) return Fail("no such dialog");
    return Controls(d, pid);
  }
  return Fail("usage: qvpost command|dialog|repaint|cycle|stats|rect|center|text|settext|sysmenu|controls|title ...");
}
