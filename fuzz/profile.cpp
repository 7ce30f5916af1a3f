// qvset apply over any profile text, written to a recording back end.
//
// Checked: the reader's lines are the file's own (numbered from 1, in order,
// trimmed, comments gone); apply writes nothing unless every line resolves,
// and then exactly what each setting sends, press after press, in order.
#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <variant>

#include "check.hpp"
#include "cli/verbs/verbs.hpp"
#include "jobs/input.hpp"
#include "jobs/profile.hpp"
#include "models/settings_text.hpp"
#include "device/recording_backend.hpp"

namespace {

using qv::fuzz::Shown;

bool Space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string story = "profile \"" + Shown(text) + "\"";
  const int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;

  qv::jobs::MemorySource source(text);
  qv::jobs::ByteStream in;
  in.Use(&source);
  const auto read = qv::jobs::ReadProfile(in);
  const auto* profile = std::get_if<qv::jobs::Profile>(&read);
  if (profile) {
    CHECK(profile->model, story);
    int last = 0;
    for (const auto& line : profile->settings) {
      CHECK(line.number > last && line.number <= lines, story + ": line " + std::to_string(line.number));
      CHECK(!line.setting.empty() && line.setting.find('#') == std::string::npos, story + ": " + Shown(line.setting));
      CHECK(!Space(line.setting.front()) && !Space(line.setting.back()), story + ": " + Shown(line.setting));
      last = line.number;
    }
  } else {
    const auto& e = std::get<qv::jobs::ProfileError>(read);
    CHECK(e.line >= 0 && e.line <= lines && !e.message.empty(), story + ": line " + std::to_string(e.line));
  }

  // What apply should write: every line's presses, or nothing at all.
  qv::ByteStrings want;
  bool sendable = profile != nullptr;
  if (profile) {
    for (const auto& line : profile->settings) {
      const auto resolved = qv::ResolveSetting(*line.model, line.setting);
      const auto* r = std::get_if<qv::Resolved>(&resolved);
      if (!r || !std::holds_alternative<qv::ByteStrings>(r->writes)) {
        sendable = false;
        break;
      }
      for (const auto& w : std::get<qv::ByteStrings>(r->writes)) want.push_back(w);
    }
  }

  qv::RecordingBackend backend;
  qv::jobs::FleetOptions fleet;
  fleet.devices = {"file:profile.out"};
  std::istringstream input(text);
  std::ostringstream out, err;
  const int status = qv::cli::RunApply(fleet, "-", {input, out, err}, qv::jobs::ThisBackendForEach(backend));
  CHECK(status == (sendable ? qv::cli::kOk : qv::cli::kUsage), story + ": status " + std::to_string(status) + " " +
                                                                    Shown(err.str()));
  CHECK(sendable || err.str().rfind("qvset: ", 0) == 0, story + ": " + Shown(err.str()));
  CHECK(backend.Writes() == (sendable ? want : qv::ByteStrings{}), story + ": writes differ");
  CHECK(backend.openDevices() == 0, story + ": a device left open");
  return 0;
}
