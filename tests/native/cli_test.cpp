// qvset's verbs, run in process: show, send (to files and ptys), apply, decode, emulate.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <atomic>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <thread>

#include "native/cli_fixture.hpp"
#include "cli/verbs/verbs.hpp"
#include "jobs/fleet.hpp"
#include "cli/output.hpp"
#include "cli/platform.hpp"
#include "models/settings_text.hpp"
#include "base/text.hpp"
#include "device/present.hpp"
#include "device/recording_backend.hpp"
#include "i18n/i18n.hpp"
#include "models/rx77_wizards.hpp"

namespace qv::cli {
namespace {

using namespace ::qv::jobs;  // the jobs under the verbs

namespace fs = std::filesystem;
using namespace ::qv::cli::fixture;

// Hand-typed hex, one write a line, as `show` prints it.
std::string Lines(std::initializer_list<const char*> writes) {
  std::string out;
  for (const char* w : writes) out += std::string(w) + "\n";
  return out;
}

// A pty whose slave this test holds open (so the line settings stay to be read).
struct Pty {
  int master = -1, slave = -1;
  std::string name;
  Pty() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ::grantpt(master);
    ::unlockpt(master);
    name = ::ptsname(master);
    slave = ::open(name.c_str(), O_RDWR | O_NOCTTY);
  }
  ~Pty() {
    ::close(slave);
    ::close(master);
  }
  std::string Drain() const {
    std::string got;
    char buf[4096];
    pollfd p{master, POLLIN, 0};
    while (::poll(&p, 1, 100) > 0) {
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }
};

// The target of a device as -d names it.
std::optional<DeviceTarget> TargetFor(const DeviceOptions& d, std::string& why) { return qv::TargetFor(d.device, d.line, why); }

// qvset itself, built next to the tests, in the C locale: its status and what it said.
std::string QvsetBinary() {
  return (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "src/cli/qvset").string();
}

Outcome RunQvset(const std::vector<std::string>& args) {
  const std::string binary = QvsetBinary();
  std::vector<char*> argv{const_cast<char*>(binary.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  char locale[] = "LC_ALL=C";
  // The run's own journal (environment.cpp), not the default one, and the lock
  // folder the tests keep, so that a line qvset opens never locks in the system's.
  const char* journal = ::getenv("QVSET_JOURNAL");
  std::string journalSetting = std::string("QVSET_JOURNAL=") + (journal ? journal : "");
  const char* locks = std::getenv("QV_TEST_LOCK_DIR");
  std::string lockDir = std::string("QV_TEST_LOCK_DIR=") + (locks ? locks : "");
  char* env[] = {locale, journalSetting.data(), locks ? lockDir.data() : nullptr, nullptr};
  int out[2], err[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0) return {-1, "", "no pipe"};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::execve(argv[0], argv.data(), env);
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  const auto drain = [](int fd) {
    std::string got;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return got;
  };
  Outcome r{-1, drain(out[0]), drain(err[0])};
  int status = 0;
  ::waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

// No byte that a terminal would act on: every control byte but the line ends is escaped.
bool Shown(const std::string& text) {
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && c != '\n') || b == 0x7F) return false;
  }
  return true;
}

TEST(CliShow, EachModelIncludingRefusalsAndUsageErrors) {
  struct Case {
    const char* model;
    std::vector<std::string> settings;
    int status;
    std::string out;
    std::string err;  // the start of what goes to stderr
  };
  const std::string twoPageStep4 = Lines({"1B 7C 77 00 A0 16", "02", "1B 7C 77 00 A0 17", "A8",     // loading 48 mm
                                          "1B 7C 77 00 A0 18", "05", "1B 7C 77 00 A0 19", "89",     // error 100 mm up
                                          "1B 7C 77 00 A0 0E 01", "1B 7C 77 00 A0 21", "02",        // feeds 48.5 mm
                                          "1B 7C 77 00 A0 22", "AF", "1B 7C 77 00 A0 23", "02", "1B 7C 77 00 A0 24",
                                          "AF"});
  const Case cases[] = {
      {"rx41", {"command-mode=escpos"}, 0, Lines({"1B 7C 77 00 10 00"}), ""},
      {"rx42", {"paper-width=57mm"}, 0, Lines({"1B 7C 77 00 05 01"}), ""},
      {"rx61", {"pin-alignment=7"}, 0, Lines({"1B 7C 77 00 08", "07"}), ""},
      {"rx61", {"pin-alignment=16"}, 2, "", "qvset: pin-alignment=16: out of range; pin-alignment takes list entry 0..15\n"},
      {"rx23", {"cut-position=25mm,back"}, 0, Lines({"1B 7C 77 00 AA 63", "80", "C8"}), ""},
      {"rx23", {"cut-position=back:25.125"}, 0, Lines({"1B 7C 77 00 AA 63", "80", "C9"}), ""},
      {"rx23", {"cut-position=zero"}, 0, Lines({"1B 7C 77 00 AA 63 00 00"}), ""},
      // What is sent differs from what was typed: a note says so.
      {"rx77", {"left-margin=10"}, 0, Lines({"1B 7C 77 00 A0 1B", "00", "1B 7C 77 00 A0 1C", "8D"}),
       "qvset: note: left-margin=10 sends 141 steps, which is 9.95 mm.\n"},
      {"rx77", {"left-margin=10mm"}, 0, Lines({"1B 7C 77 00 A0 1B", "00", "1B 7C 77 00 A0 1C", "8D"}),
       "qvset: note: left-margin=10mm sends 141 steps, which is 9.95 mm.\n"},
      {"rx77", {"left-margin=-1"}, 2, "", "qvset: left-margin=-1: out of range; left-margin takes 0..4623.92 mm\n"},
      {"rx77", {"left-margin=4624"}, 2, "", "qvset: left-margin=4624: out of range; left-margin takes 0..4623.92 mm\n"},
      {"rx77", {"sheet-feed-wait=3s"}, 0, Lines({"1B 7C 77 00 A0 1A", "03"}), ""},
      {"rx77", {"sheet-feed-wait=6"}, 2, "", "qvset: sheet-feed-wait=6: out of range; sheet-feed-wait takes 0..5 s\n"},
      {"rx77",
       {"factory-defaults"},
       0,
       Lines({"1B 7C 77 00 AA", "1B 7C 77 00 A0 13 00", "1B 7C 77 00 A0 16", "02", "1B 7C 77 00 A0 17", "C4"}),
       ""},
      {"rx77", {"two-page-step4=100,10,12,12"}, 0, twoPageStep4, ""},
      {"rx77", {"two-page-step4=100mm,10mm,12mm,12mm"}, 0, twoPageStep4, ""},
      {"rx77", {"one-page-step3=1,15"}, 2, "", "qvset: one-page-step3=1,15: A and X must each be more than 1 mm; measure again\n"},
      // Usage errors: nothing is shown when one setting is wrong.
      {"rx77", {"left-margin=10", "paper-width=57mm"}, 2, "", "qvset: paper-width=57mm: no such setting of rx77; "},
      {"rx41", {"cutter=on"}, 2, "", "qvset: cutter=on: no such setting of rx41; "},
      {"rx42", {"paper-width"}, 2, "", "qvset: paper-width: one of paper-width=76mm, paper-width=57mm\n"},
      {"rx77", {"left-margin"}, 2, "", "qvset: left-margin: needs a value: left-margin=MM\n"},
      {"rx61", {"pin-alignment=x"}, 2, "", "qvset: pin-alignment=x: 'x' is not a list entry; pin-alignment takes list entry 0..15.\n"},
      {"rx77", {"two-page-step4=1,2"}, 2, "", "qvset: two-page-step4=1,2: takes 4 distances in mm: "},
      {"rx42", {"reset=now"}, 2, "", "qvset: reset=now: takes no value\n"},
      {"rx99", {"reset"}, 2, "", "qvset: unknown model 'rx99'; models: " + ModelKeys(" ") + "\n"},
  };
  for (const auto& c : cases) {
    const Outcome r = Call([&](Io io) { return RunShow(c.model, c.settings, false, io); });
    const std::string what = std::string(c.model) + " " + c.settings.back();
    EXPECT_EQ(r.status, c.status) << what;
    EXPECT_EQ(r.out, c.out) << what;
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << what;
    if (c.err.empty()) {
      EXPECT_EQ(r.err, "") << what;
    }
  }
}

TEST(CliShow, Json) {
  const Outcome r = Call([](Io io) { return RunShow("rx77", {"left-margin=10", "print-speed=fast"}, true, io); });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Parsed(r.out), Json::parse(R"j({"model": "rx77", "settings": [
    {"setting": "left-margin=10", "caption": "左边距(单位:mm)", "writes": ["1B 7C 77 00 A0 1B", "00", "1B 7C 77 00 A0 1C", "8D"],
     "value": {"typed": "10", "sent": "9.95mm", "steps": 141, "differs": true}},
    {"setting": "print-speed=fast", "caption": "快速打印", "writes": ["1B 7C 77 00 A0 02 00"]}
  ]})j"));
}

// What show says was sent is what decode reads back from the bytes, direction and all.
TEST(CliShow, SentReadsAsDecodeReadsIt) {
  struct Case {
    const char* model;
    const char* setting;
    const char* sent;
  };
  const Case cases[] = {
      {"rx23", "cut-position=10.3,back", "10.25mm,back"},
      {"rx23", "cut-position=BACK:10.3", "10.25mm,back"},
      {"rx23", "cut-position=10.3", "10.25mm"},
      {"rx77", "page-change-error=5,back", "4.94mm,back"},
      {"rx77", "page-change-error=5", "4.94mm"},
  };
  DecodeOptions hex;
  hex.hex = true;
  for (const Case& c : cases) {
    const Outcome shown = Call([&](Io io) { return RunShow(c.model, {c.setting}, true, io); });
    const Json setting = Parsed(shown.out)["settings"][0];
    EXPECT_EQ(setting["value"]["sent"], c.sent) << c.setting;
    std::string written;
    for (const Json& w : setting["writes"]) written += w.get<std::string>() + "\n";
    const Outcome decoded = Call([&](Io io) { return RunDecode(c.model, "-", hex, io); }, written);
    const std::string key = std::string(c.setting).substr(0, std::string(c.setting).find('='));
    EXPECT_NE(decoded.out.find("\t" + key + "=" + c.sent + "\t"), std::string::npos) << decoded.out;
  }
}

// Every row of every table answers to its key on the command line, and to no other row's.
TEST(CliSettings, EveryRowReachable) {
  for (const Model& m : AllModels()) {
    const auto rows = ModelRows(m);
    for (const Row* row : rows) {
      std::string arg = row->key;
      RowInput input;
      if (row->kind == ValueKind::ListIndex) {
        arg += "=3";
        input.listIndex = 3;
      } else if (row->kind != ValueKind::None) {
        arg += "=1";
        input.text = "1";
      }
      auto r = ResolveSetting(m, arg);
      ASSERT_TRUE(std::holds_alternative<Resolved>(r)) << m.key << " " << arg;
      EXPECT_EQ(std::get<Resolved>(r).caption, row->caption) << m.key << " " << arg;
      EXPECT_EQ(std::get<ByteStrings>(std::get<Resolved>(r).writes), std::get<ByteStrings>(BuildRow(*row, input)))
          << m.key << " " << arg;
    }
    const std::size_t wizards = std::string(m.key) == "rx77" ? 4 : 0;
    EXPECT_EQ(DescribeSettings(m).size(), rows.size() + wizards) << m.key;
  }
}

TEST(CliSettings, ListsKeysValuesAndCaptions) {
  EXPECT_EQ(Call([](Io io) { return RunSettings("rx23", false, io); }).out,
            "paper-width=48mm                       RX-23(48mm)\n"
            "paper-width=54mm                       RX-23(54mm)\n"
            "cut-position=MM[,back]  0..4095.99 mm  设置切纸位置\n"
            "cut-position=zero                      切纸位置清零\n"
            "factory-reset=rx23                     RX23 恢复出厂设置\n"
            "  rx23-factory-reset                   same as factory-reset=rx23\n"
            "factory-reset=rx24                     RX24 恢复出厂设置\n"
            "  rx24-factory-reset                   same as factory-reset=rx24\n"
            "\n"
            "MM[,back]: ',back' after a distance, or 'back:' before it, means backward.\n");
  const std::string rx77 = Call([](Io io) { return RunSettings("rx77", false, io); }).out;
  EXPECT_NE(rx77.find("\nsheet-feed-wait=S                 0..5 s         单页纸进纸等待时间s\n"), std::string::npos);
  // Named, in the order of the wizard's boxes; the positional form keeps its older order.
  EXPECT_NE(rx77.find("\ntwo-page-step4=E=…,L0=…,L1=…,L=…  mm each        第4步"), std::string::npos) << rx77;
  EXPECT_NE(rx77.find("\none-page-step3=A,X                mm each        第3步"), std::string::npos) << rx77;
  // The wizard's letters in the words of the wizard's own labels.
  EXPECT_NE(rx77.find("\n  L0  第1页第1行实际距离\n"), std::string::npos) << rx77;
  EXPECT_NE(rx77.find("\n  X   首行期望打印距离\n"), std::string::npos) << rx77;
  // models: one line a model in the registry's order, key, name and attachment in columns
  // two spaces past the longest of each.
  std::size_t keyWidth = 0, nameWidth = 0;
  for (const Model& m : AllModels()) {
    keyWidth = std::max(keyWidth, std::strlen(m.key));
    nameWidth = std::max(nameWidth, std::strlen(m.name));
  }
  std::string listed;
  for (const Model& m : AllModels()) {
    listed += std::string(m.key) + std::string(keyWidth + 2 - std::strlen(m.key), ' ') + m.name +
              std::string(nameWidth + 2 - std::strlen(m.name), ' ') + m.portHint + "\n";
  }
  EXPECT_EQ(Call([](Io io) { return RunModels(false, io); }).out, listed);
  EXPECT_NE(listed.find("\nrx61  RX61/61C  "), std::string::npos) << listed;
}

// Values are read strictly: a number and nothing else, full-width forms taken as ASCII.
TEST(CliShow, StrictValues) {
  struct Case {
    const char* model;
    const char* setting;
    int status;
    const char* out;  // the value bytes that follow the prefixes, or the start of the message
  };
  const Case cases[] = {
      {"rx77", "left-margin=１０", 0, "00 8D"},             // full-width digits
      {"rx77", "left-margin=１０．５ｍｍ", 2, "'１０．５ｍｍ' is not a distance in millimetres"},
      {"rx77", "left-margin=１０．５mm", 0, "00 94"},        // full-width full stop
      {"rx77", "left-margin=10 mm", 0, "00 8D"},
      {"rx77", "left-margin=.5", 0, "00 07"},
      {"rx77", "left-margin=－1", 2, "out of range; left-margin takes"},  // full-width sign
      {"rx77", "left-margin=4623.92", 0, "FF FF"},          // the largest listed is accepted
      {"rx77", "left-margin=abc", 2, "'abc' is not a distance in millimetres; left-margin takes 0..4623.92 mm."},
      {"rx77", "left-margin=", 2, "no value is given; left-margin takes 0..4623.92 mm."},
      {"rx77", "left-margin=0x10", 2, "'0x10' is not a distance"},
      {"rx77", "left-margin=1cm", 2, "'1cm' is not a distance"},
      {"rx77", "left-margin=10abc", 2, "'10abc' is not a distance"},
      {"rx77", "left-margin=10,5", 2, "'10,5' is not a distance"},
      {"rx77", "left-margin=5e3", 2, "'5e3' is not a distance"},
      {"rx77", "left-margin=1.2.3", 2, "'1.2.3' is not a distance"},
      {"rx77", "sheet-feed-wait=2.5", 2, "'2.5' is not a whole number of seconds; sheet-feed-wait takes 0..5 s."},
      {"rx77", "sheet-feed-wait=３s", 0, "03"},
      {"rx77", "density-fast-180=7mm", 2, "'7mm' is not a whole number"},
      {"rx77", "chinese-spacing=2.5", 0, "02"},
      {"rx77", "page-change-error=10,BACK", 0, "80 8D"},     // backward in any case
      {"rx77", "page-change-error=Back:10", 0, "80 8D"},
      {"rx77", "page-change-error=10,forward", 2, "'10,forward' is not a distance"},
      {"rx23", "cut-position=4095.99", 0, "7F FF"},
      {"rx61", "pin-alignment=+3", 2, "'+3' is not a list entry"},
      {"rx77", "two-page-step4=100,10,12,12x", 2, "'12x' is not a distance in millimetres"},
      {"rx77", "two-page-step4=１００，１０，１２，１２", 0, "02 A8"},  // full-width comma too
  };
  for (const auto& c : cases) {
    const Outcome r = Call([&](Io io) { return RunShow(c.model, {c.setting}, false, io); });
    EXPECT_EQ(r.status, c.status) << c.setting << "\n" << r.err;
    if (c.status == 0) {
      // The value bytes are the one- and two-character lines.
      std::string values, line;
      for (std::istringstream lines(r.out); std::getline(lines, line);) {
        if (line.size() == 2) values += (values.empty() ? "" : " ") + line;
      }
      EXPECT_EQ(values.substr(0, std::strlen(c.out)), c.out) << c.setting;
    } else {
      EXPECT_EQ(r.out, "") << c.setting;
      EXPECT_EQ(r.err.rfind("qvset: " + std::string(c.setting) + ": " + c.out, 0), 0u) << c.setting << "\n" << r.err;
    }
  }
  // -q keeps the notes back; -v shows the steps beside the bytes.
  std::istringstream in;
  std::ostringstream out, err;
  EXPECT_EQ(RunShow("rx77", {"left-margin=10"}, false, Io{in, out, err, Verbosity::Quiet}), 0);
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(RunShow("rx77", {"left-margin=10"}, false, Io{in, out, err, Verbosity::Verbose}), 0);
  EXPECT_EQ(out.str().rfind("1B 7C 77 00 A0 1B\n00\n1B 7C 77 00 A0 1C\n8D\n# left-margin=10: 左边距(单位:mm); 141 steps, 9.95mm\n", 0), 0u)
      << out.str();
}

// A wizard step's distances by name, in any order and case, each once; or by place.
TEST(CliShow, WizardDistancesByName) {
  const auto show = [](const std::string& setting) {
    return Call([&](Io io) { return RunShow("rx77", {setting}, false, io); });
  };
  const Outcome twoPage = show("two-page-step4=100,10,12,12"), onePage = show("one-page-step3=45,40");
  ASSERT_EQ(twoPage.status, 0);
  ASSERT_EQ(onePage.status, 0);
  struct Case {
    const char* setting;
    const Outcome* same;  // sends what this sends, or:
    const char* err;      // the message after "qvset: SETTING: "
  };
  const Case cases[] = {
      {"two-page-step4=E=10,L0=12,L1=12,L=100", &twoPage, nullptr},
      {"two-page-step4=l=100mm, l1 = 12 ,E=10,L0=12", &twoPage, nullptr},
      {"two-page-step4=L=１００，E=１０，L0=１２，L1=１２", &twoPage, nullptr},
      {"one-page-step3=X=40,A=45", &onePage, nullptr},
      {"two-page-step4=E=10,L0=12,L0=12,L=100", nullptr, "L0 is given twice; two-page-step4 takes each of E, L0, L1, L once\n"},
      {"two-page-step4=E=10,L0=12,L=100", nullptr, "missing: L1; two-page-step4 takes each of E, L0, L1, L once\n"},
      {"two-page-step4=E=10", nullptr, "missing: L0, L1, L; two-page-step4 takes each of E, L0, L1, L once\n"},
      {"two-page-step4=E=10,L2=12,L1=12,L=100", nullptr, "two-page-step4 has no distance 'L2'; its distances: E, L0, L1, L\n"},
      {"two-page-step4=E=10,12,L1=12,L=100", nullptr,
       "'12' has no name; name every distance or none: two-page-step4=E=…,L0=…,L1=…,L=…\n"},
      {"two-page-step4=E=,L0=12,L1=12,L=100", nullptr, "'' is not a distance in millimetres; "},
      {"two-page-step4=E=10,L0=12,L1=12,L=1cm", nullptr, "'1cm' is not a distance in millimetres; "},
      {"two-page-step4=100,10,12", nullptr,
       "takes 4 distances in mm: two-page-step4=L,E,L0,L1, or by name in any order: "
       "two-page-step4=E=…,L0=…,L1=…,L=…\n"},
      {"one-page-step3=A=45,X=40,A=45", nullptr, "A is given twice; one-page-step3 takes each of A, X once\n"},
  };
  for (const Case& c : cases) {
    const Outcome r = show(c.setting);
    if (c.same) {
      EXPECT_EQ(r.status, 0) << c.setting << "\n" << r.err;
      EXPECT_EQ(r.out, c.same->out) << c.setting;
    } else {
      EXPECT_EQ(r.status, 2) << c.setting;
      EXPECT_EQ(r.out, "") << c.setting;
      const std::string want = "qvset: " + std::string(c.setting) + ": " + c.err;
      EXPECT_EQ(r.err.substr(0, want.size()), want) << c.setting;
    }
  }
}

// A wizard's refusal is said in the user's language by qvset; the model keeps
// the desktop program's own box text, in Chinese whatever the language.
TEST(CliShow, WizardRefusalsInTheUsersLanguage) {
  struct Case {
    const char* key;
    std::vector<std::string> typed;  // in the order of the wizard's boxes
    const char* english;
    const char* chinese;
    const char* box;
  };
  const Case cases[] = {
      {"two-page-step4", {"0", "60", "200", "152"},
       "a distance computed from these comes out below zero; check the measurements, or use the detailed settings instead",
       "距离过小：算出的距离小于 0；请检查测量值，或改用详细设置", "距离过小,建议使用高级设置"},
      {"one-page-step3", {"1", "40"}, "A and X must each be more than 1 mm; measure again",
       "参数无效：A 和 X 都必须大于 1 mm，请再测量一次", "参数无效,请再测量一次"},
      {"two-page-step4", {"", "", "", "2312"}, "a distance computed from these is out of range; check the values",
       "距离超出范围：算出的距离太大；请检查输入的数值", "距离超出范围,请重新输入"},
  };
  for (const Language language : {Language::English, Language::Chinese}) {
    SetLanguage(language);
    for (const Case& c : cases) {
      const WizardStep* step = nullptr;
      for (const WizardStep& w : Rx77WizardSteps()) step = c.key == std::string(w.key) ? &w : step;
      ASSERT_NE(step, nullptr) << c.key;
      std::string setting = std::string(c.key) + "=";
      for (std::size_t i = 0; i < c.typed.size(); ++i) {
        setting += (i ? "," : "") + std::string(step->fields[i].letter) + "=" + (c.typed[i].empty() ? "0" : c.typed[i]);
      }
      const Outcome r = Call([&](Io io) { return RunShow("rx77", {setting}, false, io); });
      EXPECT_EQ(r.status, 2) << setting;
      EXPECT_EQ(r.err, "qvset: " + setting + ": " + (language == Language::English ? c.english : c.chinese) + "\n");
      const BuildResult built = step->build(c.typed);
      ASSERT_TRUE(std::holds_alternative<Refusal>(built)) << setting;
      EXPECT_EQ(std::get<Refusal>(built).message, c.box) << setting;
      EXPECT_EQ(std::get<Refusal>(built).title, "输入提醒") << setting;
    }
  }
  SetLanguage(Language::English);
}

// Models by key or by name as listed, in any case; near misses get a suggestion.
TEST(CliShow, NamesAndSuggestions) {
  struct Case {
    const char* model;
    const char* setting;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {"RX-42", "paper-width=57mm", 0, ""},
      {"rx61/61c", "factory-reset", 0, ""},
      {"RX77", "factory-defaults", 0, ""},  // the old key of the reset
      {"rx42", "reset", 0, ""},
      {"rx23", "rx24-factory-reset", 0, ""},
      {"rx77", "factory-reset", 0, ""},
      {"rx23", "factory-reset", 2, "qvset: factory-reset: one of factory-reset=rx23, factory-reset=rx24\n"},
      {"rx42", "paper-widht=57mm", 2, "qvset: paper-widht=57mm: no such setting of rx42; did you mean paper-width?\n"},
      {"rx42", "reset=now", 2, "qvset: reset=now: takes no value\n"},
      {"rx4", "reset", 2, "qvset: unknown model 'rx4'; did you mean rx41? Models: " + ModelKeys(" ") + "\n"},
  };
  for (const auto& c : cases) {
    const Outcome r = Call([&](Io io) { return RunShow(c.model, {c.setting}, false, io); });
    EXPECT_EQ(r.status, c.status) << c.model << " " << c.setting;
    EXPECT_EQ(r.err, c.err) << c.model << " " << c.setting;
  }
}

TEST(CliText, JsonStringsAreValidUtf8) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"左边距", "\"左边距\""},
      {"a\"b\\c\n\x01\x7f", "\"a\\\"b\\\\c\\n\\u0001\x7f\""},
      {"\xff\xfe", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},        // not UTF-8 at all
      {"\xE5\xB7", "\"\xEF\xBF\xBD\""},                    // cut off at the end
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // a surrogate
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},        // overlong
  };
  for (const auto& c : cases) EXPECT_EQ(JsonText(Json(c.in)), c.out) << c.in;
}

// Every model's settings list fits an 80-column terminal, wide characters counted twice.
TEST(CliText, EscapedLeavesNoControlByte) {
  struct Case {
    std::string text, shown;
  };
  const Case cases[] = {
      {"paper-width=57mm", "paper-width=57mm"},
      {"纸宽=57mm", "纸宽=57mm"},
      {"\x1b[2J\x1b]0;x\x07", "\\x1b[2J\\x1b]0;x\\x07"},
      {std::string("a\0b\tc\r\x7f", 7), "a\\x00b\\x09c\\x0d\\x7f"},
      {"\xc2\x9b" "31m", "\\xc2\\x9b" "31m"},         // C1's CSI, as UTF-8
      {"\xff\xe4\xb8 \xe4\xb8\xad", "\\xff\\xe4\\xb8 中"},  // invalid and cut-short UTF-8
      {"C:\\printer", "C:\\printer"},
      // Direction marks that would show another name: U+202E, U+2066, U+200F, U+061C.
      {"file:x\u202egpj.exe", "file:x\\xe2\\x80\\xaegpj.exe"},
      {"a\u2066b\u2069\u200fc\u061c", "a\\xe2\\x81\\xa6b\\xe2\\x81\\xa9\\xe2\\x80\\x8fc\\xd8\\x9c"},
      {"\u200d\u00e9", "\u200d\u00e9"},  // a joiner and an accent are text
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Escaped(c.text), c.shown) << c.shown;
    EXPECT_EQ(Escaped(Escaped(c.text)), c.shown) << c.shown;
  }
}

// Text a user gave (a setting, a model, a profile line, a hex character, a device
// name) comes back with its control bytes escaped; Chinese stays as it is.
TEST(CliText, EchoedTextIsEscaped) {
  TempDir dir;
  const std::string profile = (dir.path / "p.txt").string();
  DecodeOptions hex;
  hex.hex = true;
  const auto check = [&](const std::string& text) {
    std::ofstream(profile) << text;
    return Call([&](Io io) { return RunCheckProfile(profile, io); });
  };
  std::string why;
  TargetFor(Device("file:/" + std::string(PATH_MAX, 'a') + "\x1b[2J"), why);
  struct Case {
    Outcome r;
    std::string said;
  };
  const Case cases[] = {
      {Call([](Io io) { return RunShow("rx42", {"paper-width=\x1b[2J"}, false, io); }), "qvset: paper-width=\\x1b[2J: "},
      {Call([](Io io) { return RunShow("rx\x1b[31m", {"reset"}, false, io); }), "unknown model 'rx\\x1b[31m'"},
      {Call([](Io io) { return RunShow("rx42", {"纸宽=57mm"}, false, io); }), "qvset: 纸宽=57mm: no such setting"},
      {check("model rx42\npaper-width=\x1b]0;x\x07\n"), profile + ":2: paper-width=\\x1b]0;x\\x07: "},
      {check("model \x1b[2J\n"), profile + ":1: unknown model '\\x1b[2J'"},
      {check("model rx42\n\xff\xfe=on\n"), profile + ":2: \\xff\\xfe=on: no such setting"},
      {Call([&](Io io) { return RunDecode("", "-", hex, io); }, std::string("1B\0", 3)),
       "qvset: -:1: '\\x00' is not a hex digit\n"},
      {Call([&](Io io) { return RunDecode("", "-", hex, io); }, "1B \xe4\xb8\xad"),
       "qvset: -:1: '\\xe4' is not a hex digit\n"},
      {Outcome{2, "", why}, "aaaa\\x1b[2J' is longer than"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.r.status, 2) << c.said;
    EXPECT_NE(c.r.err.find(c.said), std::string::npos) << c.r.err;
    EXPECT_TRUE(Shown(c.r.err)) << c.r.err;
  }
}

TEST(CliSettings, FitsEightyColumns) {
  for (const Model& m : AllModels()) {
    const std::string out = Call([&](Io io) { return RunSettings(m.key, false, io); }).out;
    std::string line;
    for (std::istringstream lines(out); std::getline(lines, line);) {
      EXPECT_LE(DisplayWidth(line), 80u) << m.key << ": " << line;
    }
  }
}

// file:PATH is created when missing and appended to, like a printer keeps what it is sent.
TEST(CliSend, ToAFile) {
  TempDir dir;
  const fs::path file = dir.path / "capture.bin";
  const std::string device = "file:" + file.string();
  Outcome r = Call([&](Io io) { return RunSend(Fleet(device), "rx42", {"paper-width=57mm", "reset"}, io); });
  EXPECT_EQ(r.status, 0) << r.err;
  r = Call([&](Io io) { return RunSend(Fleet(device), "rx42", {"graphics-direction=uni"}, io); });
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Hex(ReadFile(file)),
            "1B 7C 77 00 05 01 "
            "1B 7C 77 00 01 01 1B 7C 77 00 02 01 1B 7C 77 00 04 01 1B 7C 77 00 05 00 "
            "1B 7C 77 00 06 00 1B 7C 77 01 07 01 1B 7C 77 00 10 00 1B 7C 77 00 11 01 "
            "1B 7C 77 00 01 00");

  // A refused value sends nothing, not even the settings before it.
  const fs::path none = dir.path / "none.bin";
  r = Call([&](Io io) { return RunSend(Fleet("file:" + none.string()), "rx77", {"left-margin=1", "left-margin=-1"}, io); });
  EXPECT_EQ(r.status, 2);
  EXPECT_FALSE(fs::exists(none));

  const std::string missing = (dir.path / "no" / "such.bin").string();
  r = Call([&](Io io) { return RunSend(Fleet("file:" + missing), "rx42", {"reset"}, io); });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "qvset: cannot open '" + missing + "': No such file or directory\n");

  r = Call([&](Io io) { return RunSend(Fleet(file.string()), "rx42", {"reset"}, io); });  // a file is no serial line
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "qvset: cannot set up '" + file.string() + "': not a serial line\n");
}

TEST(CliSend, ToAPtyWithItsLineSettings) {
  struct Case {
    std::uint32_t baud;
    std::int8_t dataBits;
    const char* parity;
    std::uint32_t stopBits;
    speed_t speed;
    tcflag_t size, parityBits, stop;
  };
#ifdef CMSPAR
  constexpr tcflag_t kStuck = CMSPAR;
#else
  constexpr tcflag_t kStuck = 0;
#endif
  // A pty keeps the speed, the stop bits and the parity's sense; Linux holds it at
  // 8 bits without a parity bit whatever it is asked, and the bytes pass all the same.
  const Case cases[] = {
      {9600, 8, "n", 1, B9600, CS8, 0, 0},
      {19200, 7, "e", 1, B19200, CS8, 0, 0},
      {4800, 8, "O", 2, B4800, CS8, PARODD, CSTOPB},
      {38400, 8, "m", 1, B38400, CS8, PARODD | kStuck, 0},
      {115200, 5, "s", 2, B115200, CS8, kStuck, CSTOPB},
  };
  for (const auto& c : cases) {
    Pty pty;
    // Start cooked, with flow control, so that raw mode is seen to be set and
    // the port's own flow control to be kept.
    termios before{};
    ::tcgetattr(pty.slave, &before);
    before.c_lflag |= ICANON | ECHO | ISIG;
    before.c_oflag |= OPOST | ONLCR;
    before.c_iflag |= IXON;
    before.c_cflag |= CRTSCTS;
    ::tcsetattr(pty.slave, TCSANOW, &before);

    DeviceOptions d = Device(pty.name);
    d.line.baudRate = c.baud;
    d.line.dataBits = c.dataBits;
    d.line.parity = c.parity;
    d.line.stopBits = c.stopBits;
    // 0A in a value byte would become 0D 0A on a cooked line.
    const Outcome r = Call([&](Io io) { return RunSend(Fleet(d), "rx77", {"paper-detection=off", "chinese-spacing=10"}, io); });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Hex(pty.Drain()), "1B 7C 77 00 A0 08 01 1B 7C 77 00 A0 04 0A") << c.baud;

    termios t{};
    ASSERT_EQ(::tcgetattr(pty.slave, &t), 0);
    EXPECT_EQ(::cfgetospeed(&t), c.speed) << c.baud;
    EXPECT_EQ(t.c_cflag & CSIZE, c.size) << c.baud;
    EXPECT_EQ(t.c_cflag & (PARENB | PARODD | kStuck), c.parityBits) << c.baud;
    EXPECT_EQ(t.c_cflag & CSTOPB, c.stop) << c.baud;
    EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD | CRTSCTS), tcflag_t{CLOCAL | CREAD | CRTSCTS}) << c.baud;
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u) << c.baud;
    EXPECT_EQ(t.c_oflag & OPOST, 0u) << c.baud;
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF), tcflag_t{IXON}) << c.baud;
  }
}

// Nobody reads the line: the write gives up after its bound, reported once, the rest unsent.
TEST(CliSend, WriteTimesOut) {
  Pty pty;
  const int fd = ::open(pty.name.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK);
  termios t{};
  ::tcgetattr(fd, &t);
  ::cfmakeraw(&t);
  ::tcsetattr(fd, TCSANOW, &t);
  // Full once the pty's buffers stay full after the kernel has moved what it can.
  const std::string fill(4096, 'x');
  for (bool full = false; !full;) {
    while (::write(fd, fill.data(), fill.size()) > 0) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    full = ::write(fd, fill.data(), 1) < 0;
  }
  ::close(fd);

  const auto start = std::chrono::steady_clock::now();
  const Outcome r = Call([&](Io io) { return RunSend(Fleet(pty.name), "rx42", {"paper-width=57mm", "reset"}, io); });
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "qvset: paper-width=57mm: write timed out after 0 of 6 bytes\n");
  EXPECT_GE(took, std::chrono::milliseconds(3000));
  EXPECT_LT(took, std::chrono::milliseconds(6000));
}

// The serial speed is one of the standard ones, checked with the arguments; the help lists them.
TEST(CliSend, OnlyStandardSpeeds) {
  if (!fs::exists(QvsetBinary())) GTEST_SKIP() << "no " << QvsetBinary();
  TempDir dir;
  const std::string capture = (dir.path / "capture.bin").string();
  const std::string listed = "{300,600,1200,2400,4800,9600,19200,38400,57600,115200,230400}";
  struct Case {
    const char* verb;
    const char* baud;
    int status;
  };
  for (const Case& c : {Case{"send", "1", 2}, Case{"send", "0", 2}, Case{"send", "12345", 2}, Case{"send", "460800", 2},
                        Case{"apply", "1", 2}, Case{"send", "300", 0}, Case{"send", "230400", 0}}) {
    const std::vector<std::string> args =
        std::string(c.verb) == "send"
            ? std::vector<std::string>{"send", "-d", "file:" + capture, "--baud", c.baud, "rx42", "cutter=on"}
            : std::vector<std::string>{"apply", "-d", "file:" + capture, "--baud", c.baud, "/dev/null"};
    const Outcome r = RunQvset(args);
    EXPECT_EQ(r.status, c.status) << c.verb << " --baud " << c.baud << ": " << r.err;
    if (c.status == 0) {
      EXPECT_EQ(Hex(ReadFile(capture)), "1B 7C 77 00 02 01") << c.baud;
      fs::remove(capture);
      continue;
    }
    EXPECT_EQ(r.err, "qvset: --baud: " + std::string(c.baud) + " not in " + listed + "\nRun 'qvset --help' for more.\n");
    EXPECT_FALSE(fs::exists(capture)) << c.baud;
  }
  for (const char* verb : {"send", "apply"}) {
    const Outcome help = RunQvset({"help", verb});
    EXPECT_NE(help.out.find("--baud UINT:" + listed + "=9600"), std::string::npos) << help.out;
  }
}

// A read error, on a named file or on standard input, is a failure that says so; nothing is written.
TEST(CliInput, ReadErrorsFail) {
  TempDir dir;
  const fs::path capture = dir.path / "capture.bin";
  const DeviceOptions d = Device("file:" + capture.string());
  DecodeOptions hex;
  hex.hex = true;
  const std::pair<const char*, std::function<int(const std::string&, Io)>> verbs[] = {
      {"decode", [](const std::string& p, Io io) { return RunDecode("", p, {}, io); }},
      {"decode -m", [](const std::string& p, Io io) { return RunDecode("rx42", p, {}, io); }},
      {"decode --hex", [&](const std::string& p, Io io) { return RunDecode("", p, hex, io); }},
      {"apply", [&](const std::string& p, Io io) { return RunApply(Fleet(d), p, io); }},
      {"apply --check", [](const std::string& p, Io io) { return RunCheckProfile(p, io); }},
  };
  // /proc/self/mem opens, and reading its first page fails.
  char byte;
  const int mem = ::open("/proc/self/mem", O_RDONLY);
  const bool memFails = mem >= 0 && ::read(mem, &byte, 1) < 0;
  if (mem >= 0) ::close(mem);
  for (const auto& [verb, run] : verbs) {
    if (memFails) {
      const Outcome r = Call([&](Io io) { return run("/proc/self/mem", io); });
      EXPECT_EQ(r.status, 1) << verb;
      EXPECT_EQ(r.err, "qvset: cannot read '/proc/self/mem': Input/output error\n") << verb;
      EXPECT_EQ(r.out, "") << verb;
    }
    StandardInputFrom in(dir.path.string());  // a directory as standard input: read(2) says EISDIR
    const Outcome r = CallOnStandardInput([&](Io io) { return run("-", io); });
    EXPECT_EQ(r.status, 1) << verb;
    EXPECT_EQ(r.err, "qvset: cannot read standard input: Is a directory\n") << verb;
    EXPECT_EQ(r.out, "") << verb;
    EXPECT_FALSE(fs::exists(capture)) << verb;
  }
  if (!memFails) GTEST_SKIP() << "/proc/self/mem reads here";
}

// A directory or an unreadable file is refused with a message, never an abort.
TEST(CliInput, DirectoriesAndUnreadableFiles) {
  TempDir dir;
  const fs::path locked = dir.path / "locked";
  std::ofstream(locked) << "model rx42\n";
  fs::permissions(locked, fs::perms::none);
  const bool root = ::geteuid() == 0;  // root reads whatever the permissions say
  const DeviceOptions d = Device("file:" + (dir.path / "out.bin").string());
  for (const std::string& path : {dir.path.string(), locked.string()}) {
    const bool isDir = path == dir.path.string();
    if (!isDir && root) continue;
    const std::string want = isDir ? "qvset: '" + path + "' is a directory, not a file\n"
                                   : "qvset: cannot open '" + path + "': Permission denied\n";
    const Outcome decoded = Call([&](Io io) { return RunDecode("rx42", path, {}, io); });
    const Outcome applied = Call([&](Io io) { return RunApply(Fleet(d), path, io); });
    EXPECT_EQ(decoded.status, 1) << path;
    EXPECT_EQ(decoded.err, want);
    EXPECT_EQ(applied.status, 1) << path;
    EXPECT_EQ(applied.err, want);
  }
}

// decode --hex reads what show prints; bytes that decode as nothing are told with their offsets.
TEST(CliDecode, HexTextAndUndecodableBytes) {
  const Outcome shown = Call([](Io io) {
    return RunShow("rx77", {"left-margin=9.95", "print-speed=fast"}, false, Io{io.in, io.out, io.err, Verbosity::Verbose});
  });
  DecodeOptions hex;
  hex.hex = true;
  Outcome r = Call([&](Io io) { return RunDecode("rx77", "-", hex, io); }, shown.out);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "     0\t1B 7C 77 00 A0 1B 00 1B 7C 77 00 A0 1C 8D\tleft-margin=9.95mm\t左边距(单位:mm)\n"
            "    14\t1B 7C 77 00 A0 02 00\tprint-speed=fast\t快速打印\n");

  struct Case {
    const char* text;
    int status;
    const char* err;
  };
  const Case cases[] = {
      {"1B 7C 77 00 05 01 EE 1B 7C 77 00 05 01 1B 7C", 1,
       "qvset: offset 6: 1 byte is no command of RX-42.\nqvset: offset 13: 2 bytes are no command of RX-42.\n"},
      {"1B7C77000501  # one command\n", 0, ""},
      {"1B 7C 77 00 05 01\n1B 7C 7\n", 2, "qvset: -:2: a hex byte needs two digits\n"},
      {"1B 7C 77 00 05 01\n\n1B 7C 77 0G 05 01\n", 2, "qvset: -:3: 'G' is not a hex digit\n"},
  };
  for (const auto& c : cases) {
    r = Call([&](Io io) { return RunDecode("rx42", "-", hex, io); }, c.text);
    EXPECT_EQ(r.status, c.status) << c.text;
    EXPECT_EQ(r.err, c.err) << c.text;
  }
}

TEST(CliDecode, SaysWhichModelsTheBytesFit) {
  struct Case {
    const char* model;
    std::string bytes;
    std::string out;
    int status = 0;
  };
  const auto b = [](const char* hex) {
    const ByteString v = Bytes(hex);
    return std::string(v.begin(), v.end());
  };
  const Case cases[] = {
      {"", b("1B 7C 77 00 04 01"),
       "# decoded as rx41 (RX-41)\n     0\t1B 7C 77 00 04 01\ttwo-colour=on\t双色有效\n# fits: rx41 rx42 rx61\n"},
      {"rx61", b("1B 7C 77 00 04 01"), "     0\t1B 7C 77 00 04 01\tcommand-mode=star\tSTAR 模式\n"},
      {"", b("1B 7C 77 00 AA 73 01 1B 7C 77 00 05 01"),
       "# decoded as rx23 (RX-23/RX24)\n"
       "     0\t1B 7C 77 00 AA 73 01\tpaper-width=54mm\tRX-23(54mm)\n"
       "     7\t1B 7C 77 00 05 01\tunknown\tno command of RX-23/RX24\n# fits: none\n",
       1},
      // The wizards' first steps are known by their own names.
      {"rx77", b("1B 7C 77 00 AA 1B 7C 77 00 A0 13 00 1B 7C 77 00 A0 16 02 1B 7C 77 00 A0 17 C5"),
       "     0\t1B 7C 77 00 AA 1B 7C 77 00 A0 13 00 1B 7C 77 00 A0 16 02 1B 7C 77 00 A0 17 C5\t"
       "two-page-step1\t第1步: 装纸、联机后点击此按钮\n"},
      {"rx77", b("1B 7C 77 00 AA 1B 7C 77 00 A0 14 02 1B 7C 77 00 A0 15 36"),
       "     0\t1B 7C 77 00 AA 1B 7C 77 00 A0 14 02 1B 7C 77 00 A0 15 36\tone-page-step1\t第1步: 装纸、联机后点击此按钮\n"},
  };
  for (const auto& c : cases) {
    const Outcome r = Call([&](Io io) { return RunDecode(c.model, "-", {}, io); }, c.bytes);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
  }
  const Outcome r = Call([](Io io) { return RunDecode("rx42", "/no/such/capture", {}, io); });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "qvset: cannot open '/no/such/capture': No such file or directory\n");
}

// A virtual printer on a real pty: settings sent to its link come out decoded,
// one line each as they arrive, then the settings table.
TEST(CliEmulate, ThroughAPty) {
  TempDir dir;
  const std::string link = (dir.path / "printer").string();
  std::ostringstream out, err;
  std::istringstream in;
  int status = -1;
  EmulateOptions options;
  options.link = link;
  options.onceIdleMs = 1000;
  std::thread printer([&] { status = RunEmulate("rx42", options, Io{in, out, err}); });
  for (int i = 0; i < 200 && !fs::is_symlink(link); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::is_symlink(link));

  const Outcome sent = Call([&](Io io) {
    return RunSend(Fleet(link), "rx42", {"graphics-direction=bi", "reset", "paper-width=57mm"}, io);
  });
  EXPECT_EQ(sent.status, 0) << sent.err;
  // A command split across writes, with a pause between, is one command.
  const int fd = ::open(link.c_str(), O_WRONLY | O_NOCTTY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::write(fd, "\x1B\x7C\x77\x00\x12", 5), 5);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(::write(fd, "\x01\xEE", 2), 2);
  ::close(fd);
  printer.join();

  EXPECT_EQ(status, 0);
  EXPECT_EQ(err.str().rfind("qvset: virtual RX-42 on /dev/pts/", 0), 0u) << err.str();
  EXPECT_NE(err.str().find(" (link " + link + ")\n"), std::string::npos) << err.str();
  EXPECT_EQ(out.str(),
            "     0\t1B 7C 77 00 01 01\tgraphics-direction=bi\t图形双向\n"
            "     6\t1B 7C 77 00 01 01 1B 7C 77 00 02 01 1B 7C 77 00 04 01 1B 7C 77 00 05 00 "
            "1B 7C 77 00 06 00 1B 7C 77 01 07 01 1B 7C 77 00 10 00 1B 7C 77 00 11 01\tfactory-reset\t恢复出厂默认设置\n"
            "    54\t1B 7C 77 00 05 01\tpaper-width=57mm\t57mm有效纸宽\n"
            "    60\t1B 7C 77 00 12 01\tmechanism=nq95\tNQ95\n"
            "    66\tEE\tunknown\tno command of RX-42\n"
            "# settings of RX-42\n"
            "model rx42\n"
            "black-mark=off\n"
            "paper-width=57mm\n"
            "cutter=on\n"
            "command-mode=escpos\n"
            "graphics-direction=bi\n"
            "two-colour=on\n"
            "model=rx42\n"
            "mechanism=nq95\n");
  EXPECT_FALSE(fs::exists(link));  // the link goes with the pty
}

// Each transport takes its own addresses and claims its bare names: the
// printer devices, then the serial lines, which take any other name.
TEST(CliDevices, TargetsByName) {
  struct Case {
    const char* name;
    const char* address;  // empty: refused
  };
  const Case cases[] = {
      {"/dev/ttyUSB0", "serial:/dev/ttyUSB0"}, {"/tmp/printer", "serial:/tmp/printer"},
      {"/dev/usb/lp0", "parallel:/dev/usb/lp0"}, {"/dev/lp1", "parallel:/dev/lp1"},
      {"file:/tmp/x.bin", "file:/tmp/x.bin"},  {"usb", "usb"},
      {"USB", "USB"},                           {"serial:/dev/lp0", "serial:/dev/lp0"},
      {"socket://printer:9101", "socket://printer:9101"},
      {"", ""},                                 {"file:", ""},
      {"socket://", ""},                        {"serial:", ""},
  };
  for (const auto& c : cases) {
    std::string why;
    DeviceOptions d = Device(c.name);
    d.line.baudRate = 19200;
    const auto t = TargetFor(d, why);
    ASSERT_EQ(t.has_value(), *c.address != 0) << c.name;
    if (!t) {
      EXPECT_EQ(why.rfind("no device named; use file:PATH, socket://HOST[:PORT]", 0), 0u) << c.name << ": " << why;
      continue;
    }
    EXPECT_EQ(t->address, c.address) << c.name;
    EXPECT_EQ(t->settings.baudRate, 19200u) << c.name;
  }
}

// The desktop program's fields: a name typed there is opened by the field's
// interface, whatever it looks like, unless it is an address of a transport of
// no interface; the USB interface has no name.
TEST(CliDevices, TheDesktopFieldsAddresses) {
  PortSettings s;
  const struct {
    Interface field;
    const char* typed;
    const char* address;
  } cases[] = {
      {Interface::Serial, "COM1", "serial:COM1"},      {Interface::Parallel, "LPT1", "parallel:LPT1"},
      {Interface::Parallel, "com1", "parallel:com1"},  {Interface::Parallel, "usb", "parallel:usb"},
      {Interface::Serial, "parallel:x", "serial:parallel:x"},
      {Interface::Parallel, "socket://h", "socket://h"}, {Interface::Serial, "file:x.bin", "file:x.bin"},
      {Interface::Parallel, "", "parallel:"},          {Interface::Usb, "ignored", "usb"},
      {Interface::Parallel, "-", "parallel:-"},  // the command line's standard output is a file here
  };
  for (const auto& c : cases) {
    s.serialName = s.parallelName = c.typed;
    EXPECT_EQ(AddressFor(c.field, s), c.address) << c.typed;
  }
}

// qvset limits a name only where the system does: a path by PATH_MAX, in bytes, whatever
// its characters; the desktop program's 63 characters are its field's own.
TEST(CliDevices, NamesAreLimitedWhereTheSystemLimitsThem) {
  const auto repeated = [](const std::string& c, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += c;
    return out;
  };
  const std::string refused = " bytes, the longest path the system takes";
  struct Case {
    std::string name;
    std::string why;  // empty: taken
  };
  const Case cases[] = {
      {repeated("a", 64), ""},
      {"file:/home/shop/" + repeated("抓包", 40) + "/x.bin", ""},
      {"cups:" + repeated("q", 100), ""},  // the server's own limit is checked when the queue is named
      {"file:/" + repeated("a", PATH_MAX - 2), ""},
      {"file:/" + repeated("a", PATH_MAX - 1), "' is longer than " + std::to_string(PATH_MAX - 1) + refused},
      {"/dev/" + repeated("票", PATH_MAX / 3), "' is longer than " + std::to_string(PATH_MAX - 1) + refused},
  };
  for (const Case& c : cases) {
    std::string why;
    const auto t = TargetFor(Device(c.name), why);
    EXPECT_EQ(t.has_value(), c.why.empty()) << c.name.substr(0, 40) << ": " << why;
    if (!c.why.empty()) {
      EXPECT_NE(why.find(c.why), std::string::npos) << why.substr(why.size() - 80);
    }
  }
}

TEST(CliDevices, ListedFromDevAndSysfs) {
  TempDir root;
  const fs::path dev = root.path / "dev", sys = root.path / "sys";
  fs::create_directories(dev / "usb");
  for (const char* name : {"ttyS0", "ttyS1", "ttyS10", "ttyS2", "ttyUSB1", "ttyUSB0", "ttyACM0", "lp0", "tty1",
                           "lpx", "usb/lp1", "usb/lp0"}) {
    std::ofstream(dev / name);
  }
  // ttyS0 and ttyS10 have a UART, ttyS1 a port without one, ttyS2 none at all.
  for (const auto& [name, type] : {std::pair{"ttyS0", "4"}, std::pair{"ttyS1", "0"}, std::pair{"ttyS10", "4"}}) {
    fs::create_directories(sys / "class/tty" / name / "device");
    std::ofstream(sys / "class/tty" / name / "type") << type << "\n";
  }
  std::string listed;
  for (const auto& d : ListDevicesUnder({dev.string(), sys.string()})) {
    listed += d.address.substr(dev.string().size()) + " " + d.kind + "\n";
  }
  EXPECT_EQ(listed,
            "/usb/lp0 usb-printer\n/usb/lp1 usb-printer\n/lp0 parallel\n"
            "/ttyS0 serial\n/ttyS10 serial\n/ttyUSB0 serial\n/ttyUSB1 serial\n/ttyACM0 serial\n");
}

// Who a device is, from the made-up sysfs the kernel would give: a USB printer's
// IEEE 1284 device ID, a USB serial adapter's vendor and product. Whether the
// user may open it comes from access(2); a plain file answers no LPGETSTATUS.
TEST(CliDevices, ExplainThemselves) {
  TempDir root;
  const fs::path dev = root.path / "dev", sys = root.path / "sys";
  fs::create_directories(dev / "usb");
  for (const char* name : {"ttyUSB0", "ttyACM0", "usb/lp0", "usb/lp1"}) std::ofstream(dev / name);
  fs::permissions(dev / "usb/lp1", fs::perms::owner_read);
  // ttyUSB0: .../1-2 (the USB device) / 1-2:1.0 (interface) / ttyUSB0 (port); ttyACM0: the interface itself.
  const fs::path usb = sys / "devices/pci0000:00/usb1";
  const struct {
    const char* device;
    const char* port;
    const char* tty;
    const char* maker;
    const char* product;
    const char* ids[2];
  } adapters[] = {{"1-2", "1-2:1.0/ttyUSB0", "ttyUSB0", "FTDI", "USB Serial", {"0403", "6001"}},
                  {"1-3", "1-3:1.0", "ttyACM0", "", "", {"1a86", "7523"}}};
  for (const auto& a : adapters) {
    fs::create_directories(usb / a.device / a.port);
    std::ofstream(usb / a.device / "idVendor") << a.ids[0] << "\n";
    std::ofstream(usb / a.device / "idProduct") << a.ids[1] << "\n";
    if (*a.maker) std::ofstream(usb / a.device / "manufacturer") << a.maker << "\n";
    if (*a.product) std::ofstream(usb / a.device / "product") << a.product << "\n";
    fs::create_directories(sys / "class/tty" / a.tty);
    fs::create_directory_symlink(usb / a.device / a.port, sys / "class/tty" / a.tty / "device");
  }
  fs::create_directories(usb / "1-4/1-4:1.0");
  std::ofstream(usb / "1-4/1-4:1.0/ieee1284_id") << "MFG:Quorvan;CMD:ESC/POS;MDL:RX-42;CLS:PRINTER;";
  fs::create_directories(sys / "class/usbmisc/lp0");
  fs::create_directory_symlink(usb / "1-4/1-4:1.0", sys / "class/usbmisc/lp0/device");

  std::string listed;
  for (const DeviceInfo& d : ListDevicesUnder({dev.string(), sys.string()})) {
    listed += d.address.substr(dev.string().size()) + "|" + d.kind + "|" + d.who + "|" +
              (d.mayOpen || ::geteuid() == 0 ? "yes" : "no") + "|" + d.state + "\n";
  }
  EXPECT_EQ(listed,
            "/usb/lp0|usb-printer|Quorvan RX-42|yes|\n" +
                std::string("/usb/lp1|usb-printer||") + (::geteuid() == 0 ? "yes" : "no") + "|\n" +
                "/ttyUSB0|serial|FTDI USB Serial (0403:6001)|yes|\n"
                "/ttyACM0|serial|1a86:7523|yes|\n");

  struct IdCase {
    const char* id;
    const char* who;
  };
  for (const IdCase& c : {IdCase{"MANUFACTURER:Acme;MODEL:P 1;", "Acme P 1"}, IdCase{"MDL:P2;", "P2"},
                          IdCase{"garbage", ""}, IdCase{" mfg:Acme;mdl:P3", "Acme P3"}}) {
    EXPECT_EQ(MakerAndModel(c.id), c.who) << c.id;
  }
  // The status lines: paper out high, selected high, error low.
  struct StateCase {
    int status;
    const char* state;
  };
  for (const StateCase& c : {StateCase{0x18, "ready"}, StateCase{0x38, "paper out"}, StateCase{0x08, "offline"},
                             StateCase{0x10, "error"}, StateCase{0xD8, "ready"}}) {
    EXPECT_EQ(ParallelState(c.status), c.state) << c.status;
  }
}

// A sysfs attribute is read whole, up to a page, as one text without the blanks
// around it or the NULs a driver pads it with: the listing's maker and the
// identity's serial number read the same file alike.
TEST(CliDevices, SysfsAttributesReadAsOneText) {
  TempDir sys;
  const struct {
    std::string written;  // nothing written: no such file
    std::string read;
  } cases[] = {
      {"Q42-0001\n", "Q42-0001"},
      {" \tFTDI USB Serial \r\n", "FTDI USB Serial"},
      {std::string("MFG:Quorvan;\0\0\0", 15), "MFG:Quorvan;"},
      {"MFG:Quorvan;\nSN:Q42-7;\n", "MFG:Quorvan;\nSN:Q42-7;"},
      {"\n", ""},
      {std::string(5000, 'a'), std::string(4096, 'a')},
      {"", ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    const fs::path file = sys.path / std::to_string(n++);
    if (!c.written.empty()) std::ofstream(file, std::ios::binary) << c.written;
    EXPECT_EQ(AttributeText(file.string()), c.read) << file;
  }
}

// A person at a terminal reads the columns named and what "-" stands for; a script
// reads the bare lines as they always were, and JSON is the same either way.
TEST(CliDevices, NameTheirColumnsOnlyForAPerson) {
  const DeviceInfo known{"/dev/usb/lp0", "usb-printer", "Quorvan RX-42", true, "ready"};
  const DeviceInfo unknown{"/dev/ttyS0", "serial", "", false, ""};
  const std::string header = "DEVICE        KIND         ACCESS     STATE  MAKER/MODEL\n";
  const std::string knownLine = "/dev/usb/lp0  usb-printer  may open   ready  Quorvan RX-42\n";
  const std::string unknownLine = "/dev/ttyS0    serial       no access  -      -\n";
  const std::string legend = "-: not known for this device\n";
  const std::string doctor = "no access: qvset doctor -d /dev/ttyS0 tells why\n";
  const DeviceInfo another{"/dev/ttyS1", "serial", "", false, ""};
  struct Case {
    const char* what;
    std::vector<DeviceInfo> devices;
    bool table;
    Verbosity verbosity;
    std::string out;
  };
  const Case cases[] = {
      {"a terminal", {known, unknown}, true, Verbosity::Normal, header + knownLine + unknownLine + legend + doctor},
      {"two without access: the doctor for any",
       {unknown, another},
       true,
       Verbosity::Normal,
       "DEVICE      KIND    ACCESS     STATE  MAKER/MODEL\n"
       "/dev/ttyS0  serial  no access  -      -\n"
       "/dev/ttyS1  serial  no access  -      -\n" +
           legend + "no access: qvset doctor -d DEVICE tells why\n"},
      {"a pipe", {known, unknown}, false, Verbosity::Normal, knownLine + unknownLine},
      {"nothing unknown",
       {known},
       true,
       Verbosity::Normal,
       "DEVICE        KIND         ACCESS    STATE  MAKER/MODEL\n"
       "/dev/usb/lp0  usb-printer  may open  ready  Quorvan RX-42\n"},
      {"-q keeps the header, drops the note", {known, unknown}, true, Verbosity::Quiet, header + knownLine + unknownLine},
      {"no device", {}, true, Verbosity::Normal, ""},
  };
  for (const Case& c : cases) {
    const Outcome r = Call([&](Io io) {
      io.verbosity = c.verbosity;
      return WriteDevices(c.devices, false, c.table, io);
    });
    EXPECT_EQ(r.status, kOk) << c.what;
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_EQ(r.err, c.devices.empty() ? "qvset: no serial, parallel or USB printer device found\n" : "") << c.what;
  }
  const Outcome json = Call([&](Io io) { return WriteDevices({known, unknown}, true, true, io); });
  EXPECT_EQ(json.out, Call([&](Io io) { return WriteDevices({known, unknown}, true, false, io); }).out);
  EXPECT_EQ(json.out.find("DEVICE"), std::string::npos) << json.out;

  // In Chinese the columns keep their alignment by display width.
  SetLanguage(Language::Chinese);
  const Outcome zh = Call([&](Io io) { return WriteDevices({known, unknown}, false, true, io); });
  SetLanguage(Language::English);
  EXPECT_EQ(zh.out,
            "设备          类型       权限    状态  厂商/型号\n"
            "/dev/usb/lp0  USB打印机  可打开  就绪  Quorvan RX-42\n"
            "/dev/ttyS0    串口       无权限  -     -\n"
            "-：该设备未说明此项\n"
            "无权限：qvset doctor -d /dev/ttyS0 可查明原因\n");
}

// qvset itself asks its standard output: on a terminal the same devices come with
// the header (and the note when a "-" is shown), through a pipe the bare lines.
TEST(CliDevices, TheRealStandardOutputDecides) {
  if (!fs::exists(QvsetBinary())) GTEST_SKIP() << "no " << QvsetBinary();
  const Outcome piped = RunQvset({"devices"});
  Pty pty;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pty.slave, 1);
    char locale[] = "LC_ALL=C";
    char* env[] = {locale, nullptr};
    const std::string binary = QvsetBinary();
    char* argv[] = {const_cast<char*>(binary.c_str()), const_cast<char*>("devices"), nullptr};
    ::execve(argv[0], argv, env);
    ::_exit(127);
  }
  int status = -1;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), piped.status);
  std::string shown = pty.Drain();
  shown.erase(std::remove(shown.begin(), shown.end(), '\r'), shown.end());
  // The columns are wider under a header: compare the words of each line.
  const auto words = [](const std::string& text) {
    std::vector<std::vector<std::string>> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      std::istringstream cells(line);
      lines.emplace_back(std::istream_iterator<std::string>(cells), std::istream_iterator<std::string>());
    }
    return lines;
  };
  auto rows = words(shown);
  const auto bare = words(piped.out);
  if (bare.empty()) {
    EXPECT_EQ(shown, "");  // no device on this machine: nothing to name
    return;
  }
  ASSERT_GE(rows.size(), bare.size() + 1) << shown;
  EXPECT_EQ(rows.front(), (std::vector<std::string>{"DEVICE", "KIND", "ACCESS", "STATE", "MAKER/MODEL"}));
  bool dash = false;
  for (const auto& line : bare) dash = dash || std::find(line.begin(), line.end(), "-") != line.end();
  EXPECT_EQ(rows.size(), bare.size() + 1 + (dash ? 1 : 0)) << shown;
  if (dash) {
    EXPECT_EQ(shown.substr(shown.rfind('\n', shown.size() - 2) + 1), "-: not known for this device\n");
  }
  EXPECT_EQ(std::vector(rows.begin() + 1, rows.begin() + 1 + static_cast<long>(bare.size())), bare) << shown;
}

}  // namespace
}  // namespace qv::cli
