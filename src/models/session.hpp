// What the desktop program sent since it started, kept in memory only, and the
// profile that repeats it: qvset apply takes it unchanged, and so does the
// desktop program's own "apply a profile".
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "models/model.hpp"
#include "models/rx77_wizards.hpp"
#include "protocol/bytes.hpp"

namespace qv {

class Session {
 public:
  // A panel button's writes that reached the printer at address, named as the
  // decoder names them: the value as it was sent ("left-margin=9.95mm").
  void Pressed(const Model& model, const ByteStrings& writes, const std::string& address);
  // A wizard step that reached the printer, with its distances as the wizard
  // read them, by name: "two-page-step4=E=10,L0=12,L1=12.5,L=100".
  void Pressed(const Model& model, const Rx77WizardStep& step, const std::vector<std::string>& typed,
               const std::string& address);

  // A press applied from a profile that reached the printer: a wizard step as
  // the profile names it (by its distances), any other button as it was sent.
  void Applied(const Model& model, const std::string& setting, const ByteStrings& writes,
               const std::string& address);

  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }

  // The profile: a comment line saying when, by which program and to which
  // devices, then a model line at each change of model followed by its settings.
  std::string Profile(const std::string& when, const std::string& program) const;

 private:
  struct Entry {
    const Model* model;
    std::string setting;
    std::string address;
  };
  std::vector<Entry> entries_;
};

// A distance as the wizard read it, in the fewest digits that read back the same: "12.5".
std::string MeasuredText(std::string_view typed);

}  // namespace qv
