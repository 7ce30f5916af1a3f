// The desktop program's session, saved as a profile: every press reads back
// through qvset's own profile reading as the very bytes the panel sent.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "native/cli_fixture.hpp"
#include "jobs/presses.hpp"
#include "models/session.hpp"

namespace qv::cli {
namespace {

using namespace ::qv::jobs;  // the jobs under the verbs

namespace fs = std::filesystem;
using namespace ::qv::cli::fixture;

// Values a field of each kind may hold, the edges among them.
std::vector<RowInput> SampleInputs(const Row& row) {
  switch (row.kind) {
    case ValueKind::None: return {{}};
    case ValueKind::Small0to10: return {{"0"}, {"7"}, {"10"}};
    case ValueKind::Small0to5: return {{"0"}, {"5"}};
    case ValueKind::Small0to255: return {{"0"}, {"254.9"}};
    case ValueKind::Distance: return {{"0"}, {"10"}, {"49.96"}, {"123.456"}};
    case ValueKind::DistanceWithDirection: return {{"10", false}, {"10.01", true}, {"0", true}};
    case ValueKind::CutPosition: return {{"10.25", true}, {"3.3", false}};
    case ValueKind::ListIndex: return {{"", false, 0}, {"", false, 3}};
  }
  return {};
}

// Bytes end to end, as hex.
std::string Joined(const ByteStrings& writes) {
  std::string out;
  for (const ByteString& w : writes) out += (out.empty() ? "" : " ") + ToHex(w);
  return out.empty() ? out : out + " ";
}

// The presses qvset apply makes of a profile, their bytes end to end.
std::string AppliedBytes(const std::string& profile, std::string& err) {
  TempDir dir;
  const fs::path path = dir.path / "session.profile";
  std::ofstream(path) << profile;
  std::ostringstream out, errors;
  std::istringstream in;
  Io io{in, out, errors, Verbosity::Normal};
  int status = 0;
  Findings found = Telling(io);
  auto source = PressesForProfile(path.string(), *StandardInput(io), found, status);
  err = errors.str();
  std::string bytes;
  if (!source) return bytes;
  const auto walk = source->Walk();
  for (const Press* p; (p = walk());) bytes += Joined(p->writes);
  return bytes;
}

TEST(Session, EveryButtonOfEveryPanelReadsBackAsItsBytes) {
  Session session;
  std::string sent;
  for (const Model& m : AllModels()) {
    for (const Row* row : ModelRows(m)) {
      for (const RowInput& input : SampleInputs(*row)) {
        const BuildResult built = BuildRow(*row, input);
        if (!std::holds_alternative<ByteStrings>(built)) continue;  // refused: nothing reached a printer
        session.Pressed(m, std::get<ByteStrings>(built), "serial:COM1");
        sent += Joined(std::get<ByteStrings>(built));
      }
    }
  }
  const std::string profile = session.Profile("2026-12-13 09:30", "qvsetup 1.0");
  std::string err;
  EXPECT_EQ(AppliedBytes(profile, err), sent) << err << profile;
  EXPECT_EQ(profile.find("# 1B"), std::string::npos) << "a press the decoder could not name:\n" << profile;
}

TEST(Session, WizardStepsByTheirDistancesAndModelLines) {
  const Model& rx42 = *FindModel("rx42");
  const Model& rx77 = *FindModel("rx77");
  Session session;
  EXPECT_TRUE(session.empty());
  const Row& cutter = *FindRowById(rx42, ModelRows(rx42).front()->id);
  session.Pressed(rx42, std::get<ByteStrings>(BuildRow(cutter, {})), "parallel:LPT1");
  std::string sent = Joined(std::get<ByteStrings>(BuildRow(cutter, {})));
  for (const Rx77WizardStep& step : Rx77WizardSteps()) {
    const std::map<std::string, std::string> measured = {
        {"L", "100"}, {"E", "10"}, {"L0", "12"}, {"L1", "12.5"}, {"A", "5"}, {"X", "8.25"}};
    std::vector<std::string> typed;
    for (const MeasuredField& f : step.fields) typed.push_back(measured.at(f.letter));
    const BuildResult built = step.build(typed);
    ASSERT_TRUE(std::holds_alternative<ByteStrings>(built)) << step.key;
    session.Pressed(rx77, step, typed, "usb");
    sent += Joined(std::get<ByteStrings>(built));
  }
  session.Pressed(rx42, std::get<ByteStrings>(BuildRow(cutter, {})), "parallel:LPT1");
  sent += Joined(std::get<ByteStrings>(BuildRow(cutter, {})));
  const std::string profile = session.Profile("2026-12-13 09:30", "qvsetup 1.0");
  std::string err;
  EXPECT_EQ(AppliedBytes(profile, err), sent) << err << profile;
  const std::string first = profile.substr(0, profile.find('\n'));
  EXPECT_EQ(first, "# 2026-12-13 09:30 由 qvsetup 1.0 保存；设备：parallel:LPT1、usb");
  EXPECT_NE(profile.find("\nmodel rx42\n"), std::string::npos);
  EXPECT_NE(profile.find("\nmodel rx77\ntwo-page-step1\n"), std::string::npos) << profile;
  EXPECT_NE(profile.find("two-page-step4=E=10,L0=12,L1=12.5,L=100\n"), std::string::npos) << profile;
  EXPECT_EQ(session.size(), 2 + Rx77WizardSteps().size());
}

// A press applied from a profile: a wizard step kept as the profile names it, a button as it was sent.
TEST(Session, AppliedPressesWizardStepsByNameButtonsAsSent) {
  const Model& rx77 = *FindModel("rx77");
  const Row& margin = *FindRowById(rx77, ModelRows(rx77).front()->id);
  Session session;
  const ByteStrings step = std::get<ByteStrings>(Rx77WizardSteps().front().build({}));
  session.Applied(rx77, "Two-Page-Step1", step, "usb");
  const ByteStrings writes = std::get<ByteStrings>(BuildRow(margin, {}));
  session.Applied(rx77, margin.key, writes, "usb");
  Session pressed;
  pressed.Pressed(rx77, writes, "usb");
  const std::string profile = session.Profile("t", "p"), button = pressed.Profile("t", "p");
  EXPECT_EQ(profile.substr(profile.find('\n') + 1),
            "model rx77\nTwo-Page-Step1\n" + button.substr(button.find("model rx77\n") + 11));
}

TEST(Session, MeasuredTextIsTheShortestThatReadsBack) {
  const std::pair<const char*, const char*> cases[] = {
      {"10", "10"}, {"12.5", "12.5"}, {"0.1", "0.1"}, {"010.250", "10.25"}, {" 7 ", "7"}, {"abc", "0"}};
  for (const auto& [typed, text] : cases) EXPECT_EQ(MeasuredText(typed), text) << typed;
}

}  // namespace
}  // namespace qv::cli
