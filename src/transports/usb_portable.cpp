// The USB printer transport: the last USB printer present, as the desktop
// program's USB interface chooses it, looked up again at every open. Finding
// and opening it is the platform's (usb_posix.cpp, usb_win32.cpp).
#include "device/present.hpp"
#include "device/transport.hpp"
#include "i18n/i18n.hpp"

namespace qv {

extern const Transport kUsbTransport = [] {
  Transport t;
  t.name = "usb";
  t.scheme = "usb";
  t.open = OpenUsbPrinter;
  t.form = "usb";
  t.help = N_("the last USB printer present, as the desktop program's USB interface chooses it");
  t.completion = "usb";
  t.identify = IdentifyUsbPrinter;
  t.resolve = ResolveUsbPrinter;
  t.list = ListUsbPrinters;
  t.opened = N_("opened as the USB printer");
  t.field = Interface::Usb;
  t.noLine = true;
  return t;
}();

}  // namespace qv
