// What every model panel shares: the interface selector, Close, showing a
// button's result (send it, or show why not).
#pragma once

#include <windows.h>

#include "device/printer_connection.hpp"
#include "models/model.hpp"

namespace qv {

// Handles Close (1) and the three interface radio buttons; false for any other id.
bool HandleFrameCommand(HWND panel, int id, PrinterConnection& connection);

// Sends the byte strings, or shows the refusal owned by the panel and sends
// nothing; true when the printer has every byte.
bool SendOrRefuse(HWND panel, const BuildResult& result, PrinterConnection& connection);

}  // namespace qv
