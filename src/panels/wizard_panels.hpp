// The RX77 alignment wizards: one procedure; their step buttons are those of
// the table in models/rx77_wizards.hpp with the wizard's dialog.
#pragma once

#include <windows.h>

#include "device/printer_connection.hpp"
#include "models/session.hpp"
#include "models/model.hpp"

namespace qv {

struct Wizard {
  int dialog;
  PrinterConnection* connection;
  Session* session = nullptr;  // keeps every step that reached the printer, when given
};

Wizard TwoPageWizard(PrinterConnection& connection, Session* session = nullptr);
Wizard OnePageWizard(PrinterConnection& connection, Session* session = nullptr);

INT_PTR CALLBACK WizardProc(HWND wizard, UINT message, WPARAM wParam, LPARAM lParam);

// Runs a wizard modally, owned by owner.
void RunWizard(HINSTANCE instance, HWND owner, Wizard wizard);

}  // namespace qv
