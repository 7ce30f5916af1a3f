// No virtual printer on Windows: it needs a pty.
#include <ostream>

#include "emulator/emulator.hpp"
#include "i18n/i18n.hpp"

namespace qv::emulator {

Outcome Emulate(const Model&, const EmulateOptions&, const Output& to) {
  to.Say() << _("emulate needs Linux") << '\n';
  return Outcome::Failed;
}

Outcome EmulateListen(const Model&, const EmulateOptions&, const Output& to,
                      const std::function<void(const std::string&)>&) {
  to.Say() << _("emulate needs Linux") << '\n';
  return Outcome::Failed;
}

}  // namespace qv::emulator
