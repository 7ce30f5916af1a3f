// How a -d name is opened.
#include "cli/target.hpp"

#include <utility>

#include "cli/platform.hpp"
#include "cli/text.hpp"
#include "connection/transport.hpp"
#include "i18n/i18n.hpp"

namespace qv::cli {

std::optional<DeviceTarget> TargetFor(const DeviceOptions& device, std::string& why) {
  const std::string& name = device.device;
  if (CodePoints(name) > kMaxDeviceName) {
    // The desktop program keeps no more characters; a name cut short would write elsewhere.
    why = Fmt(_("device name longer than %s characters: '%s'"), {std::to_string(kMaxDeviceName), Escaped(name)});
    return std::nullopt;
  }
  DeviceTarget t{AddressFor(name), device.line};
  const Transport* transport = TransportFor(t.address);
  const DeviceRequest request = RequestFor(t.address, t.settings);
  // "file:" alone names nothing; "usb" is a whole address.
  if (!transport || (request.name.empty() && NamesAfterScheme(*transport))) {
    why = name.empty() || transport ? Fmt(_("no device named; use %s"), {AddressForms()})
                                    : Fmt(_("no device '%s'; use %s"), {Escaped(name), AddressForms()});
    return std::nullopt;
  }
  // A link left by a killed virtual printer may lead to a person's terminal by now.
  if (transport->field && *transport->field != Interface::Usb) {
    if (std::string refused = RefusedDevice(request.name); !refused.empty()) {
      why = std::move(refused);
      return std::nullopt;
    }
  }
  return t;
}

}  // namespace qv::cli
