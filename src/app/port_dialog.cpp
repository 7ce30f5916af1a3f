// The port settings dialog: edits the port settings, which take effect at the next open.
#include <windows.h>

#include <string>

#include "app/app.hpp"
#include "win32ui/dialogs.hpp"
#include "win32ui/text.hpp"
#include "resource.h"

namespace qv {

namespace {

constexpr const char* kNameTooLong = "设备名称过长,最多63个字符";

bool TooLong(HWND dialog, int id) {
  return static_cast<std::size_t>(GetWindowTextLengthW(GetDlgItem(dialog, id))) > kMaxDeviceName;
}

void ShowSettings(HWND dialog, const PortSettings& s) {
  SetFieldText(dialog, IDC_PORT_PARALLEL_NAME, s.parallelName);
  SetFieldText(dialog, IDC_PORT_SERIAL_NAME, s.serialName);
  SetDlgItemInt(dialog, IDC_PORT_BAUD, s.baudRate, FALSE);
  SetFieldText(dialog, IDC_PORT_PARITY, s.parity);
  // Widened from its signed 8-bit value, shown unsigned.
  SetDlgItemInt(dialog, IDC_PORT_DATA_BITS, static_cast<UINT>(static_cast<int>(s.dataBits)), FALSE);
  SetDlgItemInt(dialog, IDC_PORT_STOP_BITS, s.stopBits, FALSE);
}

void ReadSettings(HWND dialog, PortSettings& s) {
  s.parallelName = GetFieldText(dialog, IDC_PORT_PARALLEL_NAME, kMaxDeviceName);
  s.serialName = GetFieldText(dialog, IDC_PORT_SERIAL_NAME, kMaxDeviceName);
  s.parity = GetFieldText(dialog, IDC_PORT_PARITY, 1);
  s.baudRate = GetDlgItemInt(dialog, IDC_PORT_BAUD, nullptr, FALSE);
  s.dataBits = static_cast<std::int8_t>(GetDlgItemInt(dialog, IDC_PORT_DATA_BITS, nullptr, FALSE) & 0xFF);
  s.stopBits = GetDlgItemInt(dialog, IDC_PORT_STOP_BITS, nullptr, FALSE);
}

// "高级": the platform's serial dialog, started from what the fields hold now;
// what the user confirms there goes back into the fields (effective on OK).
void Advanced(HWND dialog, const PortSettings& stored) {
  PortSettings fields = stored;
  ReadSettings(dialog, fields);

  COMMCONFIG config{};
  DWORD size = sizeof(config);
  if (!GetDefaultCommConfigA(stored.serialName.c_str(), &config, &size)) {
    config = COMMCONFIG{};
  }
  config.dwSize = sizeof(config);
  config.wVersion = 0x100;
  config.dcb.DCBlength = sizeof(DCB);
  const SerialLine line = SerialLineFor(fields);
  config.dcb.BaudRate = line.baudRate;
  config.dcb.ByteSize = line.byteSize;
  config.dcb.Parity = line.parity;
  config.dcb.fParity = line.parityCheck;
  config.dcb.StopBits = line.stopBits;

  if (!CommConfigDialogA(stored.serialName.c_str(), dialog, &config)) return;  // cancelled: nothing changes
  SetDlgItemInt(dialog, IDC_PORT_BAUD, config.dcb.BaudRate, FALSE);
  SetDlgItemInt(dialog, IDC_PORT_DATA_BITS, config.dcb.ByteSize, FALSE);
  SetFieldText(dialog, IDC_PORT_PARITY, std::string(1, ParityLetter(config.dcb.Parity)));
  // One and a half stop bits has no number of its own here: the field is left as it is.
  if (config.dcb.StopBits == ONESTOPBIT) SetDlgItemInt(dialog, IDC_PORT_STOP_BITS, 1, FALSE);
  if (config.dcb.StopBits == TWOSTOPBITS) SetDlgItemInt(dialog, IDC_PORT_STOP_BITS, 2, FALSE);
}

INT_PTR CALLBACK PortSettingsProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* settings = DialogContext<PortSettings>(dialog, message, lParam);
  if (!settings) return FALSE;
  if (message == WM_INITDIALOG) {
    ShowSettings(dialog, *settings);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  switch (LOWORD(wParam)) {
    case IDC_PORT_OK:
      // A name cut to what is kept would open another device, or another file.
      if (TooLong(dialog, IDC_PORT_PARALLEL_NAME) || TooLong(dialog, IDC_PORT_SERIAL_NAME)) {
        ShowMessage(dialog, kNameTooLong, "提醒", MB_OK);
        return TRUE;
      }
      ReadSettings(dialog, *settings);
      EndDialog(dialog, 0);
      return TRUE;
    case IDC_PORT_CANCEL:
      EndDialog(dialog, 0);
      return TRUE;
    case IDC_PORT_DEFAULTS:
      ShowSettings(dialog, PortSettings{});
      return TRUE;
    case IDC_PORT_ADVANCED:
      Advanced(dialog, *settings);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void RunPortSettingsDialog(HINSTANCE instance, HWND owner, PortSettings& settings) {
  RunDialog(instance, IDD_PORTS, owner, PortSettingsProc, &settings);
}

}  // namespace qv
