// How a -d name is opened.
#include "device/target.hpp"

#include <utility>

#include "base/text.hpp"
#include "device/transport.hpp"
#include "i18n/i18n.hpp"

namespace qv {

std::optional<DeviceTarget> TargetFor(const std::string& name, const PortSettings& line, std::string& why) {
  DeviceTarget t{name, {}, line, nullptr};
  const Transport* transport = t.transport = TransportOf(name, t.address);
  const DeviceRequest request = RequestFor(transport, t.address, t.settings);
  // Refused whole where the system would refuse it: a name cut short would write elsewhere.
  if (transport && transport->longestName && request.name.size() > transport->longestName) {
    why = Fmt(_("'%s' is longer than %s bytes, the longest path the system takes"),
              {Escaped(name), std::to_string(transport->longestName)});
    return std::nullopt;
  }
  // "file:" alone names nothing; "usb" is a whole address.
  if (!transport || (request.name.empty() && NamesAfterScheme(*transport))) {
    why = name.empty() || transport ? Fmt(_("no device named; use %s"), {AddressForms()})
                                    : Fmt(_("no device '%s'; use %s"), {Escaped(name), AddressForms()});
    return std::nullopt;
  }
  // A link left by a killed virtual printer may lead to a person's terminal by now.
  if (transport->field && *transport->field != Interface::Usb) {
    if (std::string refused = TerminalLinkRefusal(request.name); !refused.empty()) {
      why = std::move(refused);
      return std::nullopt;
    }
  }
  return t;
}

}  // namespace qv
