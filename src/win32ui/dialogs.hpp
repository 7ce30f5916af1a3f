// The dialog services every dialog uses, over the W calls; texts in UTF-8.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace qv {

// A message box with the program's own text and title; returns the answer (IDOK, IDYES…).
int ShowMessage(HWND owner, std::string_view text, std::string_view title, UINT type);

// A field's whole text, or at most maxChars characters of it.
std::string GetFieldText(HWND dialog, int id, std::size_t maxChars = static_cast<std::size_t>(-1));
void SetFieldText(HWND dialog, int id, std::string_view text);

bool IsChecked(HWND dialog, int id);

// Deletes the bitmaps that the dialog's picture controls loaded from the
// template: the controls do not delete them themselves. Call on WM_DESTROY.
void ReleaseDialogPictures(HWND dialog);

// Runs a dialog template modally; the context reaches the procedure as its
// WM_INITDIALOG lParam.
INT_PTR RunDialog(HINSTANCE instance, int templateId, HWND owner, DLGPROC proc, void* context);

// The context given to RunDialog (or CreateDialogParam), kept with the dialog.
template <class T>
T* DialogContext(HWND dialog, UINT message, LPARAM lParam) {
  if (message == WM_INITDIALOG) SetWindowLongPtrW(dialog, DWLP_USER, lParam);
  return reinterpret_cast<T*>(GetWindowLongPtrW(dialog, DWLP_USER));
}

}  // namespace qv
