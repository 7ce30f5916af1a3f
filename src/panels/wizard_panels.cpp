// The two RX77 alignment wizards (frame only for now).
#include <windows.h>

#include "app/app.hpp"
#include "panels/panel_frame.hpp"
#include "platform/dialogs.hpp"
#include "resource.h"

namespace qv {

namespace {

INT_PTR CALLBACK WizardProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* connection = DialogContext<PrinterConnection>(dialog, message, lParam);
  if (!connection || message != WM_COMMAND) return FALSE;
  HandleFrameCommand(dialog, LOWORD(wParam), *connection);
  return FALSE;
}

}  // namespace

void RunTwoPageWizard(HINSTANCE instance, HWND owner, PrinterConnection& connection) {
  RunDialog(instance, IDD_RX77_TWO_PAGE, owner, WizardProc, &connection);
}

void RunOnePageWizard(HINSTANCE instance, HWND owner, PrinterConnection& connection) {
  RunDialog(instance, IDD_RX77_ONE_PAGE, owner, WizardProc, &connection);
}

}  // namespace qv
