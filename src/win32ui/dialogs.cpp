// Dialog services over the W calls.
#include "win32ui/dialogs.hpp"

#include "win32ui/text.hpp"

namespace qv {

int ShowMessage(HWND owner, std::string_view text, std::string_view title, UINT type) {
  return MessageBoxW(owner, Widen(text).c_str(), Widen(title).c_str(), type);
}

// A missing control gives an empty string. The buffer holds length + 1 units because
// GetWindowTextW stores at most size - 1 characters plus a NUL; e.g. maxChars 5 on a 12-character
// field gives a 6-unit buffer and 5 characters. Resizing to got drops the NUL and any unfilled
// tail, and a failed read yields an empty string.
std::string GetFieldText(HWND dialog, int id, std::size_t maxChars) {
  HWND field = GetDlgItem(dialog, id);
  if (!field) return {};
  std::size_t length = static_cast<std::size_t>(GetWindowTextLengthW(field));
  if (length > maxChars) length = maxChars;
  std::wstring text(length + 1, L'\0');
  int got = GetWindowTextW(field, text.data(), static_cast<int>(text.size()));
  text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return Narrow(text);
}

void SetFieldText(HWND dialog, int id, std::string_view text) {
  SetDlgItemTextW(dialog, id, Widen(text).c_str());
}

bool IsChecked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

// Only direct children that are Static controls with the SS_BITMAP style are touched. STM_SETIMAGE
// with 0 detaches the bitmap and returns the previous one, which is then deleted.
void ReleaseDialogPictures(HWND dialog) {
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    wchar_t cls[8] = {};
    GetClassNameW(child, cls, 8);
    if (lstrcmpiW(cls, L"Static") != 0 || (GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) != SS_BITMAP) continue;
    HANDLE bitmap = reinterpret_cast<HANDLE>(SendMessageW(child, STM_SETIMAGE, IMAGE_BITMAP, 0));
    if (bitmap) DeleteObject(bitmap);
  }
}

// Returns the value passed to EndDialog; context reaches DialogContext through the WM_INITDIALOG
// lParam.
INT_PTR RunDialog(HINSTANCE instance, int templateId, HWND owner, DLGPROC proc, void* context) {
  return DialogBoxParamW(instance, MAKEINTRESOURCEW(templateId), owner, proc, reinterpret_cast<LPARAM>(context));
}

}  // namespace qv
