// Reading profiles.
#include "cli/profile.hpp"

#include <sstream>

namespace qv::cli {

namespace {

std::string Trimmed(const std::string& s) {
  const char* space = " \t\r\n\v\f";
  const auto first = s.find_first_not_of(space);
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(space) - first + 1);
}

std::string ModelKeys() {
  std::string out;
  for (const Model& m : AllModels()) out += (out.empty() ? "" : ", ") + std::string(m.key);
  return out;
}

}  // namespace

std::variant<Profile, ProfileError> ReadProfile(std::istream& in) {
  Profile profile;
  std::string text;
  for (int number = 1; std::getline(in, text); ++number) {
    const std::string line = Trimmed(text.substr(0, text.find('#')));
    if (line.empty()) continue;

    std::istringstream words(line);
    std::string first, key, extra;
    words >> first;
    if (first == "model") {
      words >> key >> extra;
      if (profile.model) return ProfileError{number, "a profile names one model"};
      if (key.empty() || !extra.empty()) return ProfileError{number, "expected: model MODEL"};
      profile.model = FindModel(key);
      if (!profile.model) return ProfileError{number, "unknown model '" + key + "'; models: " + ModelKeys()};
      continue;
    }
    if (!profile.model) return ProfileError{number, "the model comes first: model MODEL"};
    profile.settings.push_back({number, line});
  }
  if (!profile.model) return ProfileError{0, "no model named: model MODEL"};
  return profile;
}

}  // namespace qv::cli
