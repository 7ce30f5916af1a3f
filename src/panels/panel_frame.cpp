// The model panel frame: interface selector and Close.
#include "panels/panel_frame.hpp"

#include "win32ui/dialogs.hpp"
#include "resource.h"

namespace qv {

namespace {

struct Selector {
  int id;
  Interface interface;
  const char* question;
  int clearFirst, clearSecond;  // the other two buttons, cleared in this order
};

const Selector kSelectors[] = {
    {IDC_SERIAL, Interface::Serial, "您的打印机接口是串口？", IDC_PARALLEL, IDC_USB},
    {IDC_PARALLEL, Interface::Parallel, "您的打印机接口是并口？", IDC_SERIAL, IDC_USB},
    {IDC_USB, Interface::Usb, "您的打印机接口是USB口？", IDC_PARALLEL, IDC_SERIAL},
};

}  // namespace

bool HandleFrameCommand(HWND panel, int id, PrinterConnection& connection) {
  if (id == IDC_CLOSE) {
    connection.CloseAll();
    EndDialog(panel, 0);
    return true;
  }
  for (const Selector& s : kSelectors) {
    if (s.id != id) continue;
    // The answer is not consulted: the question only makes the user look at the choice.
    ShowMessage(panel, s.question, "接口提示", MB_OKCANCEL);
    CheckDlgButton(panel, s.id, BST_CHECKED);
    CheckDlgButton(panel, s.clearFirst, BST_UNCHECKED);
    CheckDlgButton(panel, s.clearSecond, BST_UNCHECKED);
    connection.SelectInterface(s.interface);
    return true;
  }
  return false;
}

bool SendOrRefuse(HWND panel, const BuildResult& result, PrinterConnection& connection) {
  if (const auto* refusal = std::get_if<Refusal>(&result)) {
    ShowMessage(panel, refusal->message, refusal->title, refusal->okCancel ? MB_OKCANCEL : MB_OK);
    return false;
  }
  return connection.SendAndReopen(std::get<ByteStrings>(result));
}

}  // namespace qv
