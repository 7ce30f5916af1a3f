// The About dialog: the product line, the service number, a link to the maker's site.
#include <windows.h>
#include <shellapi.h>

#include "app/app.hpp"
#include "win32ui/dialogs.hpp"
#include "resource.h"

namespace qv {

namespace {

constexpr const char* kMakerSite = "https://www.quorvan.com/";

INT_PTR CALLBACK AboutProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_DESTROY) ReleaseDialogPictures(dialog);
  if (message != WM_COMMAND) return FALSE;
  switch (LOWORD(wParam)) {
    case IDC_ABOUT_OK:
      EndDialog(dialog, 0);
      return TRUE;
    case IDC_ABOUT_WEB:
      ShellExecuteA(GetActiveWindow(), "open", kMakerSite, nullptr, nullptr, SW_SHOWNORMAL);
      EndDialog(dialog, 0);
      return TRUE;
    default:
      return FALSE;  // Esc (2) leaves the dialog open
  }
}

}  // namespace

void RunAboutDialog(HINSTANCE instance, HWND owner) { RunDialog(instance, IDD_ABOUT, owner, AboutProc, nullptr); }

}  // namespace qv
