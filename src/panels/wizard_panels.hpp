// The RX77 alignment wizards: one procedure, a table of step buttons each.
#pragma once

#include <windows.h>

#include <cstddef>

#include "connection/printer_connection.hpp"
#include "models/model.hpp"

namespace qv {

struct WizardStep {
  int id;                             // the step's button
  BuildResult (*run)(HWND wizard);    // reads the fields it needs, returns what to send or show
};

struct Wizard {
  int dialog;
  const WizardStep* steps;
  std::size_t count;
  PrinterConnection* connection;
};

Wizard TwoPageWizard(PrinterConnection& connection);
Wizard OnePageWizard(PrinterConnection& connection);

INT_PTR CALLBACK WizardProc(HWND wizard, UINT message, WPARAM wParam, LPARAM lParam);

// Runs a wizard modally, owned by owner.
void RunWizard(HINSTANCE instance, HWND owner, Wizard wizard);

}  // namespace qv
