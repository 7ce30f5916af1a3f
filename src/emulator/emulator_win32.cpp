// No virtual printer on Windows: it needs a pty.
#include <ostream>

#include "cli/io.hpp"
#include "emulator/emulator.hpp"
#include "i18n/i18n.hpp"

namespace qv::cli {

int Emulate(const Model&, const EmulateOptions&, std::ostream&, std::ostream& err) {
  err << "qvset: " << _("emulate needs Linux") << '\n';
  return kFailed;
}

int EmulateListen(const Model&, const EmulateOptions&, std::ostream&, std::ostream& err,
                  const std::function<void(const std::string&)>&) {
  err << "qvset: " << _("emulate needs Linux") << '\n';
  return kFailed;
}

}  // namespace qv::cli
