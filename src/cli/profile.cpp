// Reading profiles.
#include "cli/profile.hpp"

#include "cli/text.hpp"
#include "i18n/i18n.hpp"

namespace qv::cli {

namespace {

// Joins the key of each model from AllModels with ", ", in that order, for the message that names
// an unknown model.
std::string ModelKeys() {
  std::string out;
  for (const Model& m : AllModels()) out += (out.empty() ? "" : ", ") + std::string(m.key);
  return out;
}

// "key = value" as "key=value".
std::string WithoutBlanksAroundEquals(const std::string& line) {
  // Only the first '=' splits the line, so "a = b = c" becomes "a=b = c": blanks around later '='
  // signs stay inside the value.
  const auto eq = line.find('=');
  if (eq == std::string::npos) return line;
  return Trimmed(line.substr(0, eq)) + "=" + Trimmed(line.substr(eq + 1));
}

}  // namespace

// Keeps the error and returns false, so a caller can return it directly; Next checks error_ first,
// so the reader stays stopped after any failure.
bool ProfileReader::Fail(int line, std::string message) {
  error_ = ProfileError{line, std::move(message)};
  return false;
}

bool ProfileReader::ReadLine(std::string& text) {
  text.clear();
  std::streambuf* buf = in_.rdbuf();
  bool any = false;
  for (int c; (c = buf->sbumpc()) != std::char_traits<char>::eof();) {
    any = true;
    if (c == '\n') break;
    // Checked before appending, so a line of exactly kLongestProfileLine bytes passes and the next
    // byte fails; the rest of that line is left unread.
    if (text.size() == kLongestProfileLine) {
      ++number_;
      return Fail(number_, Fmt(_("the line is longer than %s bytes"), {std::to_string(kLongestProfileLine)}));
    }
    text += static_cast<char>(c);
  }
  // A line is counted only if at least one byte was read, so a last line without '\n' still
  // counts, but the end of the stream does not.
  if (!any) return false;
  ++number_;
  if (number_ == 1 && StartsWith(text, "\xEF\xBB\xBF")) text.erase(0, 3);
  return true;
}

bool ProfileReader::Next(ProfileLine& out) {
  if (error_) return false;
  std::string text;
  while (ReadLine(text)) {
    // A '#' cuts the line wherever it stands, including inside a value.
    const std::string line = Trimmed(text.substr(0, text.find('#')));
    if (line.empty()) continue;
    const auto space = line.find_first_of(" \t");
    const std::string first = line.substr(0, space);
    // "model" followed by an '=' is not a model line and goes on as a setting.
    if (first == "model" && line.find('=') == std::string::npos) {
      const std::string key = space == std::string::npos ? "" : Trimmed(line.substr(space));
      // Any second model line fails, even one naming the same key.
      if (model_) return Fail(number_, _("a profile names one model"));
      if (key.empty() || key.find_first_of(" \t") != std::string::npos) {
        return Fail(number_, Fmt(_("'%s': expected: model MODEL"), {line}));
      }
      model_ = FindModel(key);
      if (!model_) return Fail(number_, Fmt(_("unknown model '%s'; models: %s"), {key, ModelKeys()}));
      continue;
    }
    if (!model_) return Fail(number_, _("the model comes first: model MODEL"));
    out = {number_, WithoutBlanksAroundEquals(line)};
    return true;
  }
  if (error_) return false;
  if (in_.bad()) return Fail(0, _("cannot read it"));
  if (!model_) return Fail(0, _("no model named: model MODEL"));
  return false;
}

std::variant<Profile, ProfileError> ReadProfile(std::istream& in) {
  ProfileReader reader(in);
  Profile profile;
  // At the first error the settings read so far are dropped; only the error is returned.
  for (ProfileLine line; reader.Next(line);) profile.settings.push_back(std::move(line));
  if (reader.error()) return *reader.error();
  profile.model = reader.model();
  return profile;
}

}  // namespace qv::cli
