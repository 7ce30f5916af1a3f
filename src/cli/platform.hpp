// What qvset does differently on each platform; one source file per platform.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.hpp"
#include "connection/device.hpp"
#include "models/model.hpp"

namespace qv::cli {

extern const Platform kPlatform;

// UTF-8 out, bytes in as they are.
void PrepareConsole();

std::unique_ptr<DeviceBackend> MakeDeviceBackend();

// A virtual printer of the model until a signal or the idle time (see RunEmulate).
int Emulate(const Model& model, const EmulateOptions& options, std::ostream& out, std::ostream& err);

}  // namespace qv::cli
