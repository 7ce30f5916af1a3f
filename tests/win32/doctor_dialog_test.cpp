// 诊断端口…: the dialog the system menu opens, its findings, and its test slip.
#include <gtest/gtest.h>

#include "app/app.hpp"
#include "device/recording_backend.hpp"
#include "doctor/test_slip.hpp"
#include "harness.hpp"
#include "main_window.hpp"
#include "i18n/i18n.hpp"
#include "win32ui/text.hpp"
#include "resource.h"

namespace qv::test {
namespace {

// The text of control id in dialog d, as the tests compare it with the expected wording.
std::string Get(HWND d, int id) { return WindowText(GetDlgItem(d, id)); }

// Every value set here turns up in the expected texts below: com3 and lpt2 in the port lines, and
// the baud rate, data bits, parity and stop bits in the serial slip's line.
struct CheckingAPort : MainWindowTest {
  void SetUp() override {
    MainWindowTest::SetUp();  // in Chinese from here
    app.settings.serialName = "com3";
    app.settings.baudRate = 19200;
    app.settings.dataBits = 7;
    app.settings.parity = "e";
    app.settings.stopBits = 2;
    app.settings.parallelName = "lpt2";
  }
  // Opens the dialog by its system-menu item; act is given it once.
  Catcher& Open(Catcher& catcher, const std::function<void(HWND)>& act) {
    // done lives in the lambda, not in the fixture, so each Open call starts fresh. Without it,
    // act would run again each time the dialog is activated.
    catcher.onDialog = [act, done = false](HWND d) mutable {
      if (done) return;  // a message box closing activates it again
      done = true;
      act(d);
      // Posted rather than sent: the cancel is queued and reaches the dialog only after act has
      // returned.
      PostMessageW(d, WM_COMMAND, IDCANCEL, 0);
    };
    // This sends the command the system-menu item carries, the same as choosing the item.
    SendMessageW(app.window, WM_SYSCOMMAND, IDM_SYS_DOCTOR, 0);
    return catcher;
  }
};

TEST_F(CheckingAPort, TheSystemMenuItemBesideTheProfileItems) {
  HMENU menu = GetSystemMenu(app.window, FALSE);
  const int count = GetMenuItemCount(menu);
  int at = -1;
  for (int i = 0; i < count; ++i) {
    // If the ID appeared twice, the last position would win. The checks below expect it once.
    if (GetMenuItemID(menu, i) == IDM_SYS_DOCTOR) at = i;
  }
  // Above 1, so that at - 1 is a real position and the profile item can sit before it.
  ASSERT_GT(at, 1);
  EXPECT_EQ(GetMenuItemID(menu, at - 1), static_cast<UINT>(IDM_SYS_APPLY_PROFILE));
  // Only the separator bit is compared, so other state flags on that item do not matter.
  EXPECT_EQ(GetMenuState(menu, at + 1, MF_BYPOSITION) & MF_SEPARATOR, static_cast<UINT>(MF_SEPARATOR));
  wchar_t text[64] = {};
  GetMenuStringW(menu, at, text, 64, MF_BYPOSITION);
  EXPECT_EQ(Narrow(text), "诊断端口…");
}

TEST_F(CheckingAPort, ShowsTheDoctorsFindingsForEachInterface) {
  std::vector<std::string> shown;
  std::vector<std::string> findings;
  Catcher catcher;
  Open(catcher, [&](HWND d) {
    // Taken before any click: the dialog opens on the serial interface.
    shown.push_back(Get(d, IDC_DOCTOR_PORT));
    findings.push_back(Get(d, IDC_DOCTOR_FINDINGS));
    for (int id : {IDC_PARALLEL, IDC_USB, IDC_SERIAL}) {
      SendMessageW(GetDlgItem(d, id), BM_CLICK, 0, 0);
      // Each entry joins the button's label to the port line it brings up, for example "并口|检查的是并口
      // lpt2：".
      shown.push_back(Get(d, id) + "|" + Get(d, IDC_DOCTOR_PORT));
      findings.push_back(Get(d, IDC_DOCTOR_FINDINGS));
    }
    shown.push_back(Get(d, IDC_DOCTOR_PRINT) + "|" + Get(d, IDCANCEL));
  });
  ASSERT_FALSE(catcher.dialogTitles.empty());  // a click activates it again, and it is counted again
  EXPECT_EQ(catcher.dialogTitles.front(), "诊断端口");
  EXPECT_EQ(shown, (std::vector<std::string>{"检查的是串口 com3：", "并口|检查的是并口 lpt2：", "USB口|检查的是 USB 打印机：",
                                             "串口|检查的是串口 com3：", "打印测试页|关闭"}));
  // Whatever the doctor finds on this system, as the dialog words it.
  const char* const addresses[] = {"serial:com3", "parallel:lpt2", "usb", "serial:com3"};
  const char* const names[] = {"com3", "lpt2", "USB", "com3"};
  ASSERT_EQ(findings.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    // The expected text comes from the same doctor run on this machine. The test therefore holds
    // whatever ports it has. The name is the one the dialog shows: USB in capitals, ports as the
    // settings spell them.
    const std::string want = DoctorText(doctor::Examine(addresses[i], doctor::SystemRoot()), names[i]);
    EXPECT_FALSE(want.empty());
    EXPECT_EQ(findings[i], want) << addresses[i];
  }
  EXPECT_TRUE(catcher.boxes.empty());
  EXPECT_TRUE(backend->events.empty());  // looking writes nothing
}

TEST(DoctorText, InChineseAndAPortAboveNineToRenumber) {
  SetLanguage(Language::Chinese);
  doctor::Examination e;
  e.findings = {{doctor::Severity::Problem, doctor::Check::Name, "COM12 不是本程序的端口栏能填的名字", "COM12",
                 "qvset send -d \\\\.\\COM12 ..."},
                {doctor::Severity::Warning, doctor::Check::Line, "硬件流控已打开", "DCB: fOutxCtsFlow", ""},
                {doctor::Severity::Note, doctor::Check::Holders, "COM3 被占用", "COM3", "关掉占用 COM3 的程序"}};
  // Each finding gives a line of severity, check and cause, then indented evidence and fix lines.
  // An empty fix drops its line. The qvset fix for COM12 is reworded into a Device Manager step
  // with qvset as the alternative.
  EXPECT_EQ(DoctorText(e, "com3"),
            "问题（名称）：COM12 不是本程序的端口栏能填的名字\r\n"
            "    依据：COM12\r\n"
            "    解决：在设备管理器中把 COM12 改为 COM1–COM9 中的一个（本程序的端口栏只收 COM1–COM9），或者用 qvset 以 "
            "\\\\.\\COM12 写它\r\n"
            "警告（线路）：硬件流控已打开\r\n"
            "    依据：DCB: fOutxCtsFlow\r\n"
            "提示（占用）：COM3 被占用\r\n"
            "    依据：COM3\r\n"
            "    解决：关掉占用 COM3 的程序\r\n");
  // Nothing in the way; a port field naming COM10 gets the same fix, once.
  EXPECT_EQ(DoctorText({}, "COM10"),
            "没有发现障碍\r\n"
            "提示：本程序的端口栏只收 COM1–COM9\r\n"
            "    解决：在设备管理器中把 COM10 改为 COM1–COM9 中的一个（本程序的端口栏只收 COM1–COM9），或者用 qvset 以 "
            "\\\\.\\COM10 写它\r\n");
  // Fixes that name no bare port above nine pass through unchanged: COM9, a name with a prefix,
  // lowercase com1, and the empty fix.
  for (const char* fix : {"COM9", "xCOM12", "com1", ""}) {
    EXPECT_EQ(DesktopFix({doctor::Severity::Note, doctor::Check::Name, "", "", fix}), fix);
  }
}

// The slip on the interface chosen, through the recording back end: its very bytes, then a box.
TEST_F(CheckingAPort, PrintsTheTestSlipAndSaysHowItWent) {
  struct Case {
    int interfaceId;
    bool failWrite;
    std::string name, line, box;
  };
  const std::string host = doctor::SlipHostName();
  const Case cases[] = {
      // First: the back end counts its writes from its start.
      {IDC_PARALLEL, true, "lpt2", "", "测试页没有发送成功："},
      {IDC_SERIAL, false, "com3", "19200 baud, 7 data bits, parity e, 2 stop bits, flow control as the port had it",
       "测试页已发送到 com3（%N 字节）。请看打印机是否打出了测试页。"},
      {IDC_PARALLEL, false, "lpt2", "", "测试页已发送到 lpt2（%N 字节）。请看打印机是否打出了测试页。"},
  };
  for (const Case& c : cases) {
    backend->Clear();
    // 0 makes the first write fail; -1 lets every write through.
    backend->failWriteAt = c.failWrite ? 0 : -1;
    Catcher catcher;
    Open(catcher, [&](HWND d) {
      SendMessageW(GetDlgItem(d, c.interfaceId), BM_CLICK, 0, 0);
      SendMessageW(GetDlgItem(d, IDC_DOCTOR_PRINT), BM_CLICK, 0, 0);
    });
    std::string slip;
    if (!c.failWrite) {
      const ByteStrings writes = backend->Writes();
      ASSERT_EQ(writes.size(), 1u) << c.name;
      slip.assign(writes[0].begin(), writes[0].end());
      // The bytes exactly, the clock read back from them.
      ASSERT_NE(slip.find("date:   "), std::string::npos) << slip;
      // 8 is the length of "date:   ": four letters, a colon and three spaces.
      const std::size_t date = slip.find("date:   ") + 8;
      // The time is read back from the bytes and fed to TestSlip, so the rebuilt slip can match
      // byte for byte.
      const std::string when = slip.substr(date, slip.find('\n', date) - date);
      EXPECT_EQ(slip, doctor::TestSlip({when, host, c.name, c.line})) << c.name;
    }
    ASSERT_EQ(catcher.boxes.size(), 1u) << c.name;
    EXPECT_EQ(catcher.boxes[0].title, "打印测试页");
    std::string want = c.box;
    // %N becomes the slip's byte count, so a 300-byte slip reads "（300 字节）". The failing case has
    // no %N and an empty slip.
    if (want.find("%N") != std::string::npos) want.replace(want.find("%N"), 2, std::to_string(slip.size()));
    if (c.failWrite) {
      // rfind at 0 tests for a prefix. The back end's error text follows the fixed wording.
      EXPECT_EQ(catcher.boxes[0].text.rfind(want, 0), 0u) << catcher.boxes[0].text;
      EXPECT_NE(catcher.boxes[0].text.find("injected write failure"), std::string::npos) << catcher.boxes[0].text;
    } else {
      EXPECT_EQ(catcher.boxes[0].text, want);
    }
    EXPECT_EQ(backend->openDevices(), 0) << c.name;  // the job's device let go again
  }
}

}  // namespace
}  // namespace qv::test
