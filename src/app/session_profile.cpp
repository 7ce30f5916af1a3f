// The session as a profile: saved from the presses that reached a printer, and
// a profile applied in one step, checked whole first as qvset apply --check
// checks it, written press by press with the panels' bounds and messages.
#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>
#include <shlobj.h>

#include <cstdio>

#include "app/app.hpp"
#include "base/text.hpp"
#include "device/handle_win32.hpp"
#include "jobs/press_text.hpp"
#include "jobs/presses.hpp"
#include "win32ui/dialogs.hpp"
#include "win32ui/text.hpp"
#include "resource.h"

namespace qv {

namespace {

constexpr const char* kSaveTitle = "保存配置文件";
constexpr const char* kApplyTitle = "应用配置文件";
// A profile is saved as .profile; one sent under another name can still be opened.
constexpr const wchar_t kSaveFilter[] = L"配置文件 (*.profile)\0*.profile\0";
constexpr const wchar_t kOpenFilter[] = L"配置文件 (*.profile)\0*.profile\0所有文件 (*.*)\0*.*\0";

std::string Now() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute);
  return text;
}

// Where the dialogs open: the folder of the last profile saved or applied in this run, at
// first the user's Documents (not the working folder, which on Linux is the launcher's).
std::wstring& ProfileFolder() {
  static std::wstring folder = [] {
    wchar_t documents[MAX_PATH] = L"";
    return SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, documents))
               ? std::wstring(documents)
               : std::wstring();
  }();
  return folder;
}

// The file the standard dialog returns; empty when the user cancelled.
std::wstring AskFile(HWND owner, const char* title, bool save) {
  wchar_t path[MAX_PATH] = L"";
  std::wstring& folder = ProfileFolder();
  const std::wstring caption = Widen(title);
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  ofn.lpstrFilter = save ? kSaveFilter : kOpenFilter;
  ofn.lpstrFile = path;
  ofn.nMaxFile = MAX_PATH;
  ofn.lpstrTitle = caption.c_str();
  ofn.lpstrDefExt = L"profile";
  ofn.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
  ofn.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST |
              (save ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST);
  const BOOL chosen = save ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn);
  if (!chosen) return std::wstring();
  if (ofn.nFileOffset > 0) folder.assign(path, ofn.nFileOffset);
  return path;
}

// What the confirmation shows and what its 应用 button writes.
struct Applying {
  App* app;
  std::wstring path;
  const jobs::PressSource* presses;
  std::string models;  // "RX-42：2 项设置" a line
};

// Writes every press in order on the chosen interface, as its panel would, and
// stops at the first that fails; true when all went out.
bool WriteProfile(HWND dialog, Applying& a, Interface chosen) {
  App& app = *a.app;
  // The port is the job's alone: the panels' own device is let go, and taken again after.
  const bool held = app.connection->hasOutput();
  app.connection->CloseAll();
  PrinterConnection job(*app.backend, app.settings, ShowConnectionFailure);
  job.SelectInterface(chosen);
  HWND progress = GetDlgItem(dialog, IDC_APPLY_PROGRESS);
  const std::size_t count = a.presses->size();
  SendMessageW(progress, PBM_SETRANGE32, 0, static_cast<LPARAM>(count));
  const auto walk = a.presses->Walk();
  std::size_t index = 0;
  bool ok = true;
  for (const jobs::Press* press; ok && (press = walk()); ++index) {
    if (!job.SendAndReopen(press->writes)) {
      ShowMessage(dialog,
                  jobs::PressProgressText(jobs::Voice::Desktop, index, count, press->setting, job.lastPressSent(),
                                          jobs::PressBytes(*press)) +
                      "后面的设置都没有发送。",
                  kApplyTitle, MB_OK | MB_ICONERROR);
      ok = false;
      break;
    }
    // What reached the printer is the session's too, as the panels' presses are.
    app.session.Applied(*press->model, press->setting, press->writes, job.Address());
    SendMessageW(progress, PBM_SETPOS, static_cast<WPARAM>(index + 1), 0);
    UpdateWindow(progress);
  }
  job.CloseAll();
  if (ok && index != count) {
    // The file changed since it was checked: what is left is not the profile that was shown.
    ShowMessage(dialog, "配置文件在发送过程中被改动，已停止：只发送了 " + std::to_string(index) + " 项，共 " +
                            std::to_string(count) + " 项。",
                kApplyTitle, MB_OK | MB_ICONERROR);
    ok = false;
  }
  if (held && app.connection->selected()) app.connection->SelectInterface(*app.connection->selected());
  if (ok) {
    ShowMessage(dialog, "配置文件已全部发送：共 " + std::to_string(count) + " 项设置。", kApplyTitle, MB_OK);
  }
  return ok;
}

// What the interface will open, from the port settings as they are now: the
// technician sees COM1, 9600 (or the parallel field's name) before anything goes out.
std::string InterfaceUses(Interface chosen, const PortSettings& settings) {
  if (chosen == Interface::Parallel) return "将使用并口 " + settings.parallelName;
  if (chosen == Interface::Usb) return "将使用 USB 打印机（接了多台时为系统列出的最后一台）";
  return "将使用串口 " + settings.serialName + "：" + jobs::SerialLineText(jobs::Voice::Desktop, settings);
}

// A line of what the check found, as the box shows it. A setting the model
// lacks is named with where its settings are listed, not with the forty of them.
std::string Said(const jobs::Said& said, const std::string& shown) {
  const jobs::Problem& p = said.problem;
  if (!p.unknownTo) return p.message;
  const std::string name = Escaped(p.setting.substr(0, p.setting.find('=')));
  return shown + ":" + std::to_string(p.line) + ": 不认识的设置 " + name +
         (p.nearest.empty() ? "" : "（您是指 " + p.nearest + " 吗？）") + "；" + p.unknownTo->name +
         " 的设置见 qvset settings " + p.unknownTo->key;
}

INT_PTR CALLBACK ApplyProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* a = DialogContext<Applying>(dialog, message, lParam);
  if (!a) return FALSE;
  if (message == WM_INITDIALOG) {
    SetDlgItemTextW(dialog, IDC_APPLY_FILE, a->path.c_str());
    SetFieldText(dialog, IDC_APPLY_MODELS, a->models);
    const Interface current = a->app->connection->selected().value_or(Interface::Serial);
    CheckInterface(dialog, current);
    SetFieldText(dialog, IDC_APPLY_PORT, InterfaceUses(current, a->app->settings));
    return TRUE;
  }
  if (message == WM_CLOSE) {
    EndDialog(dialog, IDCANCEL);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  const int id = LOWORD(wParam);
  if (id == IDC_SERIAL || id == IDC_PARALLEL || id == IDC_USB) {
    SetFieldText(dialog, IDC_APPLY_PORT, InterfaceUses(ChosenInterface(dialog), a->app->settings));
    return TRUE;
  }
  if (id == IDCANCEL) {
    EndDialog(dialog, IDCANCEL);
    return TRUE;
  }
  if (id != IDOK) return FALSE;
  const Interface chosen = ChosenInterface(dialog);
  for (int control : {IDOK, IDCANCEL, IDC_SERIAL, IDC_PARALLEL, IDC_USB}) EnableWindow(GetDlgItem(dialog, control), FALSE);
  WriteProfile(dialog, *a, chosen);
  EndDialog(dialog, IDOK);
  return TRUE;
}

}  // namespace

Interface ChosenInterface(HWND dialog) {
  return IsChecked(dialog, IDC_PARALLEL) ? Interface::Parallel
         : IsChecked(dialog, IDC_USB)    ? Interface::Usb
                                         : Interface::Serial;
}

void CheckInterface(HWND dialog, Interface which) {
  CheckDlgButton(dialog, which == Interface::Serial ? IDC_SERIAL : which == Interface::Parallel ? IDC_PARALLEL : IDC_USB,
                 BST_CHECKED);
}

void SaveSessionProfile(App& app) {
  if (app.session.tooLong()) {
    // The program's session keeps Session's default most, 1,000,000 presses.
    ShowMessage(app.window, "本次设置的按键太多（超过 1,000,000 次），无法完整保存为配置文件。", kSaveTitle,
                MB_OK | MB_ICONERROR);
    return;
  }
  if (app.session.empty()) {
    ShowMessage(app.window, "本次还没有发送成功的设置，没有可保存的内容。", kSaveTitle, MB_OK | MB_ICONINFORMATION);
    return;
  }
  const std::wstring path = AskFile(app.window, kSaveTitle, true);
  if (path.empty()) return;
  const std::string text = app.session.Profile(Now(), "qvsetup " QV_VERSION);
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  const bool ok = file != INVALID_HANDLE_VALUE &&
                  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                  written == text.size();
  const DWORD error = GetLastError();
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  if (!ok) {
    ShowMessage(app.window, "配置文件没有保存成功：" + SystemText(error), kSaveTitle, MB_OK | MB_ICONERROR);
  }
}

void ApplyProfileFile(App& app) {
  const std::wstring path = AskFile(app.window, kApplyTitle, false);
  if (!path.empty()) ApplyProfile(app, path);
}

void ApplyProfile(App& app, const std::wstring& path) {
  // Checked whole, every wrong line named, as qvset apply --check finds them.
  jobs::Findings found;
  int status = 0;
  jobs::ModelCounts counts;
  jobs::MemorySource none("");  // the desktop has no standard input
  const std::unique_ptr<jobs::PressSource> presses =
      jobs::PressesForProfile(Narrow(path), none, found, status, &counts);
  if (!presses) {
    const std::string shown = Escaped(Narrow(path));
    std::string lines;
    for (const jobs::Said& said : found.said()) lines += Said(said, shown) + "\n";
    ShowMessage(app.window, "配置文件有错误，什么都没有发送：\n\n" + lines, kApplyTitle, MB_OK | MB_ICONERROR);
    return;
  }
  std::string models;
  for (const auto& [model, n] : counts) models += std::string(model->name) + "：" + std::to_string(n) + " 项设置\n";
  Applying applying{&app, path, presses.get(), models};
  RunDialog(app.instance, IDD_APPLY_PROFILE, app.window, ApplyProc, &applying);
}

}  // namespace qv
