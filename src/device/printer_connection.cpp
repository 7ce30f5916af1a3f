// The connection's state machine over a device back end.
#include "device/printer_connection.hpp"

#include <algorithm>

#include "device/transport.hpp"
#include "i18n/i18n.hpp"

namespace qv {

std::string ConnectionFailureText(ConnectionFailure failure) {
  switch (failure) {
    case ConnectionFailure::OpenFailed: return _("the device could not be opened");
    case ConnectionFailure::UsbNotFound: return _("no USB printer interface present");
    case ConnectionFailure::WriteFailed: return _("sending failed; check the printer's connection");
  }
  return "";
}

std::string WriteFailureText(const std::string& reason, std::size_t sent, std::size_t total) {
  const std::string n = std::to_string(sent), of = std::to_string(total);
  if (reason == kTimedOut) return Fmt(_("write timed out after %s of %s bytes"), {n, of});
  if (reason.empty()) return Fmt(_("write failed after %s of %s bytes"), {n, of});
  return Fmt(_("write failed after %s of %s bytes: %s"), {n, of, reason});
}

std::string DeliveryFailureText(const Delivery& d) {
  if (!d.unsure) return Fmt(_("%s; whether every byte arrived is unknown"), {d.reason});
  if (d.sentToPeer && *d.sentToPeer > 0) {
    const std::size_t sent = *d.sentToPeer, acknowledged = sent - std::min(sent, *d.unsure);
    return Fmt(_("%s; the peer's system acknowledged %s of %s bytes; the printer may have read fewer"),
               {d.reason, std::to_string(acknowledged), std::to_string(sent)});
  }
  if (*d.unsure == 1) return Fmt(_("%s; 1 byte may not have arrived"), {d.reason});
  return Fmt(_("%s; %s bytes may not have arrived"), {d.reason, std::to_string(*d.unsure)});
}

PrinterConnection::PrinterConnection(DeviceBackend& backend, const PortSettings& settings, FailureReporter report)
    : backend_(backend), settings_(settings), report_(std::move(report)) {}

PrinterConnection::~PrinterConnection() { CloseAll(); }

void PrinterConnection::SelectInterface(Interface i) {
  CloseAll();
  selected_ = i;
  if (!backend_.HeldPerPress(AddressFor(i, settings_))) OpenSelected();
}

void PrinterConnection::BeginJob(const DeviceTarget& target) {
  CloseAll();
  // A job names its device, not one of the desktop's interfaces: the reason says
  // what failed, and a port that is not there is not made a file.
  Opened(target.transport ? backend_.OpenBy(*target.transport, target.address, settings_, PortOpen::Existing)
                          : backend_.Open(target.address, settings_),
         ConnectionFailure::OpenFailed);
}

bool PrinterConnection::SendAndReopen(const ByteStrings& list) {
  // A device held per press is connected for this press only: opened here, and not reopened after.
  const bool perPress = selected_ && backend_.HeldPerPress(AddressFor(*selected_, settings_));
  if (perPress) {
    CloseAll();
    OpenSelected();
  }
  // A press that failed was told already; one that went out whole is told if the device may not have it.
  bool delivered = false;
  if (SendPress(list)) {
    delivered = EndJob();
  } else {
    CloseAll();
  }
  if (selected_ && !perPress) OpenSelected();
  return delivered;
}

bool PrinterConnection::EndJob(const std::function<void(const Delivery&)>& held) {
  lastDelivery_ = {};
  return Close(current_ != kNoDevice, held);
}

bool PrinterConnection::SendPress(const ByteStrings& list) {
  bool complete = current_ != kNoDevice;
  lastPressSent_ = 0;
  if (current_ != kNoDevice) {
    std::size_t total = 0, sent = 0;
    for (const ByteString& s : list) total += s.size();
    backend_.BeginPress(current_, total);
    for (const ByteString& s : list) {
      WriteResult r = backend_.Write(current_, s.data(), s.size());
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

void PrinterConnection::CloseAll() { Close(); }

bool PrinterConnection::Close(bool tell, const std::function<void(const Delivery&)>& held) {
  if (current_ == kNoDevice) return true;
  // Forgotten first: a close that throws is not tried again by the destructor, where a second throw would end the process.
  const DeviceId device = current_;
  current_ = kNoDevice;
  if (!tell) {
    backend_.Close(device);
    return true;
  }
  // Reported while the device is held, so that held sees the job as it ended.
  const Delivery d = backend_.CloseHeld(device, [&](const Delivery& ended) {
    lastDelivery_ = ended;
    if (!ended.ok && report_) report_(ConnectionFailure::WriteFailed, DeliveryFailureText(ended));
    if (held) held(ended);
  });
  lastDelivery_ = d;
  return d.ok;
}

std::string PrinterConnection::Address() const { return selected_ ? AddressFor(*selected_, settings_) : ""; }

void PrinterConnection::OpenSelected() { Open(AddressFor(*selected_, settings_), *selected_ == Interface::Usb); }

void PrinterConnection::Open(const std::string& address, bool usb) {
  Opened(backend_.Open(address, settings_), usb ? ConnectionFailure::UsbNotFound : ConnectionFailure::OpenFailed);
}

void PrinterConnection::Opened(const OpenResult& r, ConnectionFailure failure) {
  current_ = r.device;
  if (r.device == kNoDevice && report_) report_(failure, r.reason);
}

}  // namespace qv
