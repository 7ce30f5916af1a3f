// Windows names no USB printer by its serial number to qvset: no identity.
#include "device/identity.hpp"

namespace qv {

std::optional<std::string> DeviceIdentity(const std::string&) { return std::nullopt; }

}  // namespace qv
