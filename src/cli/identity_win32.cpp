// Windows names no USB printer by its serial number to qvset: no identity.
#include "cli/identity.hpp"

namespace qv::cli {

std::optional<std::string> DeviceIdentity(const std::string&) { return std::nullopt; }

}  // namespace qv::cli
