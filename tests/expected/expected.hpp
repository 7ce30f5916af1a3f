// What each button of a model panel writes when pressed as the panel opens
// (fields holding their hint texts or empty, lists at their first entry, no
// direction checked). Written out by hand from the button tables, never
// derived from the code under test; the native table tests and the Win32
// panel tests both walk these.
#pragma once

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

}  // namespace qv::expected
