// Profiles and their presses (jobs/profile, jobs/presses): what a profile means,
// how it is checked whole, read once and held, and walked as it was checked.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <thread>

#include "native/cli_fixture.hpp"
#include "base/text.hpp"
#include "cli/verbs/verbs.hpp"
#include "device/recording_backend.hpp"
#include "jobs/fleet.hpp"
#include "jobs/presses.hpp"

namespace qv::cli {
namespace {

using namespace ::qv::jobs;  // the jobs under the verbs

namespace fs = std::filesystem;
using namespace ::qv::cli::fixture;

struct ApplyTest : ::testing::Test {
  TempDir dir;
  fs::path profile = dir.path / "counter.txt";
  fs::path capture = dir.path / "capture.bin";

  Outcome Apply(const std::string& text, DeviceBackend* backend = nullptr) {
    std::ofstream(profile) << text;
    const DeviceOptions d = Device("file:" + capture.string());
    return Call([&](Io io) {
      return backend ? RunApply(Fleet(d), profile.string(), io, ThisBackendForEach(*backend)) : RunApply(Fleet(d), profile.string(), io);
    });
  }
};

TEST_F(ApplyTest, InOrder) {
  const Outcome r = Apply("# counter printers\nmodel rx42\n\npaper-width=57mm   # narrow rolls\n  cutter=on\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Hex(ReadFile(capture)), "1B 7C 77 00 05 01 1B 7C 77 00 02 01");
}

// A profile is checked whole before anything is written; the line is named.
TEST_F(ApplyTest, ErrorsNameTheLineAndSendNothing) {
  struct Case {
    const char* text;
    std::string err;
  };
  const std::string p = profile.string();
  const Case cases[] = {
      {"model rx42\npaper-width=57mm\nleft-margin=10\ncutter=on\n", p + ":3: left-margin=10: no such setting of rx42; "},
      {"model rx77\nleft-margin=9.95\nleft-margin=-1\n", p + ":3: left-margin=-1: out of range; "},
      {"# rx42\nmodel rx42\npaper-width = 58mm\n", p + ":3: paper-width=58mm: one of paper-width=76mm, paper-width=57mm\n"},
      {"paper-width=57mm\nmodel rx42\n", p + ":1: the model comes first: model MODEL\n"},
      {"\nmodel rx99\n", p + ":2: unknown model 'rx99'; models: " + ModelKeys(", ") + "\n"},
      {"model rx42\ncutter=on\nmodel rx77\ncutter=on\n", p + ":4: cutter=on: no such setting of rx77; "},
      {"# nothing\n", p + ": no model named: model MODEL\n"},
  };
  for (const auto& c : cases) {
    const Outcome r = Apply(c.text);
    EXPECT_EQ(r.status, 2) << c.text;
    EXPECT_EQ(r.err.substr(0, c.err.size() + 7), "qvset: " + c.err) << c.text;
    EXPECT_FALSE(fs::exists(capture)) << c.text;
  }
  const Outcome r = Call([&](Io io) { return RunApply(Fleet("file:" + capture.string()), "/no/such/profile", io); });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "qvset: cannot open '/no/such/profile': No such file or directory\n");
}

// Every wrong line is said, as a compiler says them, and nothing is written.
TEST_F(ApplyTest, EveryWrongLineIsSaid) {
  const std::string p = profile.string();
  struct Case {
    std::string text;
    std::string err;  // all of it
  };
  const Case cases[] = {
      {"model rx42\ncuter=on\npaper-width=57mm\npaper-width = 58mm\nmodel rx99\ncutter=on\nmodel rx77\nleft-margin=-1\n",
       "qvset: " + p + ":2: cuter=on: no such setting of rx42; did you mean cutter?\n"
       "qvset: " + p + ":4: paper-width=58mm: one of paper-width=76mm, paper-width=57mm\n"
       "qvset: " + p + ":5: unknown model 'rx99'; models: " + ModelKeys(", ") + "\n"  // line 6 is not read
       "qvset: " + p + ":8: left-margin=-1: out of range; left-margin takes 0..4623.92 mm\n"},
      // Settings before any model: said once.
      {"cutter=on\nreset\nmodel rx42\ncutter=on\n", "qvset: " + p + ":1: the model comes first: model MODEL\n"},
      {"model rx42\n" + std::string(5000, 'x') + "\ncuter=on\nmodel\n",
       "qvset: " + p + ":2: the line is longer than 4096 bytes\n"
       "qvset: " + p + ":3: cuter=on: no such setting of rx42; did you mean cutter?\n"
       "qvset: " + p + ":4: 'model': expected: model MODEL\n"},
      {"cutter=on\n", "qvset: " + p + ":1: the model comes first: model MODEL\n"},
      // Text of another kind is said as what it is, once.
      {"model rx42\rcutter=on\r", "qvset: " + p + ": its lines end in CR alone; save it with LF (or CR LF) line ends\n"},
      {std::string("\xFF\xFEm\0o\0d\0e\0l\0 \0r\0x\0\x34\0\x32\0\n\0c\0", 26),
       "qvset: " + p + ": the file is in UTF-16; save it as UTF-8\n"},
      {std::string("m\0o\0d\0e\0l\0\n\0", 12), "qvset: " + p + ": the file is in UTF-16; save it as UTF-8\n"},
      // A comment may be long; a setting may not.
      {"model rx42\n# " + std::string(5000, 'x') + "\ncutter=on # " + std::string(5000, 'x') + "\ncuter=on\n",
       "qvset: " + p + ":4: cuter=on: no such setting of rx42; did you mean cutter?\n"},
  };
  for (const Case& c : cases) {
    Outcome r = Apply(c.text);
    EXPECT_EQ(r.status, 2) << c.text;
    EXPECT_EQ(r.err, c.err) << c.text;
    EXPECT_FALSE(fs::exists(capture)) << c.text;
    r = Call([&](Io io) { return RunCheckProfile(p, io); });
    EXPECT_EQ(r.status, 2) << c.text;
    EXPECT_EQ(r.err, c.err) << c.text;
    EXPECT_EQ(r.out, "") << c.text;
  }
}

// Past the first 20 wrong lines only their count is said.
TEST_F(ApplyTest, ManyWrongLinesAreCounted) {
  const std::string p = profile.string();
  struct Case {
    int wrong;
    std::string last;  // the last line said
  };
  const Case cases[] = {
      {20, p + ":21: cuter=on: no such setting of rx42; did you mean cutter?"},
      {21, p + ": and 1 more wrong line"},
      {20000, p + ": and 19980 more wrong lines"},
  };
  for (const Case& c : cases) {
    {
      std::ofstream f(profile);
      f << "model rx42\n";
      for (int i = 0; i < c.wrong; ++i) f << "cuter=on\n";
    }
    const Outcome r = Call([&](Io io) { return RunCheckProfile(p, io); });
    EXPECT_EQ(r.status, 2) << c.wrong;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), std::min(c.wrong, 21)) << c.wrong;
    EXPECT_EQ(r.err.rfind("qvset: " + p + ":2: cuter=on: ", 0), 0u) << c.wrong;
    EXPECT_EQ(r.err.substr(r.err.rfind("qvset: ")), "qvset: " + c.last + "\n") << c.wrong;
  }
}

// A setting that is none of its model's reaches a front end with that model and the likely
// slip, so that it can be said another way; a wrong value is not such a setting.
TEST_F(ApplyTest, AnUnknownSettingKeepsItsModelForTheFrontEnd) {
  {
    std::ofstream f(profile);
    f << "model rx77\nfoo=1\nmodel rx42\ncuter=on\ncutter=maybe\n";
  }
  MemorySource in("");
  Findings found;
  int status = kOk;
  EXPECT_FALSE(PressesForProfile(profile.string(), in, found, status));
  EXPECT_EQ(status, kUsage);
  std::vector<Problem> heard;
  for (const Said& said : found.said()) {
    if (said.as == Said::As::Problem) heard.push_back(said.problem);
  }
  ASSERT_EQ(heard.size(), 3u);
  const struct {
    int line;
    const char* setting;
    const char* unknownTo;  // the model's key, or empty
    const char* nearest;
  } want[] = {{2, "foo=1", "rx77", ""}, {4, "cuter=on", "rx42", "cutter"}, {5, "cutter=maybe", "", ""}};
  for (std::size_t i = 0; i < heard.size(); ++i) {
    EXPECT_EQ(heard[i].line, want[i].line);
    EXPECT_EQ(heard[i].setting, want[i].setting);
    EXPECT_EQ(std::string(heard[i].unknownTo ? heard[i].unknownTo->key : ""), want[i].unknownTo) << i;
    EXPECT_EQ(heard[i].nearest, want[i].nearest) << i;
  }
  // Each keeps qvset's own words, for a front end that has none of its own.
  EXPECT_EQ(heard[1].message, Escaped(profile.string()) + ":4: cuter=on: no such setting of rx42; did you mean cutter?");
}

// A profile may change model: each setting is built for the model named last above it,
// read once or read again, and --check counts the settings of each model.
TEST_F(ApplyTest, ModelChanges) {
  const std::string p = profile.string();
  const std::string text =
      "model rx42\npaper-width=57mm\ncutter=on\nmodel rx77\nprint-speed=fast\nmodel rx42\ncutter=off\n";
  const std::string sent = "1B 7C 77 00 05 01 1B 7C 77 00 02 01 1B 7C 77 00 A0 02 00 1B 7C 77 00 02 00";
  Outcome r = Apply(text);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Hex(ReadFile(capture)), sent);
  fs::remove(capture);
  r = Call([&](Io io) { return RunApply(Fleet("file:" + capture.string()), "-", io); }, text);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Hex(ReadFile(capture)), sent);

  // Each press carries its model to the devices.
  int status = kOk;
  const Io io{std::cin, std::cout, std::cerr};
  Findings found = FindingsOnErr(io);
  const auto presses = PressesForProfile(p, *StandardInput(io), found, status);
  ASSERT_TRUE(presses);
  std::string models;
  const auto walk = presses->Walk();
  for (const Press* press; (press = walk());) models += std::string(press->model->key) + " ";
  EXPECT_EQ(models, "rx42 rx42 rx77 rx42 ");

  struct Case {
    const char* text;
    const char* said;  // after "PROFILE: "
  };
  const Case cases[] = {
      {"model rx42\ncutter=on\nmodel rx77\nprint-speed=fast\n", "1 setting for RX-42 and 1 for RX77"},
      {"model rx42\ncutter=on\ncutter=off\nmodel rx77\nprint-speed=fast\nmodel rx42\nreset\n",
       "3 settings for RX-42 and 1 for RX77"},
      {"model rx42\ncutter=on\nmodel rx77\nprint-speed=fast\nmodel rx41\ncommand-mode=escpos\ncommand-mode=escpos\n",
       "1 setting for RX-42, 1 for RX77 and 2 for RX-41"},
      {"model rx42\nmodel rx77\nprint-speed=fast\n", "1 setting for RX77"},  // a model with none is not listed
      {"model rx42\n", "0 settings for RX-42"},
  };
  for (const Case& c : cases) {
    std::ofstream(profile) << c.text;
    r = Call([&](Io io) { return RunCheckProfile(p, io); });
    EXPECT_EQ(r.status, 0) << c.text << r.err;
    EXPECT_EQ(r.out, p + ": " + c.said + ", all valid; nothing was written.\n") << c.text;
  }
}

TEST_F(ApplyTest, StopsAtTheFirstFailedWrite) {
  RecordingBackend backend;
  backend.failWriteAt = 1;  // the second write: line 3
  const Outcome r = Apply("model rx42\npaper-width=57mm\ncutter=on\nreset\n", &backend);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "qvset: " + profile.string() + ":3: write failed after 0 of 6 bytes: injected write failure\n");
  ASSERT_EQ(backend.Writes().size(), 2u);  // line 4 never went out
  EXPECT_EQ(backend.Writes()[0], Bytes("1B 7C 77 00 05 01"));
}

// A byte-order mark and blanks around '=' are a profile's own; --check writes nothing.
TEST_F(ApplyTest, ByteOrderMarkBlanksAndCheck) {
  const std::string text = "\xEF\xBB\xBFmodel RX-42\npaper-width = 57mm\ncutter\t=on\n";
  Outcome r = Apply(text);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Hex(ReadFile(capture)), "1B 7C 77 00 05 01 1B 7C 77 00 02 01");
  fs::remove(capture);

  r = Call([&](Io io) { return RunCheckProfile(profile.string(), io); });
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, profile.string() + ": 2 settings for RX-42, all valid; nothing was written.\n");
  std::ofstream(profile) << "model rx42\npaper-width=57mm\ncuter=on\n";
  r = Call([&](Io io) { return RunCheckProfile(profile.string(), io); });
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "qvset: " + profile.string() + ":3: cuter=on: no such setting of rx42; did you mean cutter?\n");
  EXPECT_FALSE(fs::exists(capture));
}

// A profile from standard input is sent as checked; a line without end is refused, not held.
TEST_F(ApplyTest, FromStandardInputAndEndlessLines) {
  const DeviceOptions d = Device("file:" + capture.string());
  Outcome r = Call([&](Io io) { return RunApply(Fleet(d), "-", io); }, "model rx42\r\npaper-width=57mm\r\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Hex(ReadFile(capture)), "1B 7C 77 00 05 01");
  r = Call([&](Io io) { return RunApply(Fleet(d), "-", io); }, "model rx42\n" + std::string(100000, 'x'));
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "qvset: -:2: the line is longer than 4096 bytes\n");
}

// A profile that can be read only once (a FIFO, a pipe as bash's <(...) names it,
// standard input) is read once and held: every device gets all of it.
TEST_F(ApplyTest, ProfilesReadOnceAreHeld) {
  const std::string text = "model rx42\npaper-width=57mm\ncutter=on\n";
  const std::string fifo = (dir.path / "profile.fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::ofstream(profile) << text;
  const fs::path second = dir.path / "second.bin";
  enum class Source { Fifo, Pipe, StandardInput };
  for (const Source source : {Source::Fifo, Source::Pipe, Source::StandardInput}) {
    std::string path = fifo;
    int pipeEnds[2] = {-1, -1};
    std::atomic<bool> done{false};
    std::thread writer;
    if (source == Source::Fifo) {
      writer = std::thread([&] {
        std::ofstream(fifo) << text;
        // A second open would wait for a writer for ever: let it see an empty FIFO instead.
        for (int i = 0; i < 500 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        while (!done) {
          const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
          if (fd >= 0) ::close(fd);
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
      });
    } else if (source == Source::Pipe) {
      ASSERT_EQ(::pipe(pipeEnds), 0);
      ASSERT_EQ(::write(pipeEnds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
      ::close(pipeEnds[1]);
      path = "/dev/fd/" + std::to_string(pipeEnds[0]);
    }
    const FleetOptions fleet{{"file:" + capture.string(), "file:" + second.string()}, {}, false};
    Outcome r;
    if (source == Source::StandardInput) {
      StandardInputFrom in(profile.string());
      r = CallOnStandardInput([&](Io io) { return RunApply(fleet, "-", io); });
    } else {
      r = Call([&](Io io) { return RunApply(fleet, path, io); });
    }
    done = true;
    if (writer.joinable()) writer.join();
    if (pipeEnds[0] >= 0) ::close(pipeEnds[0]);
    EXPECT_EQ(r.status, 0) << path << ": " << r.err;
    EXPECT_EQ(Hex(ReadFile(capture)), "1B 7C 77 00 05 01 1B 7C 77 00 02 01") << path;
    EXPECT_EQ(Hex(ReadFile(second)), "1B 7C 77 00 05 01 1B 7C 77 00 02 01") << path;
    fs::remove(capture);
    fs::remove(second);
  }
  // What is held is bounded as on standard input: a larger profile is refused, nothing sent.
  const auto oldPipe = std::signal(SIGPIPE, SIG_IGN);  // the writer outlives the reading
  std::thread writer([&] {
    std::ofstream f(fifo);
    f << "model rx42\n";
    for (int i = 0; i < 400000 && f; ++i) f << "cutter=on\n";
  });
  const Outcome r = Call([&](Io io) { return RunApply(Fleet("file:" + capture.string()), fifo, io); });
  writer.join();
  std::signal(SIGPIPE, oldPipe);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "qvset: '" + fifo +
                       "' is not a regular file and is held while it is sent: 16 MiB at most; give a larger profile "
                       "as a regular file\n");
  EXPECT_FALSE(fs::exists(capture));
  // Nothing but comments is bounded too: what is read once is, whatever its lines are.
  const fs::path comments = dir.path / "comments";
  {
    std::ofstream f(comments);
    f << "model rx42\n";
    for (int i = 0; i < (17 << 20) / 16; ++i) f << "# no setting...\n";
  }
  StandardInputFrom in(comments.string());
  const Outcome endless = CallOnStandardInput([&](Io io) { return RunApply(Fleet("file:" + capture.string()), "-", io); });
  EXPECT_EQ(endless.status, 2);
  EXPECT_EQ(endless.err, "qvset: a profile on standard input may hold 16 MiB at most; give a larger one as a file\n");
  EXPECT_FALSE(fs::exists(capture));
}

// A recording back end that does something once, at its first write.
struct ActingBackend : RecordingBackend {
  std::function<void()> atFirstWrite;
  WriteResult Write(DeviceId device, const std::uint8_t* bytes, std::size_t size) override {
    if (atFirstWrite) std::exchange(atFirstWrite, nullptr)();
    return RecordingBackend::Write(device, bytes, size);
  }
};

// A profile is read once: whatever becomes of its file while it is sent, what
// goes out is what was checked. Only a file too large to keep is read again by
// each walk; that walk stops only when the file was written to since the check.
TEST_F(ApplyTest, StopsOnlyWhenTheFileChanged) {
  const std::string text = "model rx42\npaper-width=57mm\ncutter=on\npaper-width=76mm\ncutter=off\n";
  // Past the bound of what is held (16 MiB): lines long with comments, so that few are walked.
  const std::string padding(4000, '.');
  std::string large = "model rx42\n";
  for (int i = 0; i < 4300; ++i) large += (i % 2 ? "cutter=on  # " : "cutter=off # ") + padding + "\n";
  ASSERT_GT(large.size(), 16u << 20);
  const fs::path other = dir.path / "other.txt";
  struct Case {
    const char* what;
    std::function<void(const std::string& text)> act;
    bool stops;  // for the file read again: the change is made after the first press
  };
  const Case cases[] = {
      {"left alone", [](const std::string&) {}, false},
      {"read meanwhile", [&](const std::string&) { ReadFile(profile); }, false},
      {"replaced by another file", [&](const std::string&) {
         std::ofstream(other) << "model rx42\ncutter=off\n";
         fs::rename(other, profile);
       }, false},
      {"rewritten longer", [&](const std::string& t) { std::ofstream(profile) << t << "reset\n"; }, true},
      {"rewritten to the same size", [&](const std::string& t) {
         const auto when = fs::last_write_time(profile);
         std::string same = t;
         same.replace(same.find("cutter=on"), 9, "cutter=of");  // the same size, another text
         std::ofstream(profile) << same;
         fs::last_write_time(profile, when + std::chrono::seconds(2));
       }, true},
      {"emptied", [&](const std::string&) { fs::resize_file(profile, 0); }, true},
  };
  for (const Case& c : cases) {
    // Kept: every press goes out as checked.
    ActingBackend backend;
    backend.atFirstWrite = [&] { c.act(text); };
    const Outcome r = Apply(text, &backend);
    ASSERT_EQ(backend.Writes().size(), 4u) << c.what;
    EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
    EXPECT_EQ(backend.Writes()[0], Bytes("1B 7C 77 00 05 01")) << c.what;
    EXPECT_EQ(backend.Writes()[1], Bytes("1B 7C 77 00 02 01")) << c.what;
    EXPECT_EQ(backend.Writes()[3], Bytes("1B 7C 77 00 02 00")) << c.what;

    // Too large to keep: read again, and stopped where it changed.
    std::ofstream(profile, std::ios::binary | std::ios::trunc) << large;
    MemorySource in("");
    Findings found;
    int status = kOk;
    const auto presses = PressesForProfile(profile.string(), in, found, status);
    ASSERT_TRUE(presses) << c.what;
    ASSERT_EQ(presses->size(), 4300u);
    const auto walk = presses->Walk();
    ASSERT_TRUE(walk()) << c.what;
    c.act(large);
    std::size_t walked = 1;
    while (walk()) ++walked;
    EXPECT_EQ(walked, c.stops ? 1u : 4300u) << c.what;
  }
}

}  // namespace
}  // namespace qv::cli
