// Win32 test harness.
#include "harness.hpp"

#include <cstdint>

#include "panels/model_panel.hpp"
#include "win32ui/text.hpp"

namespace qv::test {

namespace {
// The Catcher the hook records into: the one most recently constructed on this thread, or null
// once any Catcher has been destroyed.
thread_local Catcher* current = nullptr;

// "#32770" is the class of every standard dialog, message boxes included; a 16-character buffer
// holds it whole.
bool IsDialogClass(HWND window) {
  wchar_t name[16] = {};
  GetClassNameW(window, name, 16);
  return std::wstring(name) == L"#32770";
}
}  // namespace

std::string WindowText(HWND window) {
  // One extra character makes room for the terminator; the string is then cut to the count
  // GetWindowTextW actually copied.
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return Narrow(text);
}

Catcher::Catcher() {
  current = this;
  // A CBT hook on this thread only, so it sees the boxes and dialogs the code under test opens
  // while the test waits on it.
  hook_ = SetWindowsHookExW(WH_CBT, Hook, nullptr, GetCurrentThreadId());
}

Catcher::~Catcher() {
  UnhookWindowsHookEx(hook_);
  current = nullptr;
}

LRESULT CALLBACK Catcher::Hook(int code, WPARAM wParam, LPARAM lParam) {
  // HCBT_ACTIVATE comes once the box's controls exist, before its modal loop runs, so they can be
  // read here.
  if (code == HCBT_ACTIVATE && current) {
    HWND window = reinterpret_cast<HWND>(wParam);
    if (IsDialogClass(window)) {
      // A message box: its text is control 0xFFFF, and it has no fields (other
      // dialogs use 0xFFFF for their labels too).
      HWND text = GetDlgItem(window, 0xFFFF);
      const bool fields = FindWindowExW(window, nullptr, L"ComboBox", nullptr) || FindWindowExW(window, nullptr, L"Edit", nullptr);
      if (text && !fields) {
        // The buttons are judged by which ids exist: IDYES means "yesno", else IDCANCEL means
        // "okcancel", else "ok".
        std::string buttons = GetDlgItem(window, IDYES) ? "yesno" : GetDlgItem(window, IDCANCEL) ? "okcancel" : "ok";
        current->boxes.push_back({WindowText(text), WindowText(window), buttons, GetWindow(window, GW_OWNER)});
        int answer = IDOK;
        if (!current->answers.empty()) {
          answer = current->answers.front();
          current->answers.pop_front();
        }
        // Posted, not sent, so the box's own modal loop takes the answer and closes it.
        PostMessageW(window, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED), 0);
      } else if (current->onDialog) {
        current->dialogTitles.push_back(WindowText(window));
        current->onDialog(window);
      }
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

namespace {
// Counts each window of this process and descends into its children.
BOOL CALLBACK CountWindow(HWND window, LPARAM count) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid == GetCurrentProcessId()) {
    ++*reinterpret_cast<unsigned long*>(count);
    EnumChildWindows(window, CountWindow, count);
  }
  return TRUE;
}
}  // namespace

// The platform's own counts where it keeps them; Wine answers 0 there, so then
// the tables are probed: every live kernel handle answers GetHandleInformation,
// and a GDI handle's index alone (generation 0) names a live GDI object.
Counts ProcessCounts() {
  Counts c;
  c.gdi = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
  DWORD handles = 0;
  GetProcessHandleCount(GetCurrentProcess(), &handles);
  c.handles = handles;
  if (c.gdi == 0) {
    // Probes every index from 1 to 0xFFFF and counts those that name a GDI object.
    for (std::uintptr_t i = 1; i < 0x10000; ++i) c.gdi += GetObjectType(reinterpret_cast<HGDIOBJ>(i)) != 0;
  }
  if (c.handles == 0) {
    DWORD flags;
    // Kernel handle values are multiples of 4, so only those are probed.
    for (std::uintptr_t h = 4; h < 0x10000; h += 4) c.handles += GetHandleInformation(reinterpret_cast<HANDLE>(h), &flags) != 0;
  }
  EnumWindows(CountWindow, reinterpret_cast<LPARAM>(&c.user));
  return c;
}

void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

Panel::Panel(int templateId, DLGPROC proc, void* context) {
  // Created modeless with no owner, so the test keeps control and drives it by messages.
  window = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(templateId), nullptr, proc,
                              reinterpret_cast<LPARAM>(context));
  if (window) ShowWindow(window, SW_SHOWNOACTIVATE);
}

Panel::~Panel() {
  if (window && IsWindow(window)) DestroyWindow(window);
}

// BM_CLICK makes the button send its parent WM_COMMAND as a real click would, so the procedure
// runs before this returns.
void Panel::Click(int id) { SendMessageW(GetDlgItem(window, id), BM_CLICK, 0, 0); }

void Panel::Command(int id) {
  SendMessageW(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(window, id)));
}

void Panel::SetText(int id, const std::string& text) { SetDlgItemTextW(window, id, Widen(text).c_str()); }

std::string Panel::Text(int id) const { return WindowText(GetDlgItem(window, id)); }

bool Panel::Checked(int id) const { return IsDlgButtonChecked(window, id) == BST_CHECKED; }

ModelPanel::ModelPanel(const char* modelKey)
    : connection(backend, settings, [this](ConnectionFailure f, const std::string&) { failures.push_back(f); }),
      model(FindModel(modelKey)),
      context(new ModelPanelContext{model, &connection, &session}),
      panel(model ? model->dialog : 0, ModelPanelProc, context) {}

ModelPanel::~ModelPanel() {
  // The window goes before the context it was handed is freed; nulling it leaves Panel's
  // destructor nothing to do.
  if (panel.window && IsWindow(panel.window)) DestroyWindow(panel.window);
  panel.window = nullptr;
  delete static_cast<ModelPanelContext*>(context);
}

}  // namespace qv::test
