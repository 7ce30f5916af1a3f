// qvset on Linux: the posix device back end.
#include "cli/platform.hpp"
#include "connection/device_posix.hpp"

namespace qv::cli {

const Platform kPlatform = Platform::Posix;

void PrepareConsole() {}

std::unique_ptr<DeviceBackend> MakeDeviceBackend() { return MakePosixBackend(); }

}  // namespace qv::cli
