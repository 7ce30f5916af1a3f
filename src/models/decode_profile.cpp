// A printer's settings as a profile's lines, written on a stream: kept apart
// from the decoder, so that a program that only decodes carries no streams.
#include <ostream>

#include "i18n/i18n.hpp"
#include "models/decode.hpp"

namespace qv {

void PrintSettingsTable(const PrinterState& state, const Model& model, std::ostream& out) {
  out << "# " << Fmt(_("settings of %s"), {model.name}) << "\nmodel " << model.key << '\n';
  for (const Setting& s : state.Table()) out << s.name << '=' << s.value << '\n';
}

}  // namespace qv
