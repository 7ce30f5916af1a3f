// qvset on Linux: what the console needs (nothing).
#include "cli/platform.hpp"

namespace qv::cli {

const Platform kPlatform = Platform::Posix;

void PrepareConsole() {}

}  // namespace qv::cli
