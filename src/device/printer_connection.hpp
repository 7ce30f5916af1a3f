// One device's channel, held for the life of the connection: selects an interface,
// writes a button's byte strings, then closes the device and reopens the selected
// interface. The desktop program has one; a qvset job has one per device it writes.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "device/backend.hpp"
#include "device/port_settings.hpp"
#include "device/target.hpp"
#include "protocol/bytes.hpp"

namespace qv {

enum class ConnectionFailure {
  OpenFailed,     // serial or parallel device could not be opened
  UsbNotFound,    // no USB printer interface, or it could not be opened
  WriteFailed,    // a write failed or came up short; the rest of the list was not sent
};

// A failure as qvset says it when the device gave no reason, in the user's language.
std::string ConnectionFailureText(ConnectionFailure failure);

// How a job's end that the device may not have taken is told: "the peer reset
// the connection; 12 bytes may not have arrived".
std::string DeliveryFailureText(const Delivery& delivery);

// How a press's failed write is told: "write failed after 2 of 7 bytes: No space
// left on device", "write timed out after 0 of 6 bytes".
std::string WriteFailureText(const std::string& reason, std::size_t sent, std::size_t total);

// Told once per failure; detail is the back end's reason, for the command line.
using FailureReporter = std::function<void(ConnectionFailure failure, const std::string& detail)>;

class PrinterConnection {
 public:
  PrinterConnection(DeviceBackend& backend, const PortSettings& settings, FailureReporter report);
  ~PrinterConnection();
  PrinterConnection(const PrinterConnection&) = delete;
  PrinterConnection& operator=(const PrinterConnection&) = delete;

  // Close the device, make i the selected interface and its fresh device the
  // current output. Its address is rebuilt from the port settings at every open.
  void SelectInterface(Interface i);
  // Write each string, in order, one write each, to the current output; stop at
  // the first write that fails or comes up short (reported once). Then close
  // everything and reopen the selected interface. Returns true when every
  // string was written in full (false also when there was no current output).
  bool SendAndReopen(const ByteStrings& list);
  // Close the device; the selected interface stays.
  void CloseAll();

  // A job, as qvset writes one: the device at the address opened once, whatever
  // its transport; every press written on it in order; then ended once.
  void BeginJob(const DeviceTarget& target);
  // Writes one press to the current output like SendAndReopen, but closes and reopens nothing.
  bool SendPress(const ByteStrings& list);
  // Closes everything; true when the job's device has every byte (reported once when not).
  // held is told how the job ended, once it is reported, while the device is still held.
  bool EndJob(const std::function<void(const Delivery&)>& held = {});
  // How the last EndJob (or a press held per press) ended.
  const Delivery& lastDelivery() const { return lastDelivery_; }

  std::optional<Interface> selected() const { return selected_; }
  // The address the selected interface opens now; empty when none is selected.
  std::string Address() const;
  bool hasOutput() const { return current_ != kNoDevice; }
  // The bytes the last SendPress wrote (SendAndReopen writes through it), of the whole press or up to where it stopped.
  std::size_t lastPressSent() const { return lastPressSent_; }

 private:
  void Open(const std::string& address, bool usb);
  // The device an open gave, or the failure told with the open's reason.
  void Opened(const OpenResult& result, ConnectionFailure failure);
  void OpenSelected();
  // Closes the device; false, reported, when a device that took the whole press may not have it.
  bool Close(bool tell = false, const std::function<void(const Delivery&)>& held = {});

  DeviceBackend& backend_;
  const PortSettings& settings_;
  FailureReporter report_;
  DeviceId current_ = kNoDevice;
  std::optional<Interface> selected_;
  std::size_t lastPressSent_ = 0;
  Delivery lastDelivery_;
};

}  // namespace qv
