// How the Windows checks write what they read into their evidence.
#include <windows.h>

#include <string>
#include <vector>

#include "base/text.hpp"
#include "device/handle_win32.hpp"
#include "doctor/answers_win32.hpp"

namespace qv::doctor {

std::string Said(DWORD code) {
  std::string text = SystemText(code);
  for (const std::string stop : {".", "\xE3\x80\x82"}) {
    if (text.size() > stop.size() && EndsWith(text, stop)) {
      text.erase(text.size() - stop.size());
    }
  }
  return text;
}

std::string Listed(const std::vector<std::string>& names) {
  std::string all;
  for (const std::string& n : names) all += (all.empty() ? "" : ", ") + n;
  return all;
}

}  // namespace qv::doctor
