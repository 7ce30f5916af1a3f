// Profiles: the settings for many printers alike, in a text file.
//
//   # counter printers
//   model rx42
//   paper-width = 57mm
//   cutter=on
//   model rx77
//   left-margin=10
//
// A model line comes first; then one setting per line, applied in order, each
// for the model named last above it. '#' starts a comment; blank lines are
// skipped; blanks around '=' are allowed; a UTF-8 byte-order mark at the start
// is skipped. Lines are counted from 1 and are at most kLongestProfileLine
// bytes long, so that reading one takes bounded memory.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "jobs/input.hpp"
#include "models/model.hpp"

namespace qv::jobs {

inline constexpr std::size_t kLongestProfileLine = 4096;

struct ProfileLine {
  int number = 0;
  std::string setting;           // "paper-width=57mm", blanks around '=' gone
  const Model* model = nullptr;  // the model named last above it
};

struct ProfileError {
  int line;  // 0 when it is about the whole file
  std::string message;
};

// A profile read a line at a time. Reading goes on past a wrong line, so that
// every one is found; the settings below a wrong model line are not read.
class ProfileReader {
 public:
  explicit ProfileReader(ByteStream& in) : in_(in) {}
  enum Read { Setting, Error, End };
  // The next setting (into line), the next wrong line (see error()), or the end.
  Read Next(ProfileLine& line);
  const Model* model() const { return model_; }  // the model named last
  const std::optional<ProfileError>& error() const { return error_; }  // the last wrong line

 private:
  enum class LineRead { Line, TooLong, End };
  LineRead ReadLine(std::string& text);
  Read Fail(int line, std::string message);

  ByteStream& in_;
  int number_ = 0;
  const Model* model_ = nullptr;
  bool modelLine_ = false;   // a model line was read, right or wrong
  bool unnamed_ = false;     // a setting before any model line was reported
  bool ended_ = false;
  std::optional<ProfileError> error_;
};

struct Profile {
  const Model* model = nullptr;  // that of the first setting (the one named when there is none)
  std::vector<ProfileLine> settings;
};

// A whole profile at once, or its first wrong line.
std::variant<Profile, ProfileError> ReadProfile(ByteStream& in);

}  // namespace qv::jobs
