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

// Why a profile's first line shows it is no text qvset reads (UTF-16, or lines
// ended by CR alone), as it is said; empty when it is not so.
std::string NotReadable(const std::string& first) {
  if (StartsWith(first, "\xFF\xFE") || StartsWith(first, "\xFE\xFF") || first.find('\0') != std::string::npos) {
    return _("the file is in UTF-16; save it as UTF-8");
  }
  const auto cr = first.find('\r');
  if (cr != std::string::npos && cr + 1 < first.size()) {
    return _("its lines end in CR alone; save it with LF (or CR LF) line ends");
  }
  return {};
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
  // A comment may be as long as it likes: what comes before it was kept whole.
  if (tooLong && text.find('#') == std::string::npos) return LineRead::TooLong;
  if (number_ == 1 && StartsWith(text, "\xEF\xBB\xBF")) text.erase(0, 3);
  return LineRead::Line;
}

ProfileReader::Read ProfileReader::Next(ProfileLine& out) {
  if (ended_) return End;
  std::string text;
  for (LineRead read; (read = ReadLine(text)) != LineRead::End;) {
    if (number_ == 1) {
      // Text of another kind would be read as one long wrong line, or lines of NULs: said as what it is.
      if (std::string why = NotReadable(text); !why.empty()) {
        ended_ = true;
        return Fail(0, std::move(why));
      }
    }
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
