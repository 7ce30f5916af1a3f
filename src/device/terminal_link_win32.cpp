// Windows has no terminal behind a device name: nothing is refused.
#include "device/target.hpp"

namespace qv {

std::string TerminalLinkRefusal(const std::string&) { return {}; }

}  // namespace qv
