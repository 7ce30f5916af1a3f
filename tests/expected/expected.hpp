// What each button of a model panel writes when pressed as the panel opens
// (fields holding their hint texts or empty, lists at their first entry, no
// direction checked). Written out by hand from the button tables, never
// derived from the code under test; the native table tests and the Win32
// panel tests both walk these.
#pragma once

#include <string_view>
#include <vector>

namespace qv::expected {

struct Button {
  int id;
  std::vector<const char*> writes;  // each write as spaced upper-case hex, in order
};

const std::vector<Button>& Rx41();
const std::vector<Button>& Rx42();
const std::vector<Button>& Rx61();
const std::vector<Button>& Rx23();
const std::vector<Button>& Rx77();

// The list of a model by its registry key, nullptr when there is none: the tests
// that walk every model of the registry fail on a model missing here.
inline const std::vector<Button>* ButtonsOf(std::string_view model) {
  struct Entry {
    const char* key;
    const std::vector<Button>& (*buttons)();
  };
  static const Entry entries[] = {
      {"rx41", Rx41}, {"rx42", Rx42}, {"rx61", Rx61}, {"rx23", Rx23}, {"rx77", Rx77},
  };
  for (const Entry& e : entries) {
    if (model == e.key) return &e.buttons();
  }
  return nullptr;
}

}  // namespace qv::expected
