// 诊断端口…: the doctor's findings for the interface chosen, in Chinese, and a
// test slip sent on it through the jobs layer, as qvset doctor --print-test sends it.
#include <windows.h>

#include <cctype>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "device/transport.hpp"
#include "doctor/doctor.hpp"
#include "doctor/slip_job.hpp"
#include "doctor/test_slip.hpp"
#include "i18n/i18n.hpp"
#include "win32ui/dialogs.hpp"
#include "win32ui/text.hpp"
#include "resource.h"

namespace qv {

namespace {

// The boxes of 打印测试页 say what they are about; the dialog's own title is 诊断端口.
constexpr const char* kSlipTitle = "打印测试页";

// The number of the first "COMn" (any case) in text with n of 10 or more, or -1.
long HighPortIn(const std::string& text) {
  for (std::size_t at = 0; at + 3 < text.size(); ++at) {
    if ((text[at] | 0x20) != 'c' || (text[at + 1] | 0x20) != 'o' || (text[at + 2] | 0x20) != 'm') continue;
    if (at > 0 && std::isalnum(static_cast<unsigned char>(text[at - 1]))) continue;
    std::size_t end = at + 3;
    while (end < text.size() && end - at < 10 && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
    const long n = DeviceNumber(std::string_view(text).substr(at, end - at), "com");
    if (n >= 10) return n;
  }
  return -1;
}

// The interface as the user knows it: the port settings' field, or USB.
std::string InterfaceName(Interface chosen, const PortSettings& settings) {
  if (chosen == Interface::Serial) return settings.serialName;
  if (chosen == Interface::Parallel) return settings.parallelName;
  return "USB";
}

struct Doctoring {
  App* app;
};

// The findings of the chosen interface in the dialog's box.
void ShowFindings(HWND dialog, const App& app) {
  const Interface chosen = ChosenInterface(dialog);
  const std::string name = InterfaceName(chosen, app.settings);
  SetFieldText(dialog, IDC_DOCTOR_PORT, chosen == Interface::Serial     ? "检查的是串口 " + name + "："
                                        : chosen == Interface::Parallel ? "检查的是并口 " + name + "："
                                                                        : std::string("检查的是 USB 打印机："));
  const doctor::Examination e = doctor::Examine(AddressFor(chosen, app.settings), doctor::SystemRoot());
  SetFieldText(dialog, IDC_DOCTOR_FINDINGS, DoctorText(e, name));
}

// 打印测试页: the slip on the chosen interface, the panels' own device let go
// for the time and taken again after; the outcome in a box.
void PrintTestSlip(HWND dialog, App& app) {
  const Interface chosen = ChosenInterface(dialog);
  const std::string name = InterfaceName(chosen, app.settings);
  std::string why;
  const std::optional<DeviceTarget> target = TargetFor(AddressFor(chosen, app.settings), app.settings, why);
  if (!target) {
    ShowMessage(dialog, "测试页没有发送：" + why, kSlipTitle, MB_OK | MB_ICONERROR);
    return;
  }
  doctor::SlipFacts facts{doctor::SlipNow(), doctor::SlipHostName(), name, {}};
  if (target->transport && target->transport->setsLine) facts.line = doctor::SlipLine(app.settings);
  const bool held = app.connection && app.connection->hasOutput();
  if (app.connection) app.connection->CloseAll();
  HCURSOR cursor = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  const jobs::DeviceResult r = doctor::SendTestSlip(*app.backend, *target, doctor::TestSlip(facts));
  SetCursor(cursor);
  if (held && app.connection->selected()) app.connection->SelectInterface(*app.connection->selected());
  if (r.ok) {
    ShowMessage(dialog, "测试页已发送到 " + name + "（" + std::to_string(r.bytes) + " 字节）。请看打印机是否打出了测试页。",
                kSlipTitle, MB_OK | MB_ICONINFORMATION);
  } else {
    ShowMessage(dialog, "测试页没有发送成功：" + jobs::FailureReason(r, 1), kSlipTitle, MB_OK | MB_ICONERROR);
  }
}

INT_PTR CALLBACK DoctorProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* d = DialogContext<Doctoring>(dialog, message, lParam);
  if (!d) return FALSE;
  if (message == WM_INITDIALOG) {
    const Interface current = d->app->connection ? d->app->connection->selected().value_or(Interface::Serial)
                                                 : Interface::Serial;
    CheckInterface(dialog, current);
    ShowFindings(dialog, *d->app);
    return TRUE;
  }
  if (message == WM_CLOSE) {
    EndDialog(dialog, IDCANCEL);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  const int id = LOWORD(wParam);
  if (id == IDC_SERIAL || id == IDC_PARALLEL || id == IDC_USB) {
    if (HIWORD(wParam) == BN_CLICKED) ShowFindings(dialog, *d->app);
    return TRUE;
  }
  if (id == IDC_DOCTOR_PRINT) {
    PrintTestSlip(dialog, *d->app);
    return TRUE;
  }
  if (id == IDCANCEL) {
    EndDialog(dialog, IDCANCEL);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

std::string DesktopFix(const doctor::Finding& f) {
  long n = HighPortIn(f.fix);
  if (n < 0) n = HighPortIn(f.evidence);
  if (n < 0) return f.fix;
  const std::string port = "COM" + std::to_string(n);
  return "在设备管理器中把 " + port + " 改为 COM1–COM9 中的一个（本程序的端口栏只收 COM1–COM9），或者用 qvset 以 \\\\.\\" +
         port + " 写它";
}

std::string DoctorText(const doctor::Examination& e, const std::string& name) {
  std::string text;
  bool inTheWay = false;
  for (const doctor::Finding& f : e.findings) {
    inTheWay = inTheWay || f.severity != doctor::Severity::Note;
    text += Fmt(_("%s (%s): %s"), {_(doctor::SeverityWord(f.severity)), _(doctor::CheckWord(f.check)), f.cause}) + "\r\n";
    if (!f.evidence.empty()) text += "    " + Fmt(_("evidence: %s"), {f.evidence}) + "\r\n";
    const std::string fix = DesktopFix(f);
    if (!fix.empty()) text += "    " + Fmt(_("fix: %s"), {fix}) + "\r\n";
  }
  if (!inTheWay) text += std::string(_("nothing stands in the way")) + "\r\n";
  if (DeviceNumber(name, "com") >= 10 && text.find("设备管理器") == std::string::npos) {
    text += "提示：本程序的端口栏只收 COM1–COM9\r\n    解决：" +
            DesktopFix({doctor::Severity::Note, doctor::Check::Name, {}, name, {}}) + "\r\n";
  }
  return text;
}

void RunDoctorDialog(App& app) {
  Doctoring doctoring{&app};
  RunDialog(app.instance, IDD_DOCTOR, app.window, DoctorProc, &doctoring);
}

}  // namespace qv
