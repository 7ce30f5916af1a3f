// The main window, its dispatch, the panel frame and the port settings dialog.
#include <gtest/gtest.h>

#include <iterator>

#include "app/app.hpp"
#include "device/recording_backend.hpp"
#include "harness.hpp"
#include "main_window.hpp"
#include "panels/model_panel.hpp"
#include "win32ui/text.hpp"
#include "resource.h"

namespace qv::test {
namespace {

struct MainWindow : MainWindowTest {
  void SetUp() override {
    MainWindowTest::SetUp();
    ShowWindow(app.window, SW_SHOWNOACTIVATE);  // a hidden window has no update region to check
  }
};

TEST_F(MainWindow, ClassTitleStyleGeometryMenu) {
  wchar_t cls[32] = {};
  GetClassNameW(app.window, cls, 32);
  EXPECT_EQ(std::wstring(cls), L"doverarez");
  EXPECT_EQ(WindowText(app.window), "专用设置程序  -V1.1");
  const LONG style = GetWindowLongW(app.window, GWL_STYLE);
  EXPECT_EQ(style & (WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX),
            WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX);
  RECT r;
  GetWindowRect(app.window, &r);
  EXPECT_EQ((std::vector<LONG>{r.left, r.top, r.right - r.left, r.bottom - r.top}),
            (std::vector<LONG>{240, 110, 600, 410}));
  HMENU menu = GetMenu(app.window);
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(GetMenuItemCount(menu), 3);
  const std::pair<UINT, const char*> items[] = {{IDM_PORTS, "端口选择"}, {IDM_RX42, "打印机设置"}, {IDM_ABOUT, "关于..."}};
  for (int i = 0; i < 3; ++i) {
    wchar_t text[64] = {};
    GetMenuStringW(menu, i, text, 64, MF_BYPOSITION);
    EXPECT_EQ(GetMenuItemID(menu, i), items[i].first);
    EXPECT_EQ(Narrow(text), items[i].second);
    EXPECT_EQ(GetSubMenu(menu, i), nullptr);
  }
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  ASSERT_TRUE(GetClassInfoExW(app.instance, L"doverarez", &wc));
  EXPECT_EQ(wc.style, 0u);
  EXPECT_EQ(wc.hbrBackground, reinterpret_cast<HBRUSH>(COLOR_SCROLLBAR + 1));
  EXPECT_NE(wc.hIcon, nullptr);
}

TEST_F(MainWindow, AcceleratorTable) {
  ACCEL accel[4];
  ASSERT_EQ(CopyAcceleratorTableW(app.accelerators, accel, 4), 1);
  EXPECT_EQ(accel[0].key, 0x41);
  EXPECT_EQ(accel[0].cmd, IDM_KEY_A);
  EXPECT_EQ(accel[0].fVirt & (FVIRTKEY | FNOINVERT | FSHIFT | FCONTROL | FALT), FVIRTKEY | FNOINVERT);
}

TEST_F(MainWindow, DispatchOpensEachDialog) {
  Catcher catcher;
  // The three RX77 dialogs share a title: the number of controls tells which template opened.
  std::vector<int> controls;
  // Close each dialog as it appears: id 1 is OK or Close in every one of them.
  catcher.onDialog = [&controls](HWND dialog) {
    int n = 0;
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) ++n;
    controls.push_back(n);
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(1, BN_CLICKED), 0);
  };
  // Typed out from the documents on purpose, never read from the model registry: this
  // table is what the registry is checked against (a new model adds its line here).
  const struct {
    int id;
    const char* title;
    int controls;
  } commands[] = {
      {IDM_PORTS, "端口选择", 20},       {IDM_ABOUT, "关于设置程序 ", 5},        {IDM_RX42, "RX-42设置", 22},
      {IDM_RX41, "RX-41设置", 20},       {IDM_RX61, "RX61/61C设置", 17},         {IDM_RX23, "RX-23/RX24设置", 16},
      {IDM_RX77, "RX77设置程序 ", 78},   {IDM_RX77_TWO_PAGE, "RX77设置程序 ", 23}, {IDM_RX77_ONE_PAGE, "RX77设置程序 ", 16},
  };
  for (const auto& c : commands) {
    catcher.dialogTitles.clear();
    controls.clear();
    SendMessageW(app.window, WM_COMMAND, MAKEWPARAM(c.id, 0), 0);
    EXPECT_EQ(catcher.dialogTitles, std::vector<std::string>{c.title}) << "command " << c.id;
    EXPECT_EQ(controls, std::vector<int>{c.controls}) << "command " << c.id;
    // The main window is enabled again and repainted once the dialog has closed.
    EXPECT_TRUE(IsWindowEnabled(app.window));
    RECT dirty;
    EXPECT_TRUE(GetUpdateRect(app.window, &dirty, FALSE)) << "command " << c.id;
    ValidateRect(app.window, nullptr);
  }
  // Unknown ids and the accelerator's command only repaint.
  for (int id : {IDM_KEY_A, 40001, 12345}) {
    catcher.dialogTitles.clear();
    SendMessageW(app.window, WM_COMMAND, MAKEWPARAM(id, 1), 0);
    EXPECT_TRUE(catcher.dialogTitles.empty());
    EXPECT_TRUE(catcher.boxes.empty());
    RECT dirty;
    EXPECT_TRUE(GetUpdateRect(app.window, &dirty, FALSE));
    ValidateRect(app.window, nullptr);
  }
  EXPECT_TRUE(backend->events.empty());  // no dialog opened a device by opening
}

// The panels the menu bar does not carry are items of the system menu, after a
// separator, in registry order; each runs exactly what its command id runs.
TEST_F(MainWindow, SystemMenuOpensThePanelsTheMenuBarLacks) {
  // Typed out from the documents on purpose, as the dispatch table above.
  const struct {
    UINT item;
    const char* caption;
    const char* title;
    int controls;
  } items[] = {
      {IDM_SYS_RX41, "RX-41设置", "RX-41设置", 20},
      {IDM_SYS_RX61, "RX61/61C设置", "RX61/61C设置", 17},
      {IDM_SYS_RX23, "RX-23/RX24设置", "RX-23/RX24设置", 16},
      {IDM_SYS_RX77, "RX77设置程序", "RX77设置程序 ", 78},
      {IDM_SYS_RX77_TWO_PAGE, "RX77设置程序 - 两页对齐向导", "RX77设置程序 ", 23},
      {IDM_SYS_RX77_ONE_PAGE, "RX77设置程序 - 一页对齐向导", "RX77设置程序 ", 16},
  };
  const int n = static_cast<int>(std::size(items));
  HMENU menu = GetSystemMenu(app.window, FALSE);
  ASSERT_NE(menu, nullptr);
  const int count = GetMenuItemCount(menu);
  ASSERT_GT(count, n + 1);
  EXPECT_EQ(GetMenuState(menu, count - n - 1, MF_BYPOSITION) & MF_SEPARATOR, static_cast<UINT>(MF_SEPARATOR));
  for (int i = 0; i < n; ++i) {
    wchar_t text[64] = {};
    GetMenuStringW(menu, count - n + i, text, 64, MF_BYPOSITION);
    EXPECT_EQ(GetMenuItemID(menu, count - n + i), items[i].item);
    EXPECT_EQ(items[i].item % 16, 0u);
    EXPECT_LT(items[i].item, 0xF000u);
    EXPECT_EQ(Narrow(text), items[i].caption);
  }
  // The menu bar keeps its own item and is not repeated in the system menu.
  EXPECT_EQ(GetMenuItemCount(GetMenu(app.window)), 3);
  EXPECT_EQ(GetMenuState(menu, IDM_RX42, MF_BYCOMMAND), static_cast<UINT>(-1));

  Catcher catcher;
  std::vector<int> controls;
  std::vector<HWND> owners;
  catcher.onDialog = [&](HWND dialog) {
    int c = 0;
    for (HWND w = GetWindow(dialog, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) ++c;
    controls.push_back(c);
    owners.push_back(GetWindow(dialog, GW_OWNER));
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(1, BN_CLICKED), 0);
  };
  for (const auto& item : items) {
    catcher.dialogTitles.clear();
    controls.clear();
    owners.clear();
    ValidateRect(app.window, nullptr);
    // The system sets flags in the low four bits (keyboard: 2); they are masked off.
    SendMessageW(app.window, WM_SYSCOMMAND, item.item | 2, 0);
    EXPECT_EQ(catcher.dialogTitles, std::vector<std::string>{item.title}) << item.caption;
    EXPECT_EQ(controls, std::vector<int>{item.controls}) << item.caption;
    EXPECT_EQ(owners, std::vector<HWND>{app.window}) << item.caption;
    EXPECT_TRUE(IsWindowEnabled(app.window));
    RECT dirty;
    EXPECT_TRUE(GetUpdateRect(app.window, &dirty, FALSE)) << item.caption;
  }
  // An id between ours, and the system's own commands, open nothing of ours.
  catcher.dialogTitles.clear();
  SendMessageW(app.window, WM_SYSCOMMAND, IDM_SYS_RX41 + 0x100, 0);
  EXPECT_TRUE(catcher.dialogTitles.empty());
  EXPECT_TRUE(IsWindow(app.window));
  EXPECT_TRUE(backend->events.empty());
}

TEST_F(MainWindow, ExitConfirmation) {
  Catcher catcher;
  catcher.answers = {IDNO};
  SendMessageW(app.window, WM_COMMAND, IDM_EXIT_CONFIRM, 0);
  ASSERT_EQ(catcher.boxes.size(), 1u);
  EXPECT_EQ(catcher.boxes[0].text, "您确定退出本程序?");
  EXPECT_EQ(catcher.boxes[0].title, "退出");
  EXPECT_EQ(catcher.boxes[0].buttons, "yesno");
  EXPECT_EQ(catcher.boxes[0].owner, app.window);
  MSG msg;
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE));

  catcher.answers = {IDYES};
  PostMessageW(app.window, WM_COMMAND, IDM_EXIT_CONFIRM, 0);
  EXPECT_EQ(RunMessageLoop(app), 0);
  EXPECT_TRUE(IsWindow(app.window));  // the loop ends without destroying the window first
}

TEST_F(MainWindow, EscapeAndCloseBoxEndWithZero) {
  PostMessageW(app.window, WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_EQ(RunMessageLoop(app), 0);
  EXPECT_FALSE(IsWindow(app.window));

  ASSERT_NE(CreateMainWindow(app), nullptr);
  PostMessageW(app.window, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_EQ(RunMessageLoop(app), 0);
  EXPECT_FALSE(IsWindow(app.window));
}

TEST_F(MainWindow, ClicksRepaint) {
  for (UINT message : {WM_LBUTTONDOWN, WM_RBUTTONDOWN}) {
    ValidateRect(app.window, nullptr);
    SendMessageW(app.window, message, 0, MAKELPARAM(10, 10));
    RECT dirty;
    EXPECT_TRUE(GetUpdateRect(app.window, &dirty, FALSE));
  }
}

// The frame: questions, check order, Cancel still switches, Close.
TEST(PanelFrame, InterfaceSelector) {
  ModelPanel p("rx42");
  ASSERT_NE(p.panel.window, nullptr);
  EXPECT_TRUE(p.backend.events.empty());  // opening checks and opens nothing
  for (int id : {IDC_SERIAL, IDC_PARALLEL, IDC_USB}) EXPECT_FALSE(p.panel.Checked(id));

  struct Case { int id; const char* question; DeviceEvent::Kind opened; };
  const Case cases[] = {
      {IDC_SERIAL, "您的打印机接口是串口？", DeviceEvent::OpenSerial},
      {IDC_USB, "您的打印机接口是USB口？", DeviceEvent::OpenUsb},
      {IDC_PARALLEL, "您的打印机接口是并口？", DeviceEvent::OpenParallel},
      {IDC_PARALLEL, "您的打印机接口是并口？", DeviceEvent::OpenParallel},
  };
  Catcher catcher;
  for (const Case& c : cases) {
    catcher.boxes.clear();
    catcher.answers = {IDCANCEL};  // the answer is not consulted
    p.panel.Click(c.id);
    ASSERT_EQ(catcher.boxes.size(), 1u);
    EXPECT_EQ(catcher.boxes[0].text, c.question);
    EXPECT_EQ(catcher.boxes[0].title, "接口提示");
    EXPECT_EQ(catcher.boxes[0].buttons, "okcancel");
    EXPECT_EQ(catcher.boxes[0].owner, p.panel.window);
    for (int id : {IDC_SERIAL, IDC_PARALLEL, IDC_USB}) EXPECT_EQ(p.panel.Checked(id), id == c.id);
    EXPECT_EQ(p.backend.events.back().kind, c.opened);
    EXPECT_EQ(p.backend.openDevices(), 1);
  }
  p.panel.Command(2);  // Esc
  EXPECT_TRUE(IsWindow(p.panel.window));
  EXPECT_EQ(p.backend.openDevices(), 1);
}

TEST(PanelFrame, FailedOpenShowsErrorEachTime) {
  ModelPanel p("rx42");
  p.backend.failSerial = true;
  Catcher catcher;
  p.panel.Click(IDC_SERIAL);
  p.panel.Click(IDC_SERIAL);
  // Two questions, two failures; the radio button stays checked.
  ASSERT_EQ(p.failures.size(), 2u);
  EXPECT_TRUE(p.panel.Checked(IDC_SERIAL));
}

// Port settings: OK, Cancel, "默认", device names of up to 63 characters.
struct PortDialog : ::testing::Test {
  PortSettings settings;
  HWND owner = nullptr;
  Catcher catcher;
  std::function<void(HWND)> act;
  void Run() {
    catcher.onDialog = [this](HWND d) { act(d); };
    RunPortSettingsDialog(GetModuleHandleW(nullptr), nullptr, settings);
  }
};

void Set(HWND d, int id, const std::string& text) { SetDlgItemTextW(d, id, Widen(text).c_str()); }
std::string Get(HWND d, int id) { return WindowText(GetDlgItem(d, id)); }

TEST_F(PortDialog, ShowsAndStoresTheSettings) {
  const std::string longName = "\\\\.\\" + std::string(59, 'x');  // the 63 characters that are kept
  std::vector<std::string> shown;
  act = [&](HWND d) {
    for (int id : {IDC_PORT_PARALLEL_NAME, IDC_PORT_SERIAL_NAME, IDC_PORT_BAUD, IDC_PORT_PARITY, IDC_PORT_DATA_BITS,
                   IDC_PORT_STOP_BITS}) {
      shown.push_back(Get(d, id));
    }
    Set(d, IDC_PORT_PARALLEL_NAME, longName);
    Set(d, IDC_PORT_SERIAL_NAME, "COM10");
    Set(d, IDC_PORT_BAUD, "19200");
    Set(d, IDC_PORT_PARITY, "ev");
    Set(d, IDC_PORT_DATA_BITS, "200");
    Set(d, IDC_PORT_STOP_BITS, "two");
    PostMessageW(d, WM_COMMAND, IDOK, 0);
  };
  Run();
  EXPECT_EQ(shown, (std::vector<std::string>{"lpt1", "com1", "9600", "n", "8", "1"}));
  EXPECT_EQ(settings.parallelName, longName);
  EXPECT_EQ(settings.serialName, "COM10");  // kept whole: COM10 is not COM1
  EXPECT_EQ(settings.baudRate, 19200u);
  EXPECT_EQ(settings.parity, "e");
  EXPECT_EQ(settings.dataBits, static_cast<std::int8_t>(200));
  EXPECT_EQ(settings.stopBits, 0u);  // not a number

  act = [&](HWND d) {
    EXPECT_EQ(Get(d, IDC_PORT_DATA_BITS), "4294967240");  // the signed byte, widened and shown unsigned
    PostMessageW(d, WM_COMMAND, IDCANCEL, 0);
  };
  Run();
}

// A name longer than is kept would be cut and open another device or file: OK
// refuses it with a reminder and the dialog stays, its fields as typed.
TEST_F(PortDialog, RefusesANameLongerThanKept) {
  const std::string tooLong(64, 'x');
  for (int id : {IDC_PORT_PARALLEL_NAME, IDC_PORT_SERIAL_NAME}) {
    catcher.boxes.clear();
    std::string after;
    act = [&](HWND d) {
      Set(d, id, tooLong);
      PostMessageW(d, WM_COMMAND, IDOK, 0);
      PostMessageW(d, WM_COMMAND, IDC_PORT_CANCEL, 0);
    };
    Run();
    ASSERT_EQ(catcher.boxes.size(), 1u);
    EXPECT_EQ(catcher.boxes[0].text, "设备名称过长,最多63个字符");
    EXPECT_EQ(catcher.boxes[0].title, "提醒");
    EXPECT_EQ(catcher.boxes[0].buttons, "ok");
    EXPECT_EQ(settings.parallelName, "lpt1");
    EXPECT_EQ(settings.serialName, "com1");
  }
}

TEST_F(PortDialog, DefaultsThenCancelChangesNothing) {
  settings.serialName = "COM3";
  settings.baudRate = 4800;
  std::vector<std::string> shown;
  act = [&](HWND d) {
    SendMessageW(d, WM_COMMAND, IDC_PORT_DEFAULTS, 0);
    for (int id : {IDC_PORT_PARALLEL_NAME, IDC_PORT_SERIAL_NAME, IDC_PORT_BAUD, IDC_PORT_PARITY, IDC_PORT_DATA_BITS,
                   IDC_PORT_STOP_BITS}) {
      shown.push_back(Get(d, id));
    }
    SendMessageW(d, WM_COMMAND, IDCANCEL, 0);  // Esc sends the same id
  };
  Run();
  EXPECT_EQ(shown, (std::vector<std::string>{"lpt1", "com1", "9600", "n", "8", "1"}));
  EXPECT_EQ(settings.serialName, "COM3");
  EXPECT_EQ(settings.baudRate, 4800u);

  act = [&](HWND d) {
    SendMessageW(d, WM_COMMAND, IDC_PORT_DEFAULTS, 0);
    SendMessageW(d, WM_COMMAND, IDOK, 0);
  };
  Run();
  EXPECT_EQ(settings.serialName, "com1");
  EXPECT_EQ(settings.baudRate, 9600u);
}

// "高级": the platform's serial dialog starts from the fields; what is confirmed
// there comes back into the fields, a cancel changes nothing.
HWND ChildComboShowing(HWND dialog, const wchar_t* text) {
  for (HWND c = FindWindowExW(dialog, nullptr, L"ComboBox", nullptr); c; c = FindWindowExW(dialog, c, L"ComboBox", nullptr)) {
    wchar_t got[32] = {};
    GetWindowTextW(c, got, 32);
    if (std::wstring(got) == text) return c;
  }
  return nullptr;
}

TEST_F(PortDialog, AdvancedStartsFromTheFieldsAndWritesBack) {
  struct Case { int answer; std::uint32_t baud; };
  for (const Case c : {Case{IDOK, 38400}, Case{IDCANCEL, 19200}}) {
    settings = PortSettings{};
    bool showedFields = false;
    HWND ports = nullptr;
    act = [&](HWND d) {
      if (WindowText(d) == "端口选择") {
        if (ports) return;  // activated again when the platform dialog closes
        ports = d;
        Set(d, IDC_PORT_BAUD, "19200");
        Set(d, IDC_PORT_DATA_BITS, "7");
        PostMessageW(d, WM_COMMAND, IDC_PORT_ADVANCED, 0);
        return;
      }
      // The platform dialog shows what the fields hold; the user picks 38400 there.
      HWND baud = ChildComboShowing(d, L"19200");
      showedFields = baud && ChildComboShowing(d, L"7");
      if (baud) {
        LRESULT i = SendMessageW(baud, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(L"38400"));
        SendMessageW(baud, CB_SETCURSEL, i, 0);
        SendMessageW(d, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(baud), CBN_SELCHANGE), reinterpret_cast<LPARAM>(baud));
      }
      PostMessageW(d, WM_COMMAND, c.answer, 0);
      // Reaches the port dialog once the platform dialog has closed: OK stores the fields.
      PostMessageW(ports, WM_COMMAND, IDOK, 0);
    };
    Run();
    EXPECT_TRUE(showedFields) << "the platform dialog did not start from the fields";
    EXPECT_EQ(settings.baudRate, c.baud);
    EXPECT_EQ(settings.dataBits, 7);
    EXPECT_EQ(settings.serialName, "com1");
  }
}

// Applying a profile: the confirmation says what the chosen interface will open,
// and a setting the model lacks is named with where its settings are listed.
struct ApplyingAProfile : MainWindow {
  std::wstring path;
  void Write(const std::string& text) {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    path = std::wstring(folder) + L"qv-apply-" + std::to_wstring(GetCurrentProcessId()) + L".profile";
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(f);
  }
  void TearDown() override {
    if (!path.empty()) DeleteFileW(path.c_str());
    MainWindow::TearDown();
  }
};

TEST_F(ApplyingAProfile, TheConfirmationSaysWhatEachInterfaceWillOpen) {
  Write("model rx42\ncutter=off\n");
  app.settings.serialName = "com3";
  app.settings.baudRate = 19200;
  app.settings.dataBits = 7;
  app.settings.parity = "e";
  app.settings.stopBits = 2;
  app.settings.parallelName = "socket://192.168.1.50";
  std::vector<std::string> shown;
  Catcher catcher;
  // A click activates the dialog again: it is looked at once.
  catcher.onDialog = [&shown](HWND d) {
    if (!shown.empty()) return;
    shown.push_back(Get(d, IDC_APPLY_PORT));
    for (int id : {IDC_PARALLEL, IDC_USB, IDC_SERIAL}) {
      SendMessageW(GetDlgItem(d, id), BM_CLICK, 0, 0);
      shown.push_back(Get(d, id) + "|" + Get(d, IDC_APPLY_PORT));
    }
    PostMessageW(d, WM_COMMAND, IDCANCEL, 0);
  };
  ApplyProfile(app, path);
  ASSERT_FALSE(catcher.dialogTitles.empty());
  EXPECT_EQ(catcher.dialogTitles.front(), "应用配置文件");
  EXPECT_EQ(shown, (std::vector<std::string>{
                       "将使用串口 com3：19200 波特，7 位数据，偶校验，2 位停止位",
                       "并口|将使用并口 socket://192.168.1.50",
                       "USB口|将使用 USB 打印机（接了多台时为系统列出的最后一台）",
                       "串口|将使用串口 com3：19200 波特，7 位数据，偶校验，2 位停止位",
                   }));
  EXPECT_TRUE(catcher.boxes.empty());
  EXPECT_TRUE(backend->events.empty());  // cancelled: nothing opened
}

TEST_F(ApplyingAProfile, AnUnknownSettingIsNamedWithWhereTheModelsSettingsAre) {
  Write("model rx77\nfoo=1\nmodel rx42\ncuter=on\ncutter=maybe\nbogus\n");
  Catcher catcher;
  catcher.onDialog = [](HWND d) { PostMessageW(d, WM_COMMAND, IDCANCEL, 0); };
  ApplyProfile(app, path);
  EXPECT_TRUE(catcher.dialogTitles.empty());  // nothing to confirm
  ASSERT_EQ(catcher.boxes.size(), 1u);
  EXPECT_EQ(catcher.boxes[0].title, "应用配置文件");
  const std::string file = Narrow(path);
  EXPECT_EQ(catcher.boxes[0].text, "配置文件有错误，什么都没有发送：\n\n" +
                                       file + ":2: 不认识的设置 foo；RX77 的设置见 qvset settings rx77\n" +
                                       file + ":4: 不认识的设置 cuter（您是指 cutter 吗？）；RX-42 的设置见 qvset settings rx42\n" +
                                       file + ":5: cutter=maybe: 应为以下之一：cutter=on, cutter=off\n" +
                                       file + ":6: 不认识的设置 bogus；RX-42 的设置见 qvset settings rx42\n");
  EXPECT_TRUE(backend->events.empty());
}

TEST(AboutDialog, EscLeavesItOpenOkCloses) {
  Catcher catcher;
  int escapes = 0;
  catcher.onDialog = [&](HWND d) {
    SendMessageW(d, WM_COMMAND, IDCANCEL, 0);
    escapes += IsWindow(d) && IsWindowVisible(d);
    PostMessageW(d, WM_COMMAND, IDOK, 0);
  };
  RunAboutDialog(GetModuleHandleW(nullptr), nullptr);
  EXPECT_EQ(escapes, 1);
  EXPECT_EQ(catcher.dialogTitles, std::vector<std::string>{"关于设置程序 "});
}

}  // namespace
}  // namespace qv::test
