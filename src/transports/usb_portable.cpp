// The USB printer transport: the last USB printer present, as the desktop
// program's USB interface chooses it, looked up again at every open. The list
// of printers present and a printer's device by its path are the platform's
// (usb_posix.cpp, usb_win32.cpp); which of them is taken is said once, here.
#include "device/backend.hpp"
#include "device/transport.hpp"
#include "i18n/i18n.hpp"
#include "transports/usb.hpp"

namespace qv {

namespace {

// With several printers present, the one found last is used; "usb" alone stands for none.
std::unique_ptr<Channel> Open(const DeviceRequest&, std::string& why) {
  const std::vector<std::string> paths = UsbPrinterDevices();
  if (paths.empty()) {
    why = _(kNoUsbPrinter);
    return nullptr;
  }
  return OpenUsbDevice(paths.back(), why);
}

// The device the open takes, so that usb and USB are one device.
bool Identify(const DeviceRequest&, std::vector<std::string>& keys, std::string& why) {
  const std::vector<std::string> paths = UsbPrinterDevices();
  if (paths.empty()) {
    keys.push_back("usb");
    return true;
  }
  return IdentifyUsbDevice(paths.back(), keys, why);
}

void Resolve(const DeviceRequest&, std::vector<std::string>& keys) {
  const std::vector<std::string> paths = UsbPrinterDevices();
  if (paths.empty()) {
    keys.push_back("usb");
  } else {
    ResolveUsbDevice(paths.back(), keys);
  }
}

}  // namespace

extern const Transport kUsbTransport = [] {
  Transport t;
  t.name = "usb";
  t.scheme = "usb";
  t.open = Open;
  t.form = "usb";
  t.help = N_("the last USB printer present, as the desktop program's USB interface chooses it");
  t.completion = "usb";
  t.identify = Identify;
  t.resolve = Resolve;
  t.list = ListUsbPrinters;
  t.opened = N_("opened as the USB printer");
  t.field = Interface::Usb;
  t.noLine = true;
  return t;
}();

}  // namespace qv
