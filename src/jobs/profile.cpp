// Reading profiles.
#include "jobs/profile.hpp"

#include "base/text.hpp"
#include "i18n/i18n.hpp"

namespace qv::jobs {

namespace {

std::string ModelKeys() {
  std::string out;
  for (const Model& m : AllModels()) out += (out.empty() ? "" : ", ") + std::string(m.key);
  return out;
}

// "key = value" as "key=value".
std::string WithoutBlanksAroundEquals(const std::string& line) {
  const auto eq = line.find('=');
  if (eq == std::string::npos) return line;
  return Trimmed(line.substr(0, eq)) + "=" + Trimmed(line.substr(eq + 1));
}

}  // namespace

ProfileReader::Read ProfileReader::Fail(int line, std::string message) {
  error_ = ProfileError{line, std::move(message)};
  return Error;
}

ProfileReader::LineRead ProfileReader::ReadLine(std::string& text) {
  text.clear();
  bool any = false, tooLong = false;
  for (int c; (c = in_.Get()) >= 0;) {
    any = true;
    if (c == '\n') break;
    // The rest of a line too long is read through and dropped: memory stays bounded.
    if (text.size() == kLongestProfileLine) tooLong = true;
    if (!tooLong) text += static_cast<char>(c);
  }
  if (!any) return LineRead::End;
  ++number_;
  if (tooLong) return LineRead::TooLong;
  if (number_ == 1 && StartsWith(text, "\xEF\xBB\xBF")) text.erase(0, 3);
  return LineRead::Line;
}

ProfileReader::Read ProfileReader::Next(ProfileLine& out) {
  if (ended_) return End;
  std::string text;
  for (LineRead read; (read = ReadLine(text)) != LineRead::End;) {
    if (read == LineRead::TooLong) {
      return Fail(number_, Fmt(_("the line is longer than %s bytes"), {std::to_string(kLongestProfileLine)}));
    }
    const std::string line = Trimmed(text.substr(0, text.find('#')));
    if (line.empty()) continue;
    const auto space = line.find_first_of(" \t");
    const std::string first = line.substr(0, space);
    if (first == "model" && line.find('=') == std::string::npos) {
      const std::string key = space == std::string::npos ? "" : Trimmed(line.substr(space));
      modelLine_ = true;
      model_ = nullptr;  // until this line is known good: the settings below a wrong one are not read
      if (key.empty() || key.find_first_of(" \t") != std::string::npos) {
        return Fail(number_, Fmt(_("'%s': expected: model MODEL"), {line}));
      }
      model_ = FindModel(key);
      if (!model_) return Fail(number_, Fmt(_("unknown model '%s'; models: %s"), {key, ModelKeys()}));
      continue;
    }
    if (!model_) {
      if (modelLine_ || unnamed_) continue;  // said once, at the first
      unnamed_ = true;
      return Fail(number_, _("the model comes first: model MODEL"));
    }
    out = {number_, WithoutBlanksAroundEquals(line), model_};
    return Setting;
  }
  ended_ = true;
  if (in_.error()) return Fail(0, _("cannot read it"));
  if (!modelLine_ && !unnamed_) return Fail(0, _("no model named: model MODEL"));
  return End;
}

std::variant<Profile, ProfileError> ReadProfile(ByteStream& in) {
  ProfileReader reader(in);
  Profile profile;
  for (ProfileLine line;;) {
    const ProfileReader::Read read = reader.Next(line);
    if (read == ProfileReader::End) break;
    if (read == ProfileReader::Error) return *reader.error();
    if (!profile.model) profile.model = line.model;
    profile.settings.push_back(std::move(line));
  }
  if (!profile.model) profile.model = reader.model();
  return profile;
}

}  // namespace qv::jobs
