// This machine's name for the test slip.
#include <windows.h>

#include "base/environment.hpp"
#include "doctor/test_slip.hpp"

namespace qv::doctor {

std::string SlipHostName() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = L"";
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  if (!GetComputerNameW(name, &size)) return "unknown";
  return Narrow(std::wstring_view(name, size));
}

}  // namespace qv::doctor
