// The session's presses and the profile made of them.
#include "models/session.hpp"

#include <cstdio>
#include <cstdlib>

#include "models/decode.hpp"
#include "protocol/numbers.hpp"

namespace qv {

void Session::Pressed(const Model& model, const ByteStrings& writes, const std::string& address) {
  ByteString bytes;
  for (const ByteString& w : writes) bytes.insert(bytes.end(), w.begin(), w.end());
  // A button's bytes decode as that button: a value as sent, a reset as one command.
  for (const Decoded& d : DecodeAll(model, bytes, ExtraCommandsFor(model))) {
    entries_.push_back({&model, d.known ? d.setting : "# " + ToHex(d.bytes), address});
  }
}

void Session::Pressed(const Model& model, const Rx77WizardStep& step, const std::vector<std::string>& typed,
                      const std::string& address) {
  std::string setting = step.key;
  for (std::size_t i = 0; i < step.fields.size() && i < typed.size(); ++i) {
    setting += (i ? "," : "=") + std::string(step.fields[i].letter) + "=" + MeasuredText(typed[i]);
  }
  entries_.push_back({&model, setting, address});
}

void Session::Applied(const Model& model, const std::string& setting, const ByteStrings& writes,
                      const std::string& address) {
  const std::string key = setting.substr(0, setting.find('='));
  if (model.wizardSteps) {
    for (const Rx77WizardStep& step : *model.wizardSteps) {
      if (SameIgnoringCase(key, step.key)) {
        entries_.push_back({&model, setting, address});
        return;
      }
    }
  }
  Pressed(model, writes, address);
}

std::string MeasuredText(std::string_view typed) {
  const float mm = ReadMillimetres(typed);
  char text[64];
  for (int decimals = 0; decimals <= 9; ++decimals) {
    std::snprintf(text, sizeof text, "%.*f", decimals, static_cast<double>(mm));
    if (std::strtof(text, nullptr) == mm) break;
  }
  return text;
}

std::string Session::Profile(const std::string& when, const std::string& program) const {
  std::string devices;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    bool seen = false;
    for (std::size_t j = 0; j < i; ++j) seen = seen || entries_[j].address == entries_[i].address;
    if (!seen) devices += (devices.empty() ? "" : "、") + entries_[i].address;
  }
  std::string out = "# " + when + " 由 " + program + " 保存；设备：" + devices + "\n";
  const Model* model = nullptr;
  for (const Entry& e : entries_) {
    if (e.model != model) out += std::string("model ") + e.model->key + "\n";
    model = e.model;
    out += e.setting + "\n";
  }
  return out;
}

}  // namespace qv
