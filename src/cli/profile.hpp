// Profiles: the settings for many printers alike, in a text file.
//
//   # counter printers
//   model rx42
//   paper-width = 57mm
//   cutter=on
//
// The model comes first; then one setting per line, applied in order. '#'
// starts a comment; blank lines are skipped; blanks around '=' are allowed; a
// UTF-8 byte-order mark at the start is skipped. Lines are counted from 1 and
// are at most kLongestProfileLine bytes long, so that reading one takes bounded memory.
#pragma once

#include <cstddef>
#include <istream>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "models/model.hpp"

namespace qv::cli {

inline constexpr std::size_t kLongestProfileLine = 4096;

struct ProfileLine {
  int number;
  std::string setting;  // "paper-width=57mm", blanks around '=' gone
};

struct ProfileError {
  int line;  // 0 when it is about the whole file
  std::string message;
};

// A profile read a line at a time.
class ProfileReader {
 public:
  explicit ProfileReader(std::istream& in) : in_(in) {}
  // The next setting; false at the end of the profile or at an error (see error()).
  bool Next(ProfileLine& line);
  const Model* model() const { return model_; }
  const std::optional<ProfileError>& error() const { return error_; }

 private:
  bool ReadLine(std::string& text);
  bool Fail(int line, std::string message);

  std::istream& in_;
  int number_ = 0;
  const Model* model_ = nullptr;
  std::optional<ProfileError> error_;
};

struct Profile {
  const Model* model = nullptr;
  std::vector<ProfileLine> settings;
};

// A whole profile at once.
std::variant<Profile, ProfileError> ReadProfile(std::istream& in);

}  // namespace qv::cli
