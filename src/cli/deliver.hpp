// send and apply to one device or to many: the job run below (jobs/job.hpp),
// and what became of each device said as qvset says it.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "cli/io.hpp"
#include "jobs/fleet.hpp"

namespace qv::cli {

// A device as -d names it, and the serial line to set on it.
struct DeviceOptions {
  std::string device;
  PortSettings line;
};

using jobs::BackendFactory;
using jobs::DeviceResult;
using jobs::FleetOptions;
using jobs::PressSource;

// The presses to every target, through the back ends given (the platform's own
// when none are), and what became of each device on io.out (JSON with
// fleet.json); the status to exit with: 128 plus the signal when a stop was asked.
int Deliver(const FleetOptions& fleet, const std::vector<DeviceTarget>& targets, const PressSource& presses,
            const BackendFactory& backends, Io io);

// "DEVICE  ok  42 bytes  0.12 s", one line a device, columns aligned; a failure
// ends with its reason, the press and how much of it went out.
// With failedOnly (-q), the devices that took everything are not listed.
// Without messages, a failure says only the press and how far: its messages
// stand on stderr already (one device), and are not said twice.
// hints: beside a device that could not be opened, why, as the doctor tells it (or "").
void PrintResults(const std::vector<DeviceResult>& results, std::size_t presses, std::ostream& out,
                  bool failedOnly = false, bool messages = true, const std::vector<std::string>& hints = {});
// The same as one JSON document (docs/json.md), a hint as its own key.
void PrintResultsJson(const std::vector<DeviceResult>& results, std::size_t presses, std::ostream& out, int status,
                      const std::vector<std::string>& hints = {});

}  // namespace qv::cli
