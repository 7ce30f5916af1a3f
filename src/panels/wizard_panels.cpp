// The two RX77 alignment wizards: step buttons that read the measured fields
// and send what the wizard computations return.
#include "panels/wizard_panels.hpp"

#include <string>
#include <vector>

#include "models/rx77_wizards.hpp"
#include "panels/panel_frame.hpp"
#include "win32ui/dialogs.hpp"
#include "resource.h"

namespace qv {

// The two wizards differ only in their dialog id, which picks their steps in WizardProc.
Wizard TwoPageWizard(PrinterConnection& connection, Session* session) {
  return {IDD_RX77_TWO_PAGE, &connection, session};
}

Wizard OnePageWizard(PrinterConnection& connection, Session* session) {
  return {IDD_RX77_ONE_PAGE, &connection, session};
}

namespace {

// The model whose wizard the dialog is.
const Model* WizardModel(int dialog) {
  // Returns the first model, in table order, whose commands open this dialog; nullptr means the
  // step is not recorded in the session.
  for (const Model& m : AllModels()) {
    for (const PanelCommand& c : m.commands) {
      if (c.dialog == dialog) return &m;
    }
  }
  return nullptr;
}

}  // namespace

INT_PTR CALLBACK WizardProc(HWND wizard, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* w = DialogContext<Wizard>(wizard, message, lParam);
  // The pictures are released before the context check, so a missing context cannot skip the
  // release.
  if (message == WM_DESTROY) ReleaseDialogPictures(wizard);
  if (!w || message != WM_COMMAND) return FALSE;
  const int id = LOWORD(wParam);
  if (HandleFrameCommand(wizard, id, *w->connection)) return FALSE;
  // The loop does not stop at a match: every step with this dialog and button is built and sent.
  for (const WizardStep& step : Rx77WizardSteps()) {
    if (step.dialog != w->dialog || step.button != id) continue;
    std::vector<std::string> typed;
    // The texts are gathered in the step's field order, which is the order its build function
    // receives them in.
    for (const MeasuredField& f : step.fields) typed.push_back(GetFieldText(wizard, f.field));
    const Model* model = WizardModel(w->dialog);
    if (SendOrRefuse(wizard, step.build(typed), *w->connection) && w->session && model) {
      w->session->Pressed(*model, step, typed, w->connection->Address());
    }
  }
  return FALSE;
}

void RunWizard(HINSTANCE instance, HWND owner, Wizard wizard) {
  // wizard is a copy on this stack, and its address stays valid while the modal dialog runs.
  RunDialog(instance, wizard.dialog, owner, WizardProc, &wizard);
}

}  // namespace qv
