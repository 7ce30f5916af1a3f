// The serial transport's port on Win32 (serial_portable.cpp describes it): a
// port by its name, with the settings' line and write time-outs. A name that is
// no port opens a file, which the desktop program's open creates and a job's
// does not (OpenPortByName).
#include "device/handle_win32.hpp"
#include "transports/serial.hpp"

namespace qv {

namespace {

// Flow control as asked; Keep leaves every flow field of the port as it was.
void SetFlow(DCB& dcb, FlowControl flow) {
  if (flow == FlowControl::Keep) return;
  const bool software = flow == FlowControl::XonXoff;
  const bool hardware = flow == FlowControl::RtsCts;
  dcb.fOutX = software;
  dcb.fInX = software;
  if (software) {
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
  }
  dcb.fOutxCtsFlow = hardware;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fRtsControl = hardware ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
}

// Time-outs and line settings; a port that refuses them keeps what it had.
void SetUpSerialLine(HANDLE h, const PortSettings& s) {
  COMMTIMEOUTS timeouts{};
  GetCommTimeouts(h, &timeouts);
  const WriteTimeouts write = WriteTimeoutsFor(s);
  timeouts.ReadIntervalTimeout = 0;
  timeouts.ReadTotalTimeoutMultiplier = 20;
  timeouts.ReadTotalTimeoutConstant = 20;
  timeouts.WriteTotalTimeoutMultiplier = write.multiplierMs;
  timeouts.WriteTotalTimeoutConstant = write.constantMs;
  SetCommTimeouts(h, &timeouts);

  DCB dcb{};
  dcb.DCBlength = sizeof(DCB);
  GetCommState(h, &dcb);
  const SerialLine line = SerialLineFor(s);
  dcb.DCBlength = sizeof(DCB);
  dcb.BaudRate = line.baudRate;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.wReserved = 0;
  dcb.ByteSize = line.byteSize;
  dcb.Parity = line.parity;
  dcb.fParity = line.parityCheck ? 1 : 0;
  dcb.StopBits = line.stopBits;
  SetFlow(dcb, s.flow);
  SetCommState(h, &dcb);
}

}  // namespace

std::unique_ptr<Channel> OpenSerialLine(const DeviceRequest& r, std::string& why) {
  HANDLE h = OpenPortByName(r.name, r.portOpen, why);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  SetUpSerialLine(h, r.settings);
  // A port's own time-outs bound its writes; anything else answering to the name does not have them.
  COMMTIMEOUTS timeouts{};
  return std::make_unique<HandleChannel>(h, GetCommTimeouts(h, &timeouts) != 0);
}

void ListSerialLines(const DeviceRoots&, std::vector<DeviceInfo>& found) { ListDosDevices("COM", "serial", found); }

}  // namespace qv
