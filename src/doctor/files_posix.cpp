// Reading what the system keeps in files, under the root (QV_TEST_ROOT): a
// link's text and a path's parts. An attribute's text is AttributeText's
// (device/present.hpp), a process's name ProcessNamed's (device/fd_posix.hpp).
#include <limits.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "doctor/linux.hpp"

namespace qv::doctor {

std::string Normal(const std::string& path) {
  std::vector<std::string> parts;
  std::stringstream in(path);
  for (std::string part; std::getline(in, part, '/');) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else {
      parts.push_back(part);
    }
  }
  std::string out;
  for (const std::string& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

std::string DirName(const std::string& path) { return path.substr(0, path.rfind('/')); }
std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::string LinkText(const std::string& path) {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace qv::doctor
