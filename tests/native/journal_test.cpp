// The journal: entries, writers and readers at once, --if-changed
// and --check over it, history, the identity of a USB printer, the progress line.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <iterator>
#include <set>
#include <chrono>
#include <csignal>
#include <sstream>
#include <thread>

#include "native/cli_fixture.hpp"
#include "base/digest.hpp"
#include "base/environment.hpp"
#include "cli/progress.hpp"
#include "device/fd_posix.hpp"
#include "device/recording_backend.hpp"
#include "device/stop.hpp"
#include "device/serial_number.hpp"
#include "jobs/journal.hpp"
#include "jobs/open_files.hpp"
#include "cli/verbs/verbs.hpp"

namespace qv::cli {
namespace {

using namespace ::qv::jobs;  // the jobs under the verbs

using namespace ::qv::cli::fixture;

TEST(Sha256, KnownDigests) {
  const std::pair<std::string, const char*> cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // Two blocks: the length no longer fits in the first one.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000, 'a'), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3"}};
  for (const auto& [text, digest] : cases) {
    Sha256 h;
    h.Add(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    EXPECT_EQ(h.Hex(), digest) << text.size() << " bytes";
  }
}

JournalEntry Entry(const std::string& device, bool ok = true, std::optional<std::string> identity = {}) {
  JournalEntry e;
  e.device = device;
  e.resolved = "file /d/" + device;
  e.identity = std::move(identity);
  e.job.model = "rx42";
  e.job.typed = e.job.sent = {"cutter=on"};
  e.job.models = {"rx42"};
  e.job.bytes = 6;
  e.job.digest = "d";
  e.ok = e.delivered = ok;
  if (!ok) e.error = "write timed out";
  return e;
}

// A journal opened to be written, failing the test when it does not open.
std::unique_ptr<Journal> Opened(const std::string& path, Journal::Use use = Journal::Use::Write) {
  auto journal = std::make_unique<Journal>(path);
  std::string why;
  EXPECT_TRUE(journal->Open(use, why)) << why;
  return journal;
}

std::string DevicesIn(Journal& journal, const std::vector<std::string>* keys = nullptr) {
  std::string seen, why;
  EXPECT_TRUE(journal.LastOfEach(
      keys,
      [&](const JournalEntry& e) {
        seen += e.device + (e.ok ? "" : "!") + (e.identity ? "@" + *e.identity : "") + " ";
      },
      why))
      << why;
  return seen;
}

// An entry goes in and comes out whole, each key of its JSON once, in the order people read them.
TEST(Journal, EntriesComeBackWhole) {
  TempDir dir;
  const std::string path = (dir.path / "state" / "qvset" / "journal.sqlite").string();
  auto journal = Opened(path);
  std::string why;
  JournalEntry b = Entry("b", false, "SN1");
  b.job.typed = {"paper-width=57mm", "left-margin=10"};
  b.job.sent = {"paper-width=57mm", "left-margin=9.95mm"};
  b.job.models = {"rx42", "rx77"};
  b.job.model = "rx42,rx77";
  ASSERT_TRUE(journal->Add(Entry("a"), why)) << why;
  ASSERT_TRUE(journal->Add(b, why)) << why;
  std::vector<std::string> read;
  ASSERT_TRUE(journal->LastOfEach(nullptr, [&](const JournalEntry& e) { read.push_back(JsonText(EntryJson(e))); }, why));
  ASSERT_EQ(read.size(), 2u);
  Json j = Parsed(read[1]);
  EXPECT_EQ(j["time"].get<std::string>().size(), 20u) << "set as the entry is added";
  j["time"] = "";
  EXPECT_EQ(j.dump(),
            R"({"time":"","device":"b","resolved":"file /d/b","identity":"SN1","model":"rx42,rx77",)"
            R"("settings":["paper-width=57mm","left-margin=10"],"sent":["paper-width=57mm","left-margin=9.95mm"],)"
            R"("models":["rx42","rx77"],"bytes":6,"sha256":"d","ok":false,"delivered":false,"error":"write timed out"})");
  // As an older qvset's line: the keys it had are enough; the new ones take their defaults.
  const auto older = EntryFrom(Json::parse(R"({"time":"t","device":"x","model":"rx42","bytes":6,"sha256":"d","ok":true})"));
  ASSERT_TRUE(older.has_value());
  EXPECT_FALSE(older->delivered);
  EXPECT_FALSE(older->resolved.has_value());
  for (const char* wrong : {R"({"time":"t"})", R"([1,2])",
                            R"({"time":"t","device":"x","model":"rx42","bytes":-1,"sha256":"d","ok":true})"}) {
    EXPECT_FALSE(EntryFrom(Json::parse(wrong)).has_value()) << wrong;
  }
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the journal is its owner's only";
  ASSERT_EQ(::stat((dir.path / "state").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// What one entry keeps is bounded, whatever the job; its digest is always the whole job's.
TEST(Journal, AnEntryIsBounded) {
  TempDir dir;
  auto journal = Opened((dir.path / "journal.sqlite").string());
  JournalEntry huge = Entry("a");
  huge.job.typed.assign(kMostSettingsKept + 1, "left-margin=" + std::string(5000, '0') + "10");
  huge.job.typed.back() = "… 9 more";
  huge.job.typed.front() = std::string(kLongestSettingKept - 2, 'x') + "中";  // cut before the character
  std::string why;
  ASSERT_TRUE(journal->Add(huge, why)) << why;
  std::optional<JournalEntry> last;
  ASSERT_TRUE(journal->Last({"file /d/a"}, {}, last, why));
  ASSERT_TRUE(last.has_value());
  ASSERT_EQ(last->job.typed.size(), kMostSettingsKept + 1);
  EXPECT_EQ(last->job.typed.front(), std::string(kLongestSettingKept - 3, 'x') + "…");
  EXPECT_EQ(last->job.typed[1].size(), kLongestSettingKept);
  EXPECT_EQ(last->job.typed.back(), "… 9 more");
  EXPECT_LT(fs::file_size(dir.path / "journal.sqlite") + fs::file_size(dir.path / "journal.sqlite-wal"), 200000u);
}

// The last job that may have reached a device decides; a job that wrote nothing and failed does not count.
TEST(Journal, TheLastJobThatMayHaveReachedTheDeviceDecides) {
  struct Case {
    const char* what;
    std::vector<JournalEntry> entries;
    bool unchanged;
  };
  JournalEntry good = Entry("a"), failedWhole = Entry("a", false), undelivered = Entry("a"), nothing = Entry("a", false),
               other = Entry("a"), identified = Entry("a", true, "SN1"), elsewhere = Entry("b");
  nothing.job.bytes = 0;
  undelivered.delivered = false;  // a peer that took every byte and never closed
  other.job.digest = "e";
  const Case cases[] = {
      {"delivered whole", {good}, true},
      {"then failed after every byte", {good, failedWhole}, false},
      {"then taken but not confirmed", {good, undelivered}, false},
      {"then failed before a byte", {good, nothing}, true},
      {"then another job", {good, other}, false},
      {"then the same job to another printer there", {other, identified}, false},
      {"another device's job", {other, elsewhere}, false},
      {"never", {}, false},
  };
  JobFingerprint job = good.job;
  for (const Case& c : cases) {
    TempDir dir;
    auto journal = Opened((dir.path / "journal.sqlite").string());
    std::string why;
    for (const JournalEntry& e : c.entries) ASSERT_TRUE(journal->Add(e, why)) << why;
    std::optional<JournalEntry> last;
    ASSERT_TRUE(journal->Last({"tcp 10.0.0.5:9100", "file /d/a"}, {}, last, why)) << why;
    EXPECT_EQ(last && SameJobDelivered(*last, job), c.unchanged) << c.what;
  }
}

// Threads adding while another reads: nothing lost, each device's entries in the order they were added.
TEST(Journal, WritersAndAReaderAtOnce) {
  TempDir dir;
  const std::string path = (dir.path / "journal.sqlite").string();
  auto journal = Opened(path);
  std::atomic<bool> done{false};
  std::thread reader([&] {
    auto mine = Opened(path, Journal::Use::Read);
    while (!done) DevicesIn(*mine);
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w) {
    writers.emplace_back([&, w] {
      auto own = Opened(path);  // a connection of its own, as another qvset has
      std::string why;
      for (int i = 0; i < 50; ++i) {
        JournalEntry e = Entry("d" + std::to_string(w));
        e.job.bytes = static_cast<std::size_t>(i);
        EXPECT_TRUE(own->Add(e, why)) << why;
      }
    });
  }
  for (std::thread& t : writers) t.join();
  done = true;
  reader.join();
  std::string last = DevicesIn(*journal);  // each device's last, in the order they were last written
  std::sort(last.begin(), last.end());
  EXPECT_EQ(last, "    0123dddd");
  for (int w = 0; w < 4; ++w) {
    std::optional<JournalEntry> last;
    std::string why;
    ASSERT_TRUE(journal->Last({"file /d/d" + std::to_string(w)}, {}, last, why));
    EXPECT_EQ(last->job.bytes, 49u);
  }
}

// A writer that holds the database is waited for, and a stop cuts the wait at once.
TEST(Journal, ABusyJournalIsWaitedForUntilAStop) {
  TempDir dir;
  const std::string path = (dir.path / "journal.sqlite").string();
  auto journal = Opened(path);
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  // Let go after 0.3 s: the entry goes in.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  });
  std::string why;
  EXPECT_TRUE(journal->Add(Entry("a"), why)) << why;
  release.join();
  // Held on, and a stop asked 0.3 s into the wait.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  const auto start = std::chrono::steady_clock::now();
  std::thread stop([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    NoteStop(SIGTERM);
  });
  EXPECT_FALSE(journal->Add(Entry("b"), why));
  stop.join();
  NoteStop(0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(why, "cannot write the journal '" + path + "': stopped on request while waiting for it");
  sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_EQ(DevicesIn(*journal), "a ");
}

// send with a journal, run after run: what is written, and what each device is reported as.
TEST(Journal, IfChangedSkipsTheSameJobOnly) {
  TempDir dir;
  const std::string a = "file:" + (dir.path / "a").string(), b = "file:" + (dir.path / "b").string();
  const std::string missing = "file:" + (dir.path / "no" / "c").string();
  struct Run {
    std::vector<std::string> devices;
    std::vector<std::string> settings;
    bool ifChanged, check;
    std::vector<std::string> changed;  // per device: "1" changed, "0" not
    std::string aBytes;                // what a holds afterwards, in hex bytes' count
  };
  const std::vector<std::string> on = {"paper-width=57mm", "cutter=on"}, off = {"paper-width=57mm", "cutter=off"};
  const Run runs[] = {
      {{a, missing}, on, true, false, {"1", "0"}, "12"},        // never reached: not recorded, not changed
      {{a, b}, on, true, false, {"0", "1"}, "12"},              // a had this job; b is new
      {{a, b}, off, true, true, {"1", "1"}, "12"},              // check: would change, nothing written
      {{a, b}, on, false, false, {"1", "1"}, "24"},             // without --if-changed, written anyway
      {{a, b}, off, true, false, {"1", "1"}, "36"},             // other bytes
      {{a, b}, off, true, false, {"0", "0"}, "36"},
  };
  int n = 0;
  const std::string path = (dir.path / "journal.sqlite").string();
  for (const Run& run : runs) {
    FleetOptions fleet;
    fleet.devices = run.devices;
    fleet.json = true;
    fleet.journal = path;
    fleet.ifChanged = run.ifChanged;
    fleet.check = run.check;
    const Outcome r = Call([&](Io io) { return RunSend(fleet, "rx42", run.settings, io); });
    const Json out = Parsed(r.out);
    std::vector<std::string> changed;
    for (const Json& d : out["devices"]) changed.push_back(d["changed"].get<bool>() ? "1" : "0");
    EXPECT_EQ(changed, run.changed) << "run " << n << ": " << r.out;
    EXPECT_EQ(std::to_string(ReadFile(dir.path / "a").size()), run.aBytes) << "run " << n;
    if (run.check) {
      EXPECT_EQ(out["check"], true) << r.out;
    }
    ++n;
  }
  // The last job of a and of b, in whichever order the two ended; the missing one never reached.
  std::istringstream last(DevicesIn(*Opened(path, Journal::Use::Read)));
  std::set<std::string> devices{std::istream_iterator<std::string>(last), std::istream_iterator<std::string>()};
  EXPECT_EQ(devices, (std::set<std::string>{a, b}));
}

// A device whose last job failed after writing, or whose file was made anew, is written again.
TEST(Journal, IfChangedWritesWhatMayDiffer) {
  TempDir dir;
  const fs::path file = dir.path / "pf";
  const std::string journal = (dir.path / "journal.sqlite").string();
  const auto send = [&](const std::vector<std::string>& settings, const BackendFactory& backends = {}) {
    FleetOptions fleet;
    fleet.devices = {"file:" + file.string()};
    fleet.json = true;
    fleet.journal = journal;
    fleet.ifChanged = true;
    const Outcome r = Call([&](Io io) { return RunSend(fleet, "rx42", settings, io, backends); });
    const Json j = Parsed(r.out);
    return std::string(j["devices"][0]["ok"].get<bool>() ? "" : "failed ") +
           (j["devices"][0]["changed"].get<bool>() ? "written" : "left alone");
  };
  EXPECT_EQ(send({"cutter=off"}), "written");
  EXPECT_EQ(send({"cutter=off"}), "left alone");
  // Every byte went out, then the device said it may not have them.
  RecordingBackend resets;
  resets.undelivered = Delivery{false, "connection reset by peer", std::size_t{6}};
  EXPECT_EQ(send({"cutter=on"}, ThisBackendForEach(resets)), "failed written");
  EXPECT_EQ(send({"cutter=off"}), "written");
  EXPECT_EQ(send({"cutter=off"}), "left alone");
  // The same name, another file: deleted and made again, or a FIFO put in its place.
  fs::remove(file);
  std::ofstream{file};
  EXPECT_EQ(send({"cutter=off"}), "written");
  EXPECT_EQ(ReadFile(file).size(), 6u);
  EXPECT_EQ(send({"cutter=off"}), "left alone");
  fs::remove(file);
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  std::vector<std::string> keys;
  ResolvePath(file.string(), keys);
  EXPECT_TRUE(keys.empty()) << "a FIFO is never the same device twice";
}

// A job that reached no device makes no journal, nor its folder.
TEST(Journal, NothingIsMadeForAJobThatReachedNoDevice) {
  TempDir dir;
  FleetOptions fleet;
  fleet.devices = {"file:" + (dir.path / "no" / "x").string()};
  fleet.journal = (dir.path / "state" / "journal.sqlite").string();
  const Outcome r = Call([&](Io io) { return RunSend(fleet, "rx42", {"cutter=on"}, io); });
  EXPECT_EQ(r.status, kFailed);
  EXPECT_FALSE(fs::exists(dir.path / "state"));
}

TEST(Journal, OneThatCannotBeWrittenIsAWarningOnly) {
  TempDir dir;
  std::ofstream(dir.path / "file") << "x";
  FleetOptions fleet;
  fleet.devices = {"file:" + (dir.path / "out").string()};
  fleet.journal = (dir.path / "file" / "journal.sqlite").string();  // under a file: no folder can be made
  const Outcome r = Call([&](Io io) { return RunSend(fleet, "rx42", {"cutter=on"}, io); });
  EXPECT_EQ(r.status, kOk);
  EXPECT_EQ(ReadFile(dir.path / "out").size(), 6u);
  EXPECT_NE(r.err.find("Not a directory; this job is not in the journal\n"), std::string::npos) << r.err;
  // --if-changed over it: every device written, with a warning.
  fleet.ifChanged = true;
  const Outcome again = Call([&](Io io) { return RunSend(fleet, "rx42", {"cutter=on"}, io); });
  EXPECT_EQ(again.status, kOk);
  EXPECT_NE(again.err.find("Not a directory; every device is written\n"), std::string::npos) << again.err;
  EXPECT_EQ(ReadFile(dir.path / "out").size(), 12u);
}

// Only a regular file (or none yet) is a journal, and a database of another
// program is none; nothing blocks, and the null device is no journal at all.
TEST(Journal, OnlyAJournalIsOne) {
  TempDir dir;
  const std::string fifo = (dir.path / "fifo").string(), folder = (dir.path / "folder").string();
  const std::string other = (dir.path / "other.db").string(), text = (dir.path / "notes.txt").string();
  std::ofstream(text) << "not a journal\n";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);  // and no reader
  fs::create_directory(folder);
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(other.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t (x)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  struct Case {
    std::string path, why;  // why empty: it opens
  };
  const Case cases[] = {{"/dev/null", ""},
                        {"/dev/zero", "the journal '/dev/zero' is not a regular file"},
                        {fifo, "the journal '" + fifo + "' is not a regular file"},
                        {folder, "the journal '" + folder + "' is not a regular file"},
                        {other, "'" + other + "' is a database of another program, not a journal of qvset"},
                        {text, "'" + text + "' is no journal of qvset"}};
  for (const Case& c : cases) {
    for (const Journal::Use use : {Journal::Use::Read, Journal::Use::Write}) {
      Journal journal(c.path);
      std::string why;
      EXPECT_EQ(journal.Open(use, why), c.why.empty()) << c.path;
      EXPECT_EQ(why, c.why) << c.path;
    }
    EXPECT_EQ(Journal(c.path).Files().empty(), c.path == "/dev/null") << c.path;
  }
  EXPECT_EQ(ReadFile(text), "not a journal\n") << "never taken in, nor moved";
  Journal none("/dev/null");
  std::string why;
  ASSERT_TRUE(none.Open(Journal::Use::Write, why));
  EXPECT_TRUE(none.Add(Entry("a"), why));
  EXPECT_EQ(DevicesIn(none), "");
}

// --if-changed knows a device by what it is, not by how it was named: the same
// name in another folder is another device, another name for the same file is that file.
TEST(Journal, IfChangedKnowsDevicesNotSpellings) {
  TempDir dir;
  const fs::path root = fs::canonical(dir.path);
  fs::create_directories(root / "A");
  fs::create_directories(root / "B");
  const std::string journal = (root / "journal.sqlite").string();
  const fs::path here = fs::current_path();
  const auto send = [&](const fs::path& in, const std::string& device) {
    fs::current_path(in);
    FleetOptions fleet;
    fleet.devices = {device};
    fleet.json = true;
    fleet.journal = journal;
    fleet.ifChanged = true;
    const Outcome r = Call([&](Io io) { return RunSend(fleet, "rx42", {"cutter=on"}, io); });
    fs::current_path(here);
    return Parsed(r.out)["devices"][0]["changed"].get<bool>() ? "written" : "left alone";
  };
  struct Run {
    fs::path in;
    std::string device, want;
  };
  const Run runs[] = {
      {root / "A", "file:x", "written"},
      {root / "B", "file:x", "written"},  // another folder's x never got anything
      {root / "A", "file:./x", "left alone"},
      {root, "file:" + (root / "B" / ".." / "A" / "x").string(), "left alone"},
      {root / "B", "file:../B/x", "left alone"},
  };
  for (const Run& run : runs) EXPECT_EQ(send(run.in, run.device), run.want) << run.in << " " << run.device;
  EXPECT_EQ(ReadFile(root / "A" / "x").size(), 6u);
  EXPECT_EQ(ReadFile(root / "B" / "x").size(), 6u);
}

// The journal is never one of the devices: refused as a device named twice is, before any byte.
TEST(Journal, IsNeverOneOfTheDevices) {
  TempDir dir;
  const std::string d = fs::canonical(dir.path).string(), journal = d + "/journal.sqlite";
  ASSERT_TRUE(Opened(journal));
  fs::create_symlink(journal, d + "/link");
  struct Case {
    std::vector<std::string> devices;
    std::string journal;
    std::string err;  // empty: not refused
  };
  const Case cases[] = {
      {{"file:" + d + "/a", "file:" + d + "/./journal.sqlite"}, journal,
       "qvset: 'file:" + d + "/./journal.sqlite' is the journal's file '" + journal +
           "'; the journal is never one of the devices\n"},
      {{"file:" + d + "/link"}, journal, "is the journal's file"},
      {{"file:" + d + "/journal.sqlite-wal"}, journal, "is the journal's file '" + journal + "-wal'"},
      {{"file:" + d + "/journal.sqlite-shm"}, d + "/link", "is the journal's file '" + journal + "-shm'"},
      {{"file:" + d + "/journal.jsonl"}, journal, "is the journal's file '" + d + "/journal.jsonl'"},
      {{"file:/dev/null"}, "/dev/null", ""},  // no journal at all
  };
  for (const Case& c : cases) {
    FleetOptions fleet;
    fleet.devices = c.devices;
    fleet.journal = c.journal;
    const Outcome r = Call([&](Io io) { return RunSend(fleet, "rx42", {"cutter=on"}, io); });
    if (c.err.empty()) {
      EXPECT_EQ(r.status, kOk) << r.err;
      continue;
    }
    EXPECT_EQ(r.status, kUsage) << c.devices.back();
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(DevicesIn(*Opened(journal, Journal::Use::Read)), "");
    EXPECT_FALSE(fs::exists(d + "/a"));
  }
}

// A journal someone else could have written is not trusted: every device is
// written, and nothing is added to it; the link rule of file: devices holds for it.
TEST(Journal, TrustsOnlyWhatNobodyElseCouldWrite) {
  TempDir dir;
  const fs::path open = dir.path / "open", sticky = dir.path / "tmp";
  fs::create_directory(open);
  ::chmod(open.c_str(), 0777);
  fs::create_directory(sticky);
  ::chmod(sticky.c_str(), 01777);
  struct Case {
    fs::path journal;
    std::string why;  // empty: trusted
  };
  std::vector<Case> cases = {
      {open / "journal.sqlite", "others may write the journal's folder '" + open.string() + "' (mode 0777): it is not trusted"},
      {sticky / "journal.sqlite", ""},  // the sticky rule keeps others from our files there
  };
  if (::geteuid() == 0) {
    // Planted by another user: a journal of theirs, and a link of theirs.
    const fs::path theirs = sticky / "theirs.sqlite", precious = dir.path / "precious";
    ASSERT_TRUE(Opened(theirs.string()));
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    std::ofstream(precious) << "precious";
    fs::create_symlink(precious, sticky / "link.sqlite");
    ASSERT_EQ(::lchown((sticky / "link.sqlite").c_str(), 65534, 65534), 0);
    cases.push_back({theirs, "the journal '" + theirs.string() + "' belongs to nobody, not to you: it is not trusted"});
    cases.push_back({sticky / "link.sqlite", "another user owns; not followed"});
  }
  for (const Case& c : cases) {
    for (const Journal::Use use : {Journal::Use::Read, Journal::Use::Write}) {
      Journal journal(c.journal.string());
      std::string why;
      EXPECT_EQ(journal.Open(use, why), c.why.empty()) << c.journal;
      EXPECT_NE(why.find(c.why), std::string::npos) << why;
      if (!c.why.empty() && c.journal.filename() == "journal.sqlite") {
        EXPECT_FALSE(fs::exists(c.journal)) << "nothing is made where it is not trusted";
      }
    }
  }
  if (::geteuid() == 0) {
    EXPECT_EQ(ReadFile(dir.path / "precious"), "precious");
  }
  // --if-changed over a journal not trusted: written, and said.
  FleetOptions fleet;
  fleet.devices = {"file:" + (dir.path / "out").string()};
  fleet.journal = (open / "journal.sqlite").string();
  fleet.ifChanged = true;
  for (int i = 0; i < 2; ++i) {
    const Outcome r = Call([&](Io io) { return RunSend(fleet, "rx42", {"cutter=on"}, io); });
    EXPECT_EQ(r.status, kOk);
    EXPECT_NE(r.err.find("it is not trusted; every device is written"), std::string::npos) << r.err;
  }
  EXPECT_EQ(ReadFile(dir.path / "out").size(), 12u);
}

// An older qvset's journal of JSON lines is taken in on first use, oldest first, and kept aside.
TEST(Journal, AnOlderJournalIsTakenIn) {
  for (const bool beside : {false, true}) {
    TempDir dir;
    const std::string older = (dir.path / "journal.jsonl").string();
    const std::string named = beside ? (dir.path / "journal.sqlite").string() : older;
    const auto line = [](const std::string& device, bool ok) { return JsonText(EntryJson(Entry(device, ok))) + "\n"; };
    std::ofstream(older + ".1") << line("a", true) << line("b", true);
    std::ofstream(older) << line("a", false) << "{\"time\":\"2025\n[1,2]\n" << line("c", true)
                         << std::string(2u << 20, 'x');  // cut short, no entry, too long
    Journal journal(named);
    std::string why, warning;
    ASSERT_TRUE(journal.Open(Journal::Use::Read, why, &warning)) << why;
    EXPECT_EQ(DevicesIn(journal), "b a! c ") << beside;
    EXPECT_NE(warning.find("(4 entries)"), std::string::npos) << warning;
    EXPECT_NE(warning.find("; 3 lines that are no entries were skipped"), std::string::npos) << warning;
    EXPECT_TRUE(fs::exists(older + ".imported"));
    EXPECT_TRUE(fs::exists(older + ".1.imported"));
    EXPECT_FALSE(fs::exists(older + ".1"));
    EXPECT_EQ(fs::exists(older), !beside) << "the database is made where the older journal was named";
    EXPECT_FALSE(fs::exists(named + ".importing"));
    // Taken in once: the next use finds the database.
    Journal again(named);
    warning.clear();
    ASSERT_TRUE(again.Open(Journal::Use::Write, why, &warning)) << why;
    EXPECT_EQ(warning, "");
    EXPECT_EQ(DevicesIn(again), "b a! c ");
  }
}

// A journal made before fields were added to an entry, and an older qvset that
// still adds rows without them: each reads and adds to the same database.
TEST(Journal, QvsetsOfEveryAgeShareOne) {
  TempDir dir;
  const std::string path = (dir.path / "journal.sqlite").string();
  const auto run = [&](const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
  };
  // As the first journal in a database was made: fewer columns, none with a default.
  const char* older =
      "INSERT INTO entries (key, time, device, model, bytes, sha256, ok)"
      " VALUES ('file /d/old', '2025-03-01T09:30:00Z', 'old', 'rx42', 6, 'd', 1)";
  run(("CREATE TABLE entries (id INTEGER PRIMARY KEY AUTOINCREMENT, key TEXT NOT NULL, time TEXT NOT NULL,"
       " device TEXT NOT NULL, model TEXT NOT NULL, bytes INTEGER NOT NULL, sha256 TEXT NOT NULL,"
       " ok INTEGER NOT NULL); PRAGMA application_id=1903577649; " + std::string(older)).c_str());
  {
    auto journal = Opened(path);
    std::string why;
    ASSERT_TRUE(journal->Add(Entry("new"), why)) << why;
    EXPECT_EQ(DevicesIn(*journal), "old new ");
  }
  run(older);  // an older qvset adds its row to the table this one widened
  auto journal = Opened(path, Journal::Use::Read);
  std::string why;
  std::vector<JournalEntry> read;
  ASSERT_TRUE(journal->LastOfEach(nullptr, [&](const JournalEntry& e) { read.push_back(e); }, why)) << why;
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[1].device, "old");
  EXPECT_FALSE(read[1].delivered) << "a job of an older qvset is not known to be delivered";
  EXPECT_TRUE(read[1].job.typed.empty());
  EXPECT_FALSE(read[1].identity.has_value());
}

// Forgetting removes the jobs before a time and every job added before them.
TEST(History, ForgetsWhatEndedBefore) {
  TempDir dir;
  const std::string path = (dir.path / "journal.sqlite").string();
  {
    auto journal = Opened(path);
    std::string why;
    for (const char* device : {"a", "b"}) ASSERT_TRUE(journal->Add(Entry(device), why)) << why;
  }
  // The times as they were: a in 2025, b in 2024 (a clock set back), then c now.
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "UPDATE entries SET time = '2025-06-01T00:00:00Z' WHERE device = 'a';"
                     "UPDATE entries SET time = '2024-01-01T00:00:00Z' WHERE device = 'b';",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  std::string why;
  ASSERT_TRUE(Opened(path)->Add(Entry("c"), why));
  const Outcome wrong = Call([&](Io io) { return RunHistory(path, {}, "2025-13-01", false, io); });
  EXPECT_EQ(wrong.status, kUsage);
  EXPECT_NE(wrong.err.find("'2025-13-01' is no date: give it as YYYY-MM-DD"), std::string::npos) << wrong.err;
  const Outcome r = Call([&](Io io) { return RunHistory(path, {}, "2025-01-01", true, io); });
  EXPECT_EQ(r.status, kOk) << r.err;
  EXPECT_EQ(Parsed(r.out)["forgotten"], 2) << "a went with b, which ended before";
  EXPECT_EQ(DevicesIn(*Opened(path, Journal::Use::Read)), "c ");
}

TEST(History, TheLastJobOfEachDevice) {
  TempDir dir;
  const std::string path = (dir.path / "journal.sqlite").string();
  const fs::path x = fs::canonical(dir.path) / "x";
  std::ofstream{x};
  std::vector<std::string> keys;
  ResolvePath(x.string(), keys);
  ASSERT_EQ(keys.size(), 1u);
  std::vector<JournalEntry> entries = {Entry("/dev/usb/lp0", true, "Q42-7"), Entry("file:" + x.string()),
                                       Entry("file:" + x.string() + "/../x", false), Entry("-")};
  entries[0].resolved = "char 180:0";
  entries[1].resolved = entries[2].resolved = keys[0];
  entries[3].resolved.reset();  // a pipe
  {
    auto journal = Opened(path);
    std::string why;
    for (const JournalEntry& e : entries) ASSERT_TRUE(journal->Add(e, why)) << why;
  }
  const Outcome all = Call([&](Io io) { return RunHistory(path, {}, "", false, io); });
  EXPECT_EQ(all.status, kOk);
  std::string devices;
  std::istringstream lines(all.out);
  for (std::string line; std::getline(lines, line);) devices += line.substr(0, line.find(' ')) + " ";
  EXPECT_EQ(devices, "/dev/usb/lp0 file:" + x.string() + "/../x - ");
  EXPECT_NE(all.out.find("  Q42-7  rx42  ok      6 bytes  "), std::string::npos) << all.out;
  // Named another way, the device finds its last job; a pipe by its name.
  const std::string other = "file:" + (x.parent_path() / "." / "x").string();
  const Outcome one = Call([&](Io io) { return RunHistory(path, {other, "-"}, "", true, io); });
  const Json j = Parsed(one.out);
  ASSERT_EQ(j["devices"].size(), 2u) << one.out;
  EXPECT_EQ(j["devices"][0]["error"], "write timed out");
  EXPECT_EQ(j["devices"][0]["resolved"], keys[0]);
  EXPECT_EQ(j["devices"][1]["device"], "-");
  EXPECT_EQ(j["journal"], path);
  const Outcome none = Call([&](Io io) { return RunHistory((dir.path / "none").string(), {}, "", false, io); });
  EXPECT_EQ(none.status, kOk);
  EXPECT_EQ(none.out, "");
  EXPECT_NE(none.err.find("holds no job yet"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir.path / "none")) << "reading makes nothing";
}

// People read a job's time in their own zone, with its offset; programs read UTC.
TEST(History, TimesInTheLocalZoneAsTextInUtcAsJson) {
  const std::string before = EnvironmentText("TZ");
  const auto zone = [](const char* tz) {
    ::setenv("TZ", tz, 1);
    ::tzset();
  };
  struct Case {
    const char* tz;
    const char* utc;
    const char* shown;
  };
  const Case cases[] = {
      {"CST-8", "2025-03-01T09:30:00Z", "2025-03-01 17:30:00 +0800"},
      {"<-0330>3:30", "2025-12-31T23:30:00Z", "2025-12-31 20:00:00 -0330"},
      {"UTC0", "2025-03-01T09:30:00Z", "2025-03-01 09:30:00 +0000"},
      {"CST-8", "2025-03-01T09:30:00", "2025-03-01T09:30:00"},  // not a journal's time: as it is
      {"CST-8", "yesterday", "yesterday"},
  };
  for (const Case& c : cases) {
    zone(c.tz);
    EXPECT_EQ(LocalTimeOf(c.utc), c.shown) << c.tz << " " << c.utc;
  }
  TempDir dir;
  const std::string path = (dir.path / "journal.sqlite").string();
  {
    auto journal = Opened(path);
    JournalEntry e = Entry("-");
    e.resolved.reset();
    std::string why;
    ASSERT_TRUE(journal->Add(e, why)) << why;
  }
  sqlite3* db = nullptr;  // the job's end at a known time
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, "UPDATE entries SET time = '2025-03-01T09:30:00Z'", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  zone("CST-8");
  const Outcome text = Call([&](Io io) { return RunHistory(path, {}, "", false, io); });
  EXPECT_NE(text.out.find("  2025-03-01 17:30:00 +0800  cutter=on"), std::string::npos) << text.out;
  const Outcome json = Call([&](Io io) { return RunHistory(path, {}, "", true, io); });
  EXPECT_EQ(Parsed(json.out)["devices"][0]["time"], "2025-03-01T09:30:00Z") << json.out;
  if (before.empty()) {
    ::unsetenv("TZ");
  } else {
    ::setenv("TZ", before.c_str(), 1);
  }
  ::tzset();
}

// A USB printer's identity, from a sysfs tree laid out as the kernel's.
TEST(Identity, UsbSerialThenTheSerialOf1284) {
  struct Case {
    const char* serial;  // nullptr: no such file
    const char* id;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"Q42-0001\n", "MFG:Quorvan;MDL:RX-42;SN:OTHER;", "Q42-0001"},
      {"", "MFG:Quorvan;MDL:RX-42;SN:Q42-0002;", "Q42-0002"},
      {nullptr, "MFG:Quorvan;CMD:ESC;SN: Q42-0003 ;MDL:RX-42;", "Q42-0003"},
      {nullptr, "MFG:Quorvan;MDL:RX-42;SERIALNO:X;", std::nullopt},
  };
  for (const Case& c : cases) {
    TempDir sys;
    const fs::path usb = sys.path / "devices" / "usb1" / "1-1";
    fs::create_directories(usb / "1-1:1.0");
    if (c.serial) std::ofstream(usb / "serial") << c.serial;
    std::ofstream(usb / "1-1:1.0" / "ieee1284_id") << c.id;
    fs::create_directories(sys.path / "class" / "usbmisc" / "lp0");
    fs::create_symlink(usb / "1-1:1.0", sys.path / "class" / "usbmisc" / "lp0" / "device");
    EXPECT_EQ(UsbPrinterSerialNumber(sys.path.string(), "lp0"), c.want) << c.id;
    EXPECT_EQ(UsbPrinterSerialNumber(sys.path.string(), "lp1"), std::nullopt);
  }
  EXPECT_EQ(PrinterSerialNumber("socket://127.0.0.1:9100"), std::nullopt);
  EXPECT_EQ(PrinterSerialNumber("/dev/null"), std::nullopt);
}

TEST(Progress, CountsAndIsErasedAtTheEnd) {
  std::ostringstream err;
  {
    Progress p(err, 3);
    p.Began();
    p.Began();
    p.Ended(true);
    p.Began();
    p.Ended(false);
    p.Ended(true);  // the last: drawn whatever the time
    const std::string shown = err.str();
    EXPECT_EQ(shown.substr(shown.rfind('\r') + 1), "2 done, 1 failed, 0 in flight (of 3 devices)");
    EXPECT_EQ(shown.substr(0, 45), "\r0 done, 0 failed, 1 in flight (of 3 devices)");
  }
  const std::string all = err.str();
  EXPECT_EQ(all.substr(all.size() - 46), "\r" + std::string(44, ' ') + "\r");
}

TEST(Jobs, BoundByTheLimitOfOpenFiles) {
  std::size_t most = 0;
  EXPECT_TRUE(AllowJobs(32, most));
  EXPECT_FALSE(AllowJobs(std::size_t(1) << 40, most));
  EXPECT_GT(most, 32u);
  EXPECT_LT(most, std::size_t(1) << 40);
}

}  // namespace
}  // namespace qv::cli
