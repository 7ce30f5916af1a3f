// The main window: the picture, the menu, the dispatch of commands to dialogs.
#include <windows.h>

#include "app/app.hpp"
#include "i18n/i18n.hpp"
#include "models/model.hpp"
#include "panels/model_panel.hpp"
#include "panels/wizard_panels.hpp"
#include "win32ui/dialogs.hpp"
#include "win32ui/text.hpp"
#include "resource.h"

namespace qv {

namespace {

void ConfirmExit(App& app) {
  if (ShowMessage(app.window, "您确定退出本程序?", "退出", MB_YESNO) == IDYES) PostQuitMessage(0);
}

// The dialog a model's command opens: its panel, or one of the RX77 wizards.
void OpenPanel(App& app, const Model& model, const PanelCommand& command) {
  if (command.dialog == model.dialog) {
    RunModelPanel(app.instance, app.window, model, *app.connection, &app.session);
  } else if (command.dialog == IDD_RX77_TWO_PAGE) {
    RunWizard(app.instance, app.window, TwoPageWizard(*app.connection, &app.session));
  } else if (command.dialog == IDD_RX77_ONE_PAGE) {
    RunWizard(app.instance, app.window, OnePageWizard(*app.connection, &app.session));
  }
}

struct Command {
  int id;
  void (*run)(App& app);
};

// The commands that open no model panel.
const Command kCommands[] = {
    {IDM_EXIT_CONFIRM, ConfirmExit},
    {IDM_PORTS, [](App& a) { RunPortSettingsDialog(a.instance, a.window, a.settings); }},
    {IDM_ABOUT, [](App& a) { RunAboutDialog(a.instance, a.window); }},
};

void Repaint(HWND window) { InvalidateRect(window, nullptr, TRUE); }

// Runs a command id of the menu bar, the accelerator or the system menu; any
// id that is not known only repaints.
void Dispatch(App& app, int id) {
  for (const Command& c : kCommands) {
    if (c.id == id) c.run(app);
  }
  for (const Model& model : AllModels()) {
    for (const PanelCommand& command : model.commands) {
      if (command.command == id) OpenPanel(app, model, command);
    }
  }
  Repaint(app.window);
}

// The command id behind a system-menu item of ours, or 0 for the system's own.
int PanelCommandOfSystemItem(WPARAM wParam) {
  const UINT item = static_cast<UINT>(wParam) & 0xFFF0;  // the system keeps flags in the low four bits
  for (const Model& model : AllModels()) {
    for (const PanelCommand& command : model.commands) {
      if (!command.onMenuBar && static_cast<UINT>(command.systemCommand) == item) return command.command;
    }
  }
  return 0;
}

// The session's items, with a separator of their own above them.
struct SessionItem {
  int systemCommand;
  const char* caption;
  void (*run)(App& app);
};
const SessionItem kSessionItems[] = {
    {IDM_SYS_SAVE_PROFILE, "保存本次设置为配置文件…", SaveSessionProfile},
    {IDM_SYS_APPLY_PROFILE, "应用配置文件…", ApplyProfileFile},
    {IDM_SYS_DOCTOR, "诊断端口…", RunDoctorDialog},
};

// Appends the session's items under a separator, then a separator and one item
// per panel the menu bar does not carry, in registry order: the panels' stay
// the last items of the menu.
void ExtendSystemMenu(HWND window) {
  HMENU menu = GetSystemMenu(window, FALSE);
  if (!menu) return;
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  for (const SessionItem& item : kSessionItems) {
    AppendMenuW(menu, MF_STRING, item.systemCommand, Widen(item.caption).c_str());
  }
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  for (const Model& model : AllModels()) {
    for (const PanelCommand& command : model.commands) {
      if (!command.onMenuBar) AppendMenuW(menu, MF_STRING, command.systemCommand, Widen(command.menuCaption).c_str());
    }
  }
}

void Paint(App& app, HWND window) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  if (app.picture) {
    HDC memory = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(memory, app.picture);
    // The picture's pixel (5, 100) lands in the client area's top-left corner.
    BitBlt(dc, -5, -100, 600, 900, memory, 0, 0, SRCCOPY);
    SelectObject(memory, old);
    DeleteDC(memory);
  }
  EndPaint(window, &ps);
}

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  App* app = reinterpret_cast<App*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (app) {
    switch (message) {
      case WM_CREATE:
        app->window = window;
        app->picture = static_cast<HBITMAP>(LoadImageW(app->instance, MAKEINTRESOURCEW(IDB_LANDSCAPE), IMAGE_BITMAP,
                                                       0, 0, LR_CREATEDIBSECTION | LR_DEFAULTSIZE));
        break;
      case WM_PAINT:
        Paint(*app, window);
        break;
      case WM_COMMAND:
        Dispatch(*app, LOWORD(wParam));
        break;
      case WM_SYSCOMMAND:
        // Our items run exactly what their command ids run; the system's own go to the default procedure.
        if (const int id = PanelCommandOfSystemItem(wParam)) Dispatch(*app, id);
        for (const SessionItem& item : kSessionItems) {
          if (static_cast<UINT>(item.systemCommand) == (static_cast<UINT>(wParam) & 0xFFF0)) {
            item.run(*app);
            Repaint(window);
          }
        }
        break;
      case WM_LBUTTONDOWN:
      case WM_RBUTTONDOWN:
        Repaint(window);
        break;
      case WM_KEYDOWN:
        if (wParam == VK_ESCAPE) PostMessageW(window, WM_CLOSE, 0, 0);
        break;
      case WM_DESTROY:
        if (app->picture) DeleteObject(app->picture);
        app->picture = nullptr;
        PostQuitMessage(0);
        break;
      default:
        break;
    }
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

namespace {

// Clicks and keys made while a write waited for its bound would each run (and
// fail) again after it: they are dropped, so that one press shows one message.
void DropQueuedInput() {
  MSG message;
  while (PeekMessageW(&message, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
  }
  while (PeekMessageW(&message, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) {
  }
}

// The program's own words for a failure, the same whatever the reason below it
// (a serial or parallel port that does not open is a "SetCommTimeout error").
const char* FailureText(ConnectionFailure failure) {
  switch (failure) {
    case ConnectionFailure::OpenFailed: return "SetCommTimeout error";
    case ConnectionFailure::UsbNotFound: return "未找到USB打印机";
    case ConnectionFailure::WriteFailed: return "数据发送失败,请检查打印机连接";
  }
  return "";
}

}  // namespace

void ConnectApp(App& app, std::unique_ptr<DeviceBackend> backend) {
  app.backend = std::move(backend);
  // Connection failures are shown with no owner, like the port's own errors.
  app.connection = std::make_unique<PrinterConnection>(*app.backend, app.settings, ShowConnectionFailure);
}

void ShowConnectionFailure(ConnectionFailure failure, const std::string&) {
  if (failure == ConnectionFailure::WriteFailed) DropQueuedInput();
  ShowMessage(nullptr, FailureText(failure), "Error", MB_OK);
}

HWND CreateMainWindow(App& app) {
  // The program speaks Chinese, and so do the layers below it where they say
  // something it shows (a profile's wrong lines): set once, as it starts.
  SetLanguage(Language::Chinese);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);  // the size of the record for this target, never a constant
  wc.lpfnWndProc = MainWindowProc;
  wc.hInstance = app.instance;
  wc.hIcon = LoadIconW(app.instance, MAKEINTRESOURCEW(IDI_APP));
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_SCROLLBAR + 1);
  wc.lpszMenuName = MAKEINTRESOURCEW(IDR_MAIN_MENU);
  wc.lpszClassName = kWindowClass;
  RegisterClassExW(&wc);  // a second registration in the same process fails harmlessly

  HWND window = CreateWindowExW(0, kWindowClass, Widen(kWindowTitle).c_str(),
                                WS_OVERLAPPED | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX, 240, 110, 600, 410,
                                nullptr, nullptr, app.instance, &app);
  if (!window) return nullptr;
  ExtendSystemMenu(window);
  app.accelerators = LoadAcceleratorsW(app.instance, MAKEINTRESOURCEW(IDR_ACCELERATORS));
  return window;
}

int RunMessageLoop(App& app) {
  // Waits for messages: an idle program uses no processor time.
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (app.window && app.accelerators && TranslateAcceleratorW(app.window, app.accelerators, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return static_cast<int>(msg.wParam);
}

}  // namespace qv
