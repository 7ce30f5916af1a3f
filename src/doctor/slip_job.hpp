// The test slip as a job of one press on one device, through the jobs layer:
// the device's lock, the bounds of every write and the delivery check are those
// of any qvset job. Header only: its users (qvset, qvsetup) link the jobs layer,
// the doctor's library does not.
#pragma once

#include <functional>
#include <string>

#include "i18n/i18n.hpp"
#include "jobs/fleet.hpp"
#include "jobs/presses.hpp"

namespace qv::doctor {

class SlipJob : public jobs::PressSource {
 public:
  explicit SlipJob(const std::string& slip) {
    press_.where = _("test slip");
    press_.setting = "test-slip";
    press_.caption = press_.where;
    press_.writes = {ByteString(slip.begin(), slip.end())};
  }
  std::size_t size() const override { return 1; }
  std::function<const jobs::Press*()> Walk() const override {
    return [this, given = false]() mutable -> const jobs::Press* {
      if (given) return nullptr;
      given = true;
      return &press_;
    };
  }

 private:
  jobs::Press press_;
};

// The slip written to the target through backend, and what became of it.
inline jobs::DeviceResult SendTestSlip(DeviceBackend& backend, const DeviceTarget& target, const std::string& slip) {
  const SlipJob job(slip);
  return jobs::SendToDevice(backend, target, job);
}

}  // namespace qv::doctor
