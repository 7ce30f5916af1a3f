// Windows names no USB printer by its serial number to qvset: no identity.
#include "device/serial_number.hpp"

namespace qv {

std::optional<std::string> PrinterSerialNumber(const std::string&) { return std::nullopt; }

}  // namespace qv
