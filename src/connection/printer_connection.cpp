// The connection's state machine over a device back end.
#include "connection/printer_connection.hpp"

#include <algorithm>

#include "connection/transport.hpp"
#include "i18n/i18n.hpp"

namespace qv {

// Each failure has a fixed message and title; a value outside the three cases gives two empty
// texts.
FailureText FailureTextFor(ConnectionFailure failure) {
  switch (failure) {
    case ConnectionFailure::OpenFailed: return {"SetCommTimeout error", "Error"};
    case ConnectionFailure::UsbNotFound: return {"未找到USB打印机", "Error"};
    case ConnectionFailure::WriteFailed: return {"数据发送失败,请检查打印机连接", "Error"};
  }
  return {"", ""};
}

// The reason is matched by text against kTimedOut, and an empty one leaves the cause out; e.g.
// reason 'Broken pipe' with 10 of 40 sent gives 'write failed after 10 of 40 bytes: Broken pipe'.
std::string WriteFailureText(const std::string& reason, std::size_t sent, std::size_t total) {
  const std::string n = std::to_string(sent), of = std::to_string(total);
  if (reason == kTimedOut) return Fmt(_("write timed out after %s of %s bytes"), {n, of});
  if (reason.empty()) return Fmt(_("write failed after %s of %s bytes"), {n, of});
  return Fmt(_("write failed after %s of %s bytes: %s"), {n, of, reason});
}

std::string DeliveryFailureText(const Delivery& d) {
  // No count means the back end cannot tell; 1 is worded on its own, others as a number.
  if (!d.unsure) return Fmt(_("%s; whether every byte arrived is unknown"), {d.reason});
  if (*d.unsure == 1) return Fmt(_("%s; 1 byte may not have arrived"), {d.reason});
  return Fmt(_("%s; %s bytes may not have arrived"), {d.reason, std::to_string(*d.unsure)});
}

PrinterConnection::PrinterConnection(DeviceBackend& backend, const PortSettings& settings, FailureReporter report)
    : backend_(backend), settings_(settings), report_(std::move(report)) {}

PrinterConnection::~PrinterConnection() { CloseAll(); }

void PrinterConnection::SelectInterface(Interface i) {
  CloseAll();
  selected_ = i;
  // A device held per press is left closed here and opened by SendAndReopen for each press.
  if (!HeldPerPress(i)) Open(i);
}

void PrinterConnection::BeginJob(Interface i) {
  CloseAll();
  selected_ = i;
  Open(i);
}

bool PrinterConnection::SendAndReopen(const ByteStrings& list) {
  // A device held per press is connected for this press only: opened here, and not reopened after.
  const bool perPress = selected_ && HeldPerPress(*selected_);
  if (perPress) BeginJob(*selected_);
  // A press that failed was told already; one that went out whole is told if the device may not have it.
  bool delivered = false;
  // SendPress reports its own failure, so that path closes without telling; a whole press closes
  // through EndJob, which reports a failed delivery.
  if (SendPress(list)) {
    delivered = EndJob();
  } else {
    CloseAll();
  }
  // Held devices are reopened whatever the outcome, ready for the next press.
  if (selected_ && !perPress) Open(*selected_);
  return delivered;
}

bool PrinterConnection::EndJob() {
  // Delivery is reported only when a device was current; each Close runs before the &&, so all
  // three close even after one fails.
  const bool written = current_ != kNoDevice;
  lastDelivery_ = {};
  bool delivered = Close(parallel_, written);
  delivered = Close(serial_, written) && delivered;
  delivered = Close(usb_, written) && delivered;
  return delivered;
}

bool PrinterConnection::SendPress(const ByteStrings& list) {
  // With no device open the press counts as not sent, and nothing is reported here.
  bool complete = current_ != kNoDevice;
  lastPressSent_ = 0;
  if (current_ != kNoDevice) {
    std::size_t total = 0, sent = 0;
    for (const ByteString& s : list) total += s.size();
    backend_.BeginPress(current_, total);
    for (const ByteString& s : list) {
      WriteResult r = backend_.Write(current_, s.data(), s.size());
      // Capped at the piece's size; e.g. pieces of 3 and 5 bytes with 2 of the second written give
      // sent 5 of total 8.
      sent += std::min(r.written, s.size());
      lastPressSent_ = sent;
      if (!r.ok || r.written != s.size()) {
        // A prefix without its value byte would corrupt the next command: stop here.
        complete = false;
        if (report_) report_(ConnectionFailure::WriteFailed, WriteFailureText(r.reason, sent, total));
        break;
      }
    }
  }
  return complete;
}

void PrinterConnection::CloseAll() {
  Close(parallel_);
  Close(serial_);
  Close(usb_);
}

bool PrinterConnection::Close(DeviceId& device, bool tell) {
  // An empty slot closes as delivered; the slot and current_ are cleared before tell decides
  // whether the Delivery is kept and reported.
  if (device == kNoDevice) return true;
  Delivery d = backend_.Close(device);
  if (current_ == device) current_ = kNoDevice;
  device = kNoDevice;
  if (!tell) return true;
  lastDelivery_ = d;
  if (!d.ok && report_) report_(ConnectionFailure::WriteFailed, DeliveryFailureText(d));
  return d.ok;
}

void PrinterConnection::Open(Interface i) {
  OpenResult r;
  DeviceId* slot = nullptr;
  switch (i) {
    case Interface::Serial: r = backend_.OpenSerial(settings_); slot = &serial_; break;
    case Interface::Parallel: r = backend_.OpenParallel(settings_); slot = &parallel_; break;
    case Interface::Usb: r = backend_.OpenUsb(); slot = &usb_; break;
  }
  *slot = r.device;
  current_ = r.device;
  if (r.device == kNoDevice && report_) {
    report_(i == Interface::Usb ? ConnectionFailure::UsbNotFound : ConnectionFailure::OpenFailed, r.reason);
  }
}

}  // namespace qv
