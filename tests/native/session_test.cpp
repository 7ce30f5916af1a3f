// The desktop program's session, saved as a profile: every press reads back
// through qvset's own profile reading as the very bytes the panel sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>

#include "native/cli_fixture.hpp"
#include "jobs/presses.hpp"
#include "models/decode.hpp"
#include "models/session.hpp"
#include "models/settings_text.hpp"
#include "protocol/frames.hpp"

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

// The writes of the presses qvset apply makes of a profile, in order.
ByteStrings AppliedWrites(const std::string& profile, std::string& err) {
  TempDir dir;
  const fs::path path = dir.path / "session.profile";
  std::ofstream(path) << profile;
  std::ostringstream out, errors;
  std::istringstream in;
  Io io{in, out, errors, Verbosity::Normal};
  int status = 0;
  Findings found = FindingsOnErr(io);
  auto source = PressesForProfile(path.string(), *StandardInput(io), found, status);
  err = errors.str();
  ByteStrings writes;
  if (!source) return writes;
  const auto walk = source->Walk();
  for (const Press* p; (p = walk());) writes.insert(writes.end(), p->writes.begin(), p->writes.end());
  return writes;
}

// The same, their bytes end to end, as hex.
std::string AppliedBytes(const std::string& profile, std::string& err) { return Joined(AppliedWrites(profile, err)); }

// What a profile holds after its comment line.
std::string Body(const std::string& profile) { return profile.substr(profile.find('\n') + 1); }

// Bytes no button of the RX-42 writes: the Chinese-direction frame its reset carries.
const ByteString kNoButtons = ShortFrame(0x07, 0x01, 0x01);

// A press that reached the printer at device: "rx42 cutter=on", "rx77 two-page-step4=E=40,…" as a
// panel or an applied profile makes it; "rx42 ?" writes kNoButtons.
struct Pressing {
  const char* device;
  const char* press;
};

void Record(Session& session, const Pressing& p) {
  const std::string text = p.press;
  const Model& model = *FindModel(text.substr(0, text.find(' ')));
  const std::string setting = text.substr(text.find(' ') + 1);
  if (setting == "?") return session.Pressed(model, {kNoButtons}, p.device);
  const auto resolved = ResolveSetting(model, setting);
  const auto* writes = std::holds_alternative<Resolved>(resolved)
                           ? std::get_if<ByteStrings>(&std::get<Resolved>(resolved).writes)
                           : nullptr;
  ASSERT_NE(writes, nullptr) << text;
  session.Applied(model, setting, *writes, p.device);
}

TEST(Session, EveryButtonOfEveryPanelReadsBackAsItsBytes) {
  Session session;
  std::string sent;
  int device = 0;  // each press on a device of its own, so that none makes another pointless
  for (const Model& m : AllModels()) {
    for (const Row* row : ModelRows(m)) {
      for (const RowInput& input : SampleInputs(*row)) {
        const BuildResult built = BuildRow(*row, input);
        if (!std::holds_alternative<ByteStrings>(built)) continue;  // refused: nothing reached a printer
        session.Pressed(m, std::get<ByteStrings>(built), "serial:COM" + std::to_string(++device));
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
  for (const WizardStep& step : Rx77WizardSteps()) {
    const std::map<std::string, std::string> measured = {
        {"L", "100"}, {"E", "10"}, {"L0", "12"}, {"L1", "12.5"}, {"A", "5"}, {"X", "8.25"}};
    std::vector<std::string> typed;
    for (const MeasuredField& f : step.fields) typed.push_back(measured.at(f.letter));
    const BuildResult built = step.build(typed);
    ASSERT_TRUE(std::holds_alternative<ByteStrings>(built)) << step.key;
    session.Pressed(rx77, step, typed, "usb");
    sent += Joined(std::get<ByteStrings>(built));
  }
  // Another setting than the first press's, which it would make pointless.
  const std::vector<const Row*> rows = ModelRows(rx42);
  const Row& width = **std::find_if(rows.begin(), rows.end(),
                                    [](const Row* r) { return std::string(r->key) == "paper-width=57mm"; });
  session.Pressed(rx42, std::get<ByteStrings>(BuildRow(width, {})), "parallel:LPT1");
  sent += Joined(std::get<ByteStrings>(BuildRow(width, {})));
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

// A press is let go when later presses of the same model on the same device set
// again all it set, with no barrier anywhere between; everything else is kept.
TEST(Session, APressIsLetGoOnlyWhenLaterOnesSetAgainAllItSet) {
  const char* const a = "serial:COM1";
  const char* const b = "parallel:LPT1";
  const char* const step4 = "rx77 two-page-step4=E=40,L0=45,L1=200,L=152";
  struct Case {
    const char* what;
    std::vector<Pressing> presses;
    const char* kept;  // the profile after its comment line, values as sent (40 mm goes out as 39.94)
  };
  const Case cases[] = {
      {"the same setting twice: the later", {{a, "rx42 cutter=on"}, {a, "rx42 cutter=off"}},
       "model rx42\ncutter=off\n"},
      {"the printer's speed changed between: both kept",
       {{a, "rx77 printer-baud=4800"}, {a, "rx77 printer-baud=9600"}},
       "model rx77\nprinter-baud=4800\nprinter-baud=9600\n"},
      {"a value sent again: once", {{a, "rx77 left-margin=10"}, {a, "rx77 left-margin=12"}, {a, "rx77 left-margin=10"}},
       "model rx77\nleft-margin=9.95mm\n"},
      {"other settings between: still the later",
       {{a, "rx42 cutter=on"}, {a, "rx42 paper-width=57mm"}, {a, "rx42 cutter=off"}},
       "model rx42\npaper-width=57mm\ncutter=off\n"},
      {"a factory reset between: all kept",
       {{a, "rx42 cutter=on"}, {a, "rx42 factory-reset"}, {a, "rx42 cutter=off"}},
       "model rx42\ncutter=on\nfactory-reset\ncutter=off\n"},
      {"a reset of another device between: all kept (a profile goes to one printer)",
       {{a, "rx42 cutter=on"}, {b, "rx77 factory-reset"}, {a, "rx42 cutter=off"}},
       "model rx42\ncutter=on\nmodel rx77\nfactory-reset\nmodel rx42\ncutter=off\n"},
      {"a reset of plain writes is a reset all the same",
       {{a, "rx61 cutter=on"}, {a, "rx61 factory-reset"}, {a, "rx61 cutter=off"}},
       "model rx61\ncutter=on\nfactory-reset\ncutter=off\n"},
      {"bytes no button writes: all kept", {{a, "rx42 cutter=on"}, {a, "rx42 ?"}, {a, "rx42 cutter=off"}},
       "model rx42\ncutter=on\n# 1B 7C 77 01 07 01\ncutter=off\n"},
      {"different devices: both", {{a, "rx42 cutter=on"}, {b, "rx42 cutter=off"}},
       "model rx42\ncutter=on\ncutter=off\n"},
      {"another model's setting of the name: another setting",
       {{a, "rx41 paper-width=57mm"}, {a, "rx42 paper-width=76mm"}, {a, "rx41 paper-width=76mm"}},
       "model rx42\npaper-width=76mm\nmodel rx41\npaper-width=76mm\n"},
      {"two buttons of one setting", {{a, "rx23 cut-position=25"}, {a, "rx23 cut-position=zero"}},
       "model rx23\ncut-position=zero\n"},
      {"a block, then one of its settings: both", {{a, "rx77 auto-loading=50"}, {a, "rx77 sheet-loading=40"}},
       "model rx77\nauto-loading=49.96mm\nsheet-loading=39.94mm\n"},
      {"a block, then each of its settings: those",
       {{a, "rx77 auto-loading=50"}, {a, "rx77 sheet-loading=40"}, {a, "rx77 continuous-loading=45"}},
       "model rx77\nsheet-loading=39.94mm\ncontinuous-loading=44.95mm\n"},
      {"settings, then a block of them: the block",
       {{a, "rx77 sheet-loading=40"}, {a, "rx77 continuous-loading=45"}, {a, "rx77 auto-loading=50"}},
       "model rx77\nauto-loading=49.96mm\n"},
      {"page-change feeds, then page change without: both (the feeds stay)",
       {{a, "rx77 page-change-feed-distance=40"}, {a, "rx77 page-change-feed=off"}},
       "model rx77\npage-change-feed-distance=39.94mm\npage-change-feed=off\n"},
      {"a wizard's corrections twice: the later",
       {{a, step4}, {a, "rx77 two-page-step4=E=41,L0=45,L1=200,L=152"}},
       "model rx77\ntwo-page-step4=E=41,L0=45,L1=200,L=152\n"},
      {"a wizard's corrections, then one of them: both", {{a, step4}, {a, "rx77 continuous-loading=45"}},
       "model rx77\ntwo-page-step4=E=40,L0=45,L1=200,L=152\ncontinuous-loading=44.95mm\n"},
      {"a wizard's first step restores the defaults: all kept",
       {{a, "rx77 left-margin=10"}, {a, "rx77 two-page-step1"}, {a, "rx77 left-margin=12"}},
       "model rx77\nleft-margin=9.95mm\ntwo-page-step1\nleft-margin=12.00mm\n"},
      {"a one-page correction, then its loading distance: the distance",
       {{a, "rx77 one-page-step3=A=45,X=40"}, {a, "rx77 sheet-loading=40"}}, "model rx77\nsheet-loading=39.94mm\n"},
  };
  for (const Case& c : cases) {
    Session session;
    for (const Pressing& p : c.presses) Record(session, p);
    const std::string profile = session.Profile("t", "p");
    EXPECT_EQ(Body(profile), c.kept) << c.what;
    std::string err;
    EXPECT_FALSE(AppliedWrites(profile, err).empty()) << c.what << ": " << err;
  }
}

// A long session of one model's presses on two devices, a reset now and then:
// its profile leaves a printer as every press of it would, in far fewer lines.
TEST(Session, ALongSessionsProfileLeavesThePrinterAsTheWholeSessionDid) {
  const Model& rx77 = *FindModel("rx77");
  std::vector<std::string> settings;
  for (const SettingInfo& info : DescribeSettings(rx77)) {
    const std::string key = info.key.substr(0, info.key.find('='));
    if (info.values.empty() && info.letters.empty()) {
      settings.push_back(info.key);
    } else if (info.letters.empty()) {
      for (const char* v : {"0", "3", "5"}) settings.push_back(key + "=" + v);
    }
  }
  settings.push_back("two-page-step4=E=40,L0=45,L1=200,L=152");
  settings.push_back("one-page-step3=A=45,X=40");
  Session session;
  ByteStrings sent;
  std::size_t presses = 0;
  std::uint32_t random = 12345;
  constexpr int kPresses = 10000;
  for (int i = 0; i < kPresses; ++i) {
    random = random * 1103515245u + 12345u;
    const std::string& setting = settings[(random >> 8) % settings.size()];
    // The resets, the wizards' first steps and the printer's speed are one press in about a hundred.
    const bool reset = setting.find("factory-reset") == 0 || setting.find("step1") != std::string::npos ||
                       setting.find("printer-baud") == 0;
    if (reset && (random >> 20) % 100 != 0) continue;
    const auto resolved = ResolveSetting(rx77, setting);
    const ByteStrings& writes = std::get<ByteStrings>(std::get<Resolved>(resolved).writes);
    session.Applied(rx77, setting, writes, (random >> 16) % 2 ? "usb" : "serial:COM1");
    sent.insert(sent.end(), writes.begin(), writes.end());
    ++presses;
  }
  auto state = [&](const ByteStrings& writes) {
    ByteString bytes;
    for (const ByteString& w : writes) bytes.insert(bytes.end(), w.begin(), w.end());
    PrinterState printer(rx77);
    for (const Decoded& d : DecodeAll(rx77, bytes, ExtraCommandsFor(rx77))) printer.Apply(d);
    std::string table;
    for (const Setting& s : printer.Table()) table += s.name + "=" + s.value + "\n";
    return table;
  };
  std::string err;
  const std::string profile = session.Profile("t", "p");
  EXPECT_EQ(state(AppliedWrites(profile, err)), state(sent)) << err;
  EXPECT_LT(session.size(), presses / 10) << presses << " presses\n" << profile;
}

// Past its most presses kept, a session says it is too long and lets go of them.
TEST(Session, PastItsMostPressesASessionIsTooLongAndLetsGo) {
  Session session(3);
  EXPECT_EQ(Session().most(), 1'000'000u);
  const char* const a = "serial:COM1";
  for (const char* press : {"rx42 cutter=on", "rx42 factory-reset", "rx42 cutter=off", "rx42 cutter=on"}) {
    Record(session, {a, press});
  }
  // A press made pointless does not count: three kept, the most.
  EXPECT_FALSE(session.tooLong());
  EXPECT_EQ(Body(session.Profile("t", "p")), "model rx42\ncutter=on\nfactory-reset\ncutter=on\n");
  Record(session, {a, "rx42 paper-width=57mm"});
  EXPECT_TRUE(session.tooLong());
  EXPECT_FALSE(session.empty());  // something reached a printer: "nothing to save" would be wrong
  EXPECT_EQ(session.size(), 0u);  // nothing held any more
  EXPECT_EQ(session.Profile("t", "p"), "");
  Record(session, {a, "rx42 cutter=off"});
  EXPECT_TRUE(session.tooLong());
  EXPECT_EQ(session.size(), 0u);
}

// The session grows with its presses, not with their square: 300,000 presses
// that all stay (a third on as many devices, then a reset between every two)
// recorded and saved well within a second; as many that set the same few
// settings again keep only those.
TEST(Session, ThreeHundredThousandPressesRecordedAndSavedInLinearTime) {
#if defined(__SANITIZE_ADDRESS__) || !defined(NDEBUG)
  constexpr int kSlowerBuild = 8;  // sanitizers, no optimisation: a square would still take minutes
#else
  constexpr int kSlowerBuild = 1;
#endif
  const Model& rx42 = *FindModel("rx42");
  auto writes = [&](const char* setting) {
    return std::get<ByteStrings>(std::get<Resolved>(ResolveSetting(rx42, setting)).writes);
  };
  const ByteStrings cutter = writes("cutter=on"), reset = writes("factory-reset"), width = writes("paper-width=57mm");
  constexpr std::size_t kPresses = 300'000;
  std::vector<std::string> devices;
  for (std::size_t i = 0; i < kPresses / 3; ++i) devices.push_back("file:printer-" + std::to_string(i));
  const auto start = std::chrono::steady_clock::now();
  Session all;
  for (std::size_t i = 0; i < kPresses; ++i) {
    if (i < devices.size()) {
      all.Pressed(rx42, width, devices[i]);
    } else {
      all.Pressed(rx42, i % 2 ? reset : cutter, devices[i % 3]);
    }
  }
  const std::string profile = all.Profile("t", "p");
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, std::chrono::seconds(kSlowerBuild)) << std::chrono::duration<double>(took).count() << " s";
  EXPECT_EQ(all.size(), kPresses);
  EXPECT_EQ(std::count(profile.begin(), profile.end(), '\n'), static_cast<long>(kPresses + 2));

  Session few;
  for (std::size_t i = 0; i < kPresses; ++i) few.Pressed(rx42, i % 2 ? width : cutter, devices[i % 3]);
  // Two settings on each of three devices: the last six presses, one of each.
  std::string last = "model rx42\n";
  for (std::size_t i = kPresses - 6; i < kPresses; ++i) last += i % 2 ? "paper-width=57mm\n" : "cutter=on\n";
  EXPECT_EQ(Body(few.Profile("t", "p")), last);
}

TEST(Session, MeasuredTextIsTheShortestThatReadsBack) {
  const std::pair<const char*, const char*> cases[] = {
      {"10", "10"}, {"12.5", "12.5"}, {"0.1", "0.1"}, {"010.250", "10.25"}, {" 7 ", "7"}, {"abc", "0"}};
  for (const auto& [typed, text] : cases) EXPECT_EQ(MeasuredText(typed), text) << typed;
}

}  // namespace
}  // namespace qv::cli
