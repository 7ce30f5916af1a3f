// The two RX77 alignment wizards: step buttons that read the measured fields
// and send what the wizard computations return.
#include "panels/wizard_panels.hpp"

#include <string>

#include "models/rx77_wizards.hpp"
#include "panels/panel_frame.hpp"
#include "platform/dialogs.hpp"
#include "resource.h"

namespace qv {

namespace {

std::string Field(HWND w, int id) { return GetFieldText(w, id); }

const WizardStep kTwoPageSteps[] = {
    {IDC_TWO_PAGE_STEP1, [](HWND) -> BuildResult { return TwoPageStep1(); }},
    {IDC_TWO_PAGE_STEP4,
     [](HWND w) {
       return TwoPageStep4(Field(w, IDC_TWO_PAGE_L), Field(w, IDC_TWO_PAGE_E), Field(w, IDC_TWO_PAGE_L0),
                           Field(w, IDC_TWO_PAGE_L1));
     }},
};

const WizardStep kOnePageSteps[] = {
    {IDC_ONE_PAGE_STEP1, [](HWND) -> BuildResult { return OnePageStep1(); }},
    {IDC_ONE_PAGE_STEP3, [](HWND w) { return OnePageStep3(Field(w, IDC_ONE_PAGE_A), Field(w, IDC_ONE_PAGE_X)); }},
};

}  // namespace

Wizard TwoPageWizard(PrinterConnection& connection) {
  return {IDD_RX77_TWO_PAGE, kTwoPageSteps, std::size(kTwoPageSteps), &connection};
}

Wizard OnePageWizard(PrinterConnection& connection) {
  return {IDD_RX77_ONE_PAGE, kOnePageSteps, std::size(kOnePageSteps), &connection};
}

INT_PTR CALLBACK WizardProc(HWND wizard, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* w = DialogContext<Wizard>(wizard, message, lParam);
  if (message == WM_DESTROY) ReleaseDialogPictures(wizard);
  if (!w || message != WM_COMMAND) return FALSE;
  const int id = LOWORD(wParam);
  if (HandleFrameCommand(wizard, id, *w->connection)) return FALSE;
  for (std::size_t i = 0; i < w->count; ++i) {
    if (w->steps[i].id == id) SendOrRefuse(wizard, w->steps[i].run(wizard), *w->connection);
  }
  return FALSE;
}

void RunWizard(HINSTANCE instance, HWND owner, Wizard wizard) {
  RunDialog(instance, wizard.dialog, owner, WizardProc, &wizard);
}

}  // namespace qv
