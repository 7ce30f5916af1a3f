// One button press as qvset makes it, and the presses of send and apply,
// checked whole before anything is written (defined in commands.cpp).
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "protocol/bytes.hpp"

namespace qv::cli {

// One button press: what it writes, and how to name it in a message.
struct Press {
  std::string where;  // "left-margin=10", "counter.txt:3"
  std::string caption;
  ByteStrings writes;
};

// The presses of `send`'s settings; nothing, with the message on err and the
// status to exit with, when the model or any setting is wrong.
std::optional<std::vector<Press>> PressesForSettings(const std::string& model, const std::vector<std::string>& settings,
                                                     std::ostream& err, int& status);
// The presses of a profile ("-" reads in), the same way.
std::optional<std::vector<Press>> PressesForProfile(const std::string& path, std::istream& in, std::ostream& err,
                                                    int& status);

}  // namespace qv::cli
