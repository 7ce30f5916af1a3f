// One dialog procedure serves every model panel: it looks the pressed id up
// in the model's table and runs the one generic path.
#pragma once

#include <windows.h>

#include "device/printer_connection.hpp"
#include "models/session.hpp"
#include "models/model.hpp"

namespace qv {

struct ModelPanelContext {
  const Model* model;
  PrinterConnection* connection;
  Session* session = nullptr;  // keeps every press that reached the printer, when given
};

INT_PTR CALLBACK ModelPanelProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam);

// Runs the panel of a model modally, owned by owner.
void RunModelPanel(HINSTANCE instance, HWND owner, const Model& model, PrinterConnection& connection,
                   Session* session = nullptr);

}  // namespace qv
