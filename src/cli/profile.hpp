// Profiles: the settings for many printers alike, in a text file.
//
//   # counter printers
//   model rx42
//   paper-width=57mm
//   cutter=on
//
// The model comes first; then one setting per line, applied in order. '#'
// starts a comment; blank lines are skipped. Lines are counted from 1.
#pragma once

#include <istream>
#include <string>
#include <variant>
#include <vector>

#include "models/model.hpp"

namespace qv::cli {

struct ProfileLine {
  int number;
  std::string setting;
};

struct Profile {
  const Model* model = nullptr;
  std::vector<ProfileLine> settings;
};

struct ProfileError {
  int line;  // 0 when it is about the whole file
  std::string message;
};

std::variant<Profile, ProfileError> ReadProfile(std::istream& in);

}  // namespace qv::cli
