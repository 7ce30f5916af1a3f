// send and apply to several devices at once, and the virtual network printer's address.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "native/cli_fixture.hpp"
#include "jobs/fleet.hpp"
#include "cli/output.hpp"
#include "cli/stops.hpp"
#include "cli/verbs/verbs.hpp"
#include "device/recording_backend.hpp"
#include "emulator/virtual_printer.hpp"
#include "i18n/i18n.hpp"

namespace qv::cli {
namespace {

using namespace ::qv::jobs;  // the jobs under the verbs

namespace fs = std::filesystem;
using namespace ::qv::cli::fixture;

// The lines of out, each without its time column ("0.00 s"), which varies.
std::vector<std::string> ResultLines(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    const auto s = line.find(" s");
    const auto start = line.rfind("  ", s);
    lines.push_back(s == std::string::npos ? line : line.substr(0, start) + line.substr(s + 2));
  }
  return lines;
}

const char* const kThreePresses = "1B 7C 77 00 05 01 1B 7C 77 00 02 01 1B 7C 77 00 01 00";
const std::vector<std::string> kSettings = {"paper-width=57mm", "cutter=on", "graphics-direction=uni"};

// Good and bad devices side by side: every good one gets every press in order, a
// bad one fails alone, and the status says how many failed.
TEST(Fleet, EachDeviceGetsEverythingOrFailsAlone) {
  struct Case {
    std::vector<const char*> devices;  // "@" a file in the test's directory, "!" one in a missing directory
    int status;
    std::string err;
  };
  const Case cases[] = {
      {{"@a", "@b", "@c"}, 0, ""},
      {{"@a", "!b", "@c"}, kSomeFailed, "qvset: 1 of 3 devices failed\n"},
      {{"!a", "!b"}, kFailed, "qvset: 2 of 2 devices failed\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    FleetOptions fleet;
    std::vector<fs::path> good;
    for (const char* d : c.devices) {
      const fs::path p = d[0] == '@' ? dir.path / (d + 1) : dir.path / "missing" / (d + 1);
      fleet.devices.push_back("file:" + p.string());
      if (d[0] == '@') good.push_back(p);
    }
    const Outcome r = Call([&](Io io) { return RunSend(fleet, "rx42", kSettings, io); });
    const std::string what = std::to_string(c.devices.size()) + " devices, status " + std::to_string(c.status);
    EXPECT_EQ(r.status, c.status) << what;
    EXPECT_EQ(r.err, c.err) << what;
    for (const fs::path& p : good) EXPECT_EQ(Hex(ReadFile(p)), kThreePresses) << p;

    const auto lines = ResultLines(r.out);
    ASSERT_EQ(lines.size(), c.devices.size()) << r.out;
    std::size_t width = 0;
    for (const std::string& d : fleet.devices) width = std::max(width, d.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::string& name = fleet.devices[i];
      const std::string padded = name + std::string(width - name.size() + 2, ' ');
      if (c.devices[i][0] == '@') {
        EXPECT_EQ(lines[i], padded + "ok      18 bytes") << what;
      } else {
        const std::string zero = good.empty() ? "0" : " 0";  // right-aligned under "18"
        EXPECT_EQ(lines[i], padded + "failed  " + zero + " bytes  cannot open '" + name.substr(5) +
                                "': No such file or directory; press 1 of 3 (paper-width=57mm): 0 of 6 bytes sent")
            << what;
      }
    }
  }
}

// A profile file is read again by every device rather than held: each gets every line in order.
TEST(Fleet, ProfileFileReadByEveryDevice) {
  TempDir dir;
  const fs::path profile = dir.path / "counter.txt";
  {
    std::ofstream f(profile);
    f << "model rx42\n";
    for (const std::string& s : kSettings) f << s << '\n';
  }
  FleetOptions fleet;
  for (const char* n : {"a", "b", "c"}) fleet.devices.push_back("file:" + (dir.path / n).string());
  const Outcome r = Call([&](Io io) { return RunApply(fleet, profile.string(), io); });
  EXPECT_EQ(r.status, 0) << r.err;
  for (const char* n : {"a", "b", "c"}) EXPECT_EQ(Hex(ReadFile(dir.path / n)), kThreePresses) << n;
}

// Nothing is written anywhere unless every setting, every line of the profile and every device name is right.
TEST(Fleet, CheckedWholeBeforeAnyByte) {
  struct Case {
    const char* what;
    std::vector<std::string> settings;  // send these, or
    const char* profile;                // apply this
    bool duplicate;                     // the first device named again
    int status;
    std::string err;
  };
  const Case cases[] = {
      {"a bad second setting", {"paper-width=57mm", "paper-width=58mm"}, nullptr, false, kUsage,
       "qvset: paper-width=58mm: one of paper-width=76mm, paper-width=57mm\n"},
      {"a refused value", {"left-margin=10", "left-margin=-1"}, nullptr, false, kUsage,
       "qvset: left-margin=-1: out of range; left-margin takes 0..4623.92 mm"},
      {"a bad profile line", {}, "model rx42\npaper-width=57mm\ncutter=maybe\n", false, kUsage, "qvset: -:3: "},
      {"a device named twice", {"paper-width=57mm"}, nullptr, true, kUsage, "qvset: 'file:"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    FleetOptions fleet;
    for (const char* n : {"a", "b", "c"}) fleet.devices.push_back("file:" + (dir.path / n).string());
    if (c.duplicate) fleet.devices.push_back(fleet.devices.front());
    const std::string model = c.settings.size() && c.settings[0].rfind("left", 0) == 0 ? "rx77" : "rx42";
    const Outcome r = c.profile ? Call([&](Io io) { return RunApply(fleet, "-", io); }, c.profile)
                                : Call([&](Io io) { return RunSend(fleet, model, c.settings, io); });
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_TRUE(fs::is_empty(dir.path)) << c.what;
  }
}

// A press that goes out in part: the line says which one and how much of it.
TEST(Fleet, FailureSaysWhichPressAndHowFar) {
  struct Case {
    int failWriteAt, shortWriteAt;
    std::string err, result;
  };
  // left-margin=10 is four writes of 6, 1, 6 and 1 bytes; print-speed=fast one of 7.
  // The message stands once, on stderr; the result line says the press and how far.
  const Case cases[] = {
      {2, -1, "qvset: left-margin=10: write failed after 7 of 14 bytes: injected write failure\n",
       "failed  7 bytes  press 1 of 2 (left-margin=10): 7 of 14 bytes sent"},
      {4, -1, "qvset: print-speed=fast: write failed after 0 of 7 bytes: injected write failure\n",
       "failed  14 bytes  press 2 of 2 (print-speed=fast): 0 of 7 bytes sent"},
      {-1, 4, "qvset: print-speed=fast: write failed after 6 of 7 bytes\n",
       "failed  20 bytes  press 2 of 2 (print-speed=fast): 6 of 7 bytes sent"},
  };

  for (const Case& c : cases) {
    RecordingBackend backend;
    backend.failWriteAt = c.failWriteAt;
    backend.shortWriteAt = c.shortWriteAt;
    FleetOptions fleet;
    fleet.devices = {"/dev/ttyS0"};
    const Outcome r = Call(
        [&](Io io) { return RunSend(fleet, "rx77", {"left-margin=10", "print-speed=fast"}, io, ThisBackendForEach(backend)); });
    EXPECT_EQ(r.status, kFailed);
    // One device: the messages qvset has always given, after the note on what 10 mm sends.
    EXPECT_EQ(r.err, "qvset: note: left-margin=10 sends 141 steps, which is 9.95 mm.\n" + c.err);
    const auto lines = ResultLines(r.out);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "/dev/ttyS0  " + c.result);
    EXPECT_EQ(backend.openDevices(), 0);
  }
}

// 40 devices, each slow to write: never more than 32 open at once, and each gets its presses in order.
TEST(Fleet, AtMost32AtOnce) {
  struct Shared {
    std::atomic<int> open{0}, most{0};
    std::mutex mutex;
    std::vector<std::shared_ptr<std::vector<ByteString>>> writes;
  };
  class Slow : public DeviceBackend {
   public:
    explicit Slow(Shared& s) : s_(s), writes_(std::make_shared<std::vector<ByteString>>()) {
      std::lock_guard<std::mutex> lock(s_.mutex);
      s_.writes.push_back(writes_);
    }
    OpenResult Open(const std::string&, const PortSettings&) override { return Opened(); }
    WriteResult Write(DeviceId, const std::uint8_t* bytes, std::size_t size) override {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      writes_->emplace_back(bytes, bytes + size);
      return {true, size, {}};
    }
    Delivery Close(DeviceId) override {
      --s_.open;
      return {};
    }

   private:
    OpenResult Opened() {
      const int now = ++s_.open;
      for (int m = s_.most; now > m && !s_.most.compare_exchange_weak(m, now);) {
      }
      return {1, {}};
    }
    Shared& s_;
    std::shared_ptr<std::vector<ByteString>> writes_;
  };

  Shared shared;
  FleetOptions fleet;
  for (int i = 0; i < 40; ++i) fleet.devices.push_back("/dev/ttyUSB" + std::to_string(i));
  const Outcome r = Call([&](Io io) {
    return RunSend(fleet, "rx42", kSettings, io, [&] { return std::unique_ptr<DeviceBackend>(new Slow(shared)); });
  });
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ResultLines(r.out).size(), 40u);
  EXPECT_LE(shared.most.load(), 32);
  EXPECT_GE(shared.most.load(), 16);  // and they did run side by side
  EXPECT_EQ(shared.open.load(), 0);
  ASSERT_EQ(shared.writes.size(), 40u);
  for (const auto& w : shared.writes) {
    ByteString all;
    for (const ByteString& s : *w) all.insert(all.end(), s.begin(), s.end());
    EXPECT_EQ(ToHex(all), kThreePresses);
  }
}

// A device written whole gives its place back while its delivery is waited for:
// at -j 1 the next device is written meanwhile, no more devices are open at once
// than the bound allows (the next one waits for one to close, and is written
// then), and a device whose close throws gives its place back once.
TEST(Fleet, AWrittenDeviceWaitsForItsDeliveryWithoutItsPlace) {
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t open = 0, writing = 0, mostOpen = 0, mostWriting = 0;
    bool released = false;
  };
  // Written from its open to its last byte; its close waits until the test releases it.
  class Held : public DeviceBackend {
   public:
    explicit Held(Gate& g) : g_(g) {}
    OpenResult Open(const std::string& address, const PortSettings&) override {
      const std::lock_guard<std::mutex> lock(g_.mutex);
      address_ = address;
      g_.mostOpen = std::max(g_.mostOpen, ++g_.open);
      g_.mostWriting = std::max(g_.mostWriting, ++g_.writing);
      g_.changed.notify_all();
      return {1, {}};
    }
    WriteResult Write(DeviceId, const std::uint8_t*, std::size_t size) override {
      const std::lock_guard<std::mutex> lock(g_.mutex);
      if ((bytes_ += size) == 18) --g_.writing;  // the last of kThreePresses
      g_.changed.notify_all();
      return {true, size, {}};
    }
    bool WaitsToClose(const std::string&) const override { return true; }
    Delivery Close(DeviceId) override {
      std::unique_lock<std::mutex> lock(g_.mutex);
      g_.changed.wait_for(lock, std::chrono::seconds(10), [&] { return g_.released; });
      --g_.open;
      if (address_ == "file:throws") throw std::runtime_error("the device vanished");
      return {};
    }

   private:
    Gate& g_;
    std::string address_;
    std::size_t bytes_ = 0;
  };
  struct Case {
    std::vector<std::string> devices;  // "throws": its close throws
    std::size_t mostOpen;              // 0: as the open-file limit allows
    std::size_t open;                  // open at once, every one waiting for its delivery
  };
  const Case cases[] = {
      {{"a", "b"}, 0, 2},
      {{"a", "b", "c"}, 2, 2},
      {{"throws", "b", "c"}, 2, 2},
  };
  Findings found;
  int status = 0;
  const auto presses = PressesForSettings(*FindModel("rx42"), kSettings, found, status);
  ASSERT_TRUE(presses);
  for (const Case& c : cases) {
    const std::string what = c.devices[0] + ", " + std::to_string(c.devices.size()) + " devices, at most " +
                             std::to_string(c.mostOpen) + " open";
    Gate gate;
    std::vector<DeviceTarget> targets;
    for (const std::string& d : c.devices) targets.push_back({d, "file:" + d, {}, nullptr});
    std::vector<DeviceResult> results;
    std::thread fleet([&] {
      results = SendToFleet(
          targets, *presses, [&] { return std::unique_ptr<DeviceBackend>(new Held(gate)); }, 1, false, nullptr,
          c.mostOpen);
    });
    {
      std::unique_lock<std::mutex> lock(gate.mutex);
      EXPECT_TRUE(gate.changed.wait_for(lock, std::chrono::seconds(10),
                                        [&] { return gate.open == c.open && gate.writing == 0; }))
          << what;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // time for one more to open, were it let
    {
      const std::lock_guard<std::mutex> lock(gate.mutex);
      EXPECT_EQ(gate.mostOpen, c.open) << what;
      gate.released = true;
    }
    gate.changed.notify_all();
    fleet.join();
    EXPECT_EQ(gate.mostWriting, 1u) << what;
    EXPECT_EQ(gate.open, 0u) << what;
    ASSERT_EQ(results.size(), c.devices.size()) << what;
    for (std::size_t i = 0; i < results.size(); ++i) {
      const bool throws = c.devices[i] == "throws";
      EXPECT_EQ(results[i].device, c.devices[i]) << what;
      EXPECT_EQ(results[i].ok, !throws) << what << ": " << c.devices[i];
      const std::vector<std::string> errors = {"internal error: the device vanished"};
      EXPECT_EQ(results[i].errors, throws ? errors : std::vector<std::string>()) << what;
    }
  }
}

// One device however it is spelt: refused before anything is written anywhere.
TEST(Fleet, OneDeviceHoweverSpelt) {
  TempDir dir;
  const std::string d = dir.path.string();
  const std::vector<std::vector<std::string>> cases = {
      {"file:" + d + "/y", "file:" + d + "/./y", "file:" + d + "//y"},
      {"file:" + d + "/other", "file:" + d + "/y", "file:" + d + "/../" + dir.path.filename().string() + "/y"},
      {"socket://localhost:9", "socket://127.0.0.1:9"},
      {"socket://127.0.0.1:9", "socket://[::ffff:127.0.0.1]:9"},  // IPv4 reached over IPv6
  };
  for (const auto& devices : cases) {
    FleetOptions fleet;
    fleet.devices = devices;
    const Outcome r = Call([&](Io io) { return RunSend(fleet, "rx42", kSettings, io); });
    EXPECT_EQ(r.status, kUsage) << devices[0];
    EXPECT_NE(r.err.find("is named twice"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir.path / "y"));
    EXPECT_FALSE(fs::exists(dir.path / "other"));
  }
}

// A stop asked for while a fleet writes: the press being written is finished,
// nothing more is written, every device is reported, and the status is 128 plus the signal.
TEST(Fleet, AStopFinishesThePressAndReportsEveryDevice) {
  struct StopsAtSecondPress : RecordingBackend {
    WriteResult Write(DeviceId d, const std::uint8_t* b, std::size_t n) override {
      if (++writes == 2) AskStop(SIGTERM);
      return RecordingBackend::Write(d, b, n);
    }
    int writes = 0;
  } backend;
  FleetOptions fleet;
  fleet.devices = {"file:/nowhere/a"};
  const Outcome r = Call([&](Io io) { return RunSend(fleet, "rx42", kSettings, io, ThisBackendForEach(backend)); });
  AskStop(0);
  EXPECT_EQ(r.status, 128 + SIGTERM);
  const ByteStrings writes = backend.Writes();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(ToHex(writes[0]) + " " + ToHex(writes[1]), "1B 7C 77 00 05 01 1B 7C 77 00 02 01");
  EXPECT_NE(r.out.find("failed"), std::string::npos);
  EXPECT_EQ(r.err, "qvset: stopped on request before press 3 of 3\n");
  EXPECT_EQ(backend.openDevices(), 0);
}

// A device that fails to open without saying why is told so in the user's
// language, never in the desktop program's fixed words.
TEST(Fleet, AnOpenFailingWithoutAReasonIsSaidInTheUsersLanguage) {
  struct Mute : RecordingBackend {
    OpenResult Open(const std::string&, const PortSettings&) override { return {kNoDevice, ""}; }
  } backend;
  struct Case {
    Language language;
    const char* said;
  };
  for (const Case& c :
       {Case{Language::English, "the device could not be opened"}, Case{Language::Chinese, "无法打开设备"}}) {
    SetLanguage(c.language);
    FleetOptions fleet;
    fleet.devices = {"file:/nowhere/a"};
    const Outcome r = Call([&](Io io) { return RunSend(fleet, "rx42", kSettings, io, ThisBackendForEach(backend)); });
    SetLanguage(Language::English);
    EXPECT_EQ(r.status, kFailed);
    EXPECT_EQ(r.err, "qvset: " + std::string(c.said) + "\n");
  }
}

// -v says what was written where: how each device was opened, each press's bytes, and the sum.
TEST(Fleet, VerboseSaysWhatWasWrittenWhere) {
  TempDir dir;
  FleetOptions fleet;
  fleet.devices = {"file:" + (dir.path / "a").string()};
  const Outcome r = Call([&](Io io) {
    io.verbosity = Verbosity::Verbose;
    return RunSend(fleet, "rx42", {"paper-width=57mm", "cutter=on"}, io);
  });
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string d = "qvset: " + fleet.devices[0] + ": ";
  EXPECT_EQ(r.err.substr(0, r.err.rfind(", ")), d + "opened as a file\n" + d + "paper-width=57mm: 1B 7C 77 00 05 01\n" + d +
                                                   "cutter=on: 1B 7C 77 00 02 01\n" + d + "12 bytes in 2 of 2 presses");
}

TEST(Fleet, Json) {
  TempDir dir;
  FleetOptions fleet;
  fleet.json = true;
  fleet.devices = {"file:" + (dir.path / "a").string(), "file:" + (dir.path / "no" / "b").string()};
  const Outcome r = Call([&](Io io) { return RunSend(fleet, "rx42", kSettings, io); });
  EXPECT_EQ(r.status, kSomeFailed);
  EXPECT_EQ(r.err, "qvset: 1 of 2 devices failed\n");
  // The times vary; everything else is fixed.
  Json out = Parsed(r.out);
  for (Json& d : out["devices"]) {
    EXPECT_TRUE(d["seconds"].is_number()) << d;
    d["seconds"] = 0;
  }
  Json want = Json::parse(R"({"devices": [
    {"device": "A", "ok": true, "changed": true, "bytes": 18, "seconds": 0, "presses_sent": 3, "error": null, "note": null, "failed_press": null, "hint": null},
    {"device": "B", "ok": false, "changed": false, "bytes": 0, "seconds": 0, "presses_sent": 0,
     "error": "cannot open 'B': No such file or directory; press 1 of 3 (paper-width=57mm): 0 of 6 bytes sent", "note": null,
     "failed_press": {"index": 1, "setting": "paper-width=57mm", "bytes_sent": 0, "bytes": 6}, "hint": null}
  ], "presses": 3, "ok": 1, "failed": 1, "status": 3})");
  want["devices"][0]["device"] = fleet.devices[0];
  want["devices"][1]["device"] = fleet.devices[1];
  want["devices"][1]["error"] = "cannot open '" + fleet.devices[1].substr(5) +
                                "': No such file or directory; press 1 of 3 (paper-width=57mm): 0 of 6 bytes sent";
  EXPECT_EQ(out, want);
}

TEST(ListenAddress, Forms) {
  struct Case {
    const char* text;
    const char* host;  // nullptr: refused
    int port;
    const char* why;
  };
  const Case cases[] = {
      {"9100", "127.0.0.1", 9100, ""},  // this machine only, unless an address says otherwise
      {"0", "127.0.0.1", 0, ""},
      {":9100", "127.0.0.1", 9100, ""},
      {"0.0.0.0:9100", "0.0.0.0", 9100, ""},
      {"127.0.0.1:0", "127.0.0.1", 0, ""},
      {"[::1]:9100", "::1", 9100, ""},
      {"localhost:65535", "localhost", 65535, ""},
      {"::1:9100", nullptr, 0, "'::1:9100': write an IPv6 address in brackets: [::1]:9100"},
      {"[::1]", nullptr, 0, "'[::1]': an IPv6 address takes a port: [::1]:9100"},
      {"[]:9100", nullptr, 0, "'[]:9100': no address in the brackets"},
      {"host:65536", nullptr, 0, "'host:65536': the port is a number 0..65535 (0 picks a free one)"},
      {"host:", nullptr, 0, "'host:': the port is a number 0..65535 (0 picks a free one)"},
      {"-1", nullptr, 0, "'-1': the port is a number 0..65535 (0 picks a free one)"},
      {"", nullptr, 0, "'': the port is a number 0..65535 (0 picks a free one)"},
  };
  for (const Case& c : cases) {
    std::string why;
    const auto a = emulator::ParseListenAddress(c.text, why);
    EXPECT_EQ(a.has_value(), c.host != nullptr) << c.text;
    EXPECT_EQ(why, c.why) << c.text;
    if (a && c.host) {
      EXPECT_EQ(a->host, c.host) << c.text;
      EXPECT_EQ(a->port, c.port) << c.text;
    }
  }
}

}  // namespace
}  // namespace qv::cli
