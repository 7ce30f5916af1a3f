// The journal: entries, rotation, appends from many writers at once, --if-changed
// and --check over it, history, the identity of a USB printer, the progress line.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <sstream>
#include <thread>

#include "native/cli_fixture.hpp"
#include "base/digest.hpp"
#include "cli/progress.hpp"
#include "device/serial_number.hpp"
#include "jobs/journal.hpp"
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
  e.time = "2025-03-01T09:30:00Z";
  e.device = device;
  e.resolved = "file /d/" + device;
  e.identity = std::move(identity);
  e.model = "rx42";
  e.typed = e.sent = {"cutter=on"};
  e.bytes = 6;
  e.digest = "d";
  e.ok = ok;
  if (!ok) e.error = "write timed out";
  return e;
}

TEST(Journal, EntriesReadBackAndWrongLinesAreSkipped) {
  TempDir dir;
  const std::string path = (dir.path / "state" / "qvset" / "journal.jsonl").string();
  const Journal journal(path);
  std::string why;
  ASSERT_TRUE(journal.Append({Entry("a"), Entry("b", false, "SN1")}, why)) << why;
  // A line cut short by a full disk, and one that is no entry, are passed over.
  std::ofstream(path, std::ios::app) << "{\"time\":\"2025\n[1,2]\n";
  ASSERT_TRUE(journal.Append({Entry("c")}, why)) << why;
  std::vector<JournalEntry> read;
  ASSERT_TRUE(journal.Read(read, why)) << why;
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(JsonText(EntryJson(read[1])), JsonText(EntryJson(Entry("b", false, "SN1"))));
  EXPECT_EQ(read[2].device, "c");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the journal is its owner's only";
  ASSERT_EQ(::stat((dir.path / "state").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(Journal, RotatesPastItsBound) {
  TempDir dir;
  const std::string path = (dir.path / "journal.jsonl").string();
  const std::size_t line = JsonText(EntryJson(Entry("d00"))).size() + 1;
  const Journal journal(path, 3 * line);  // three entries a file
  std::string why;
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(journal.Append({Entry("d0" + std::to_string(i))}, why)) << why;
  std::vector<JournalEntry> read;
  ASSERT_TRUE(journal.Read(read, why)) << why;
  std::string devices;
  for (const JournalEntry& e : read) devices += e.device + " ";
  // d00..d05 went into two files of three; the first of them is gone.
  EXPECT_EQ(devices, "d03 d04 d05 d06 d07 ");
}

TEST(Journal, ManyWritersAtOnceLoseNoEntry) {
  TempDir dir;
  const Journal journal((dir.path / "journal.jsonl").string(), 64 * 1024);  // and rotate meanwhile
  std::vector<std::thread> writers;
  for (int w = 0; w < 8; ++w) {
    writers.emplace_back([&, w] {
      std::string why;
      for (int i = 0; i < 50; ++i) EXPECT_TRUE(journal.Append({Entry(std::to_string(w) + "/" + std::to_string(i))}, why));
    });
  }
  for (std::thread& t : writers) t.join();
  std::vector<JournalEntry> read;
  std::string why;
  ASSERT_TRUE(journal.Read(read, why));
  // Every line whole; the newest entries all there (older ones may be rotated out).
  const auto all = ReadFile(dir.path / "journal.jsonl") + ReadFile(dir.path / "journal.jsonl.1");
  EXPECT_EQ(read.size(), static_cast<std::size_t>(std::count(all.begin(), all.end(), '\n')));
  EXPECT_GE(read.size(), 200u);
}

// A device is what its entries resolved to, whatever it was named; a line of an older qvset matches nothing.
TEST(Journal, LastOfEachAndLastGood) {
  std::vector<JournalEntry> entries = {Entry("a"), Entry("b"), Entry("a", false), Entry("b", true, "SN2"),
                                       Entry("./b"), Entry("a")};
  entries[1].model = "rx77";
  entries[4].resolved = entries[1].resolved;
  entries[5].resolved.reset();
  const auto last = LastOfEach(entries);
  std::string seen;
  for (const JournalEntry& e : last) seen += e.device + (e.ok ? "" : "!") + (e.identity ? "@" + *e.identity : "") + " ";
  // b with no identity and b with SN2 are two printers; ./b is b; the older a stands alone.
  EXPECT_EQ(seen, "a! b@SN2 ./b a ");
  ASSERT_NE(LastGood(entries, {"file /d/a"}, {}), nullptr);
  EXPECT_EQ(LastGood(entries, {"file /d/a"}, {}), &entries[0]);
  EXPECT_EQ(LastGood(entries, {"tcp 10.0.0.5:9100", "file /d/b"}, {}), &entries[4]);
  EXPECT_EQ(LastGood(entries, {"file /d/b"}, std::string("SN9")), nullptr);
  EXPECT_EQ(LastGood(entries, {"a"}, {}), nullptr);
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
  for (const Run& run : runs) {
    FleetOptions fleet;
    fleet.devices = run.devices;
    fleet.json = true;
    fleet.journal = (dir.path / "journal.jsonl").string();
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
  // a: three jobs written; b: three; the missing one never reached.
  std::vector<JournalEntry> read;
  std::string why;
  ASSERT_TRUE(Journal((dir.path / "journal.jsonl").string()).Read(read, why));
  EXPECT_EQ(read.size(), 6u);
}

TEST(Journal, OneThatCannotBeWrittenIsAWarningOnly) {
  TempDir dir;
  std::ofstream(dir.path / "file") << "x";
  FleetOptions fleet;
  fleet.devices = {"file:" + (dir.path / "out").string()};
  fleet.journal = (dir.path / "file" / "journal.jsonl").string();  // under a file: no folder can be made
  const Outcome r = Call([&](Io io) { return RunSend(fleet, "rx42", {"cutter=on"}, io); });
  EXPECT_EQ(r.status, kOk);
  EXPECT_EQ(ReadFile(dir.path / "out").size(), 6u);
  EXPECT_NE(r.err.find("Not a directory; this job is not in the journal\n"), std::string::npos) << r.err;
  // --if-changed over it: every device written, with a warning.
  fleet.ifChanged = true;
  const Outcome again = Call([&](Io io) { return RunSend(fleet, "rx42", {"cutter=on"}, io); });
  EXPECT_EQ(again.status, kOk);
  EXPECT_EQ(ReadFile(dir.path / "out").size(), 12u);
}

// Only a regular file is a journal. Nothing blocks, nothing grows without bound,
// no lock file is made beside anything else, and the null device is no journal at all.
TEST(Journal, OnlyARegularFileIsOne) {
  TempDir dir;
  const std::string fifo = (dir.path / "fifo").string(), folder = (dir.path / "folder").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);  // and no reader
  fs::create_directory(folder);
  struct Case {
    std::string path;
    bool works;  // read and append both answer true
  };
  const Case cases[] = {{"/dev/null", true}, {"/dev/zero", false}, {"/dev/full", false}, {fifo, false}, {folder, false}};
  for (const Case& c : cases) {
    const Journal journal(c.path);
    std::vector<JournalEntry> read;
    std::string why;
    EXPECT_EQ(journal.Read(read, why), c.works) << c.path;
    EXPECT_TRUE(read.empty()) << c.path;
    EXPECT_EQ(journal.Append({Entry("a")}, why), c.works) << c.path;
    if (!c.works) {
      EXPECT_EQ(why, "the journal '" + c.path + "' is not a regular file") << c.path;
    }
    EXPECT_FALSE(fs::exists(c.path + ".lock")) << c.path;
    EXPECT_FALSE(fs::exists(c.path + ".1")) << c.path;
    EXPECT_EQ(journal.Files().empty(), c.path == "/dev/null") << c.path;
  }
}

// A line longer than qvset ever writes is skipped and counted, and qvset never writes one.
TEST(Journal, LinesPastTheBoundAreSkippedAndCounted) {
  TempDir dir;
  const std::string path = (dir.path / "journal.jsonl").string();
  const std::string a = JsonText(EntryJson(Entry("a"))), b = JsonText(EntryJson(Entry("b")));
  std::ofstream(path) << a << '\n'
                      << std::string(kLongestJournalLine + 1, 'x') << '\n'
                      << std::string(kLongestJournalLine, ' ') << '\n'  // at the bound: no entry, not counted
                      << b << '\n'
                      << std::string(3 * kLongestJournalLine, '{');  // the last, without its line end
  std::vector<JournalEntry> read;
  std::string why, warning;
  ASSERT_TRUE(Journal(path).Read(read, why, &warning)) << why;
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].device + read[1].device, "ab");
  EXPECT_EQ(warning, "the journal '" + path + "' has 2 lines longer than 1048576 bytes, which qvset never writes; "
                     "they were skipped");
  // An entry whose settings would make such a line keeps their count instead.
  JournalEntry huge = Entry("c");
  huge.typed = huge.sent = {std::string(kLongestJournalLine, 'z'), "cutter=on"};
  fs::remove(path);
  ASSERT_TRUE(Journal(path).Append({huge}, why)) << why;
  read.clear();
  warning.clear();
  ASSERT_TRUE(Journal(path).Read(read, why, &warning));
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].typed, std::vector<std::string>{"… 2 more"});
  EXPECT_EQ(warning, "");
}

// --if-changed knows a device by what it is, not by how it was named: the same
// name in another folder is another device, another name for the same file is that file.
TEST(Journal, IfChangedKnowsDevicesNotSpellings) {
  TempDir dir;
  const fs::path root = fs::canonical(dir.path);
  fs::create_directories(root / "A");
  fs::create_directories(root / "B");
  const std::string journal = (root / "journal.jsonl").string();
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
  // A line from before devices were resolved matches nothing: the device is written once more.
  std::vector<JournalEntry> read;
  std::string why;
  ASSERT_TRUE(Journal(journal).Read(read, why));
  for (JournalEntry& e : read) e.resolved.reset();
  fs::remove(journal);
  ASSERT_TRUE(Journal(journal).Append(read, why));
  EXPECT_EQ(send(root / "A", "file:x"), "written");
  EXPECT_EQ(send(root / "A", "file:x"), "left alone");
}

// The journal is never one of the devices: refused as a device named twice is, before any byte.
TEST(Journal, IsNeverOneOfTheDevices) {
  TempDir dir;
  const std::string d = fs::canonical(dir.path).string(), journal = d + "/journal.jsonl";
  std::ofstream{journal};
  fs::create_symlink(journal, d + "/link");
  struct Case {
    std::vector<std::string> devices;
    std::string journal;
    std::string err;  // empty: not refused
  };
  const Case cases[] = {
      {{"file:" + d + "/a", "file:" + d + "/./journal.jsonl"}, journal,
       "qvset: 'file:" + d + "/./journal.jsonl' is the journal's file '" + journal +
           "'; the journal is never one of the devices\n"},
      {{"file:" + d + "/link"}, journal, "is the journal's file"},
      {{"file:" + d + "/journal.jsonl.lock"}, journal, "is the journal's file '" + journal + ".lock'"},
      {{"file:" + d + "/journal.jsonl.1"}, d + "/link", "is the journal's file '" + journal + ".1'"},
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
    EXPECT_EQ(ReadFile(journal), "");
    EXPECT_FALSE(fs::exists(d + "/a"));
    EXPECT_FALSE(fs::exists(journal + ".1"));
  }
}

// The link rule of file: devices holds for the journal, its lock and its rotated copy;
// a link of the user's own is followed, and the file it names is the one rotated.
TEST(Journal, KeepsTheLinkRuleOfFiles) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give a link to another user";
  for (const char* planted : {"journal.jsonl", "journal.jsonl.lock", "journal.jsonl.1"}) {
    TempDir dir;
    const fs::path sticky = dir.path / "tmp", precious = dir.path / "precious";
    fs::create_directory(sticky);
    ::chmod(sticky.c_str(), 01777);
    std::ofstream(precious) << JsonText(EntryJson(Entry("precious"))) << '\n';
    const std::string journal = (sticky / "journal.jsonl").string();
    if (std::string(planted) != "journal.jsonl") std::ofstream(journal) << JsonText(EntryJson(Entry("mine"))) << '\n';
    fs::create_symlink(precious, sticky / planted);
    ASSERT_EQ(::lchown((sticky / planted).c_str(), 65534, 65534), 0);
    std::string why;
    std::vector<JournalEntry> read;
    EXPECT_FALSE(Journal(journal).Read(read, why)) << planted;
    EXPECT_NE(why.find("another user owns; not followed"), std::string::npos) << why;
    // Rotation replaces a planted .1 (the link, not what it names).
    EXPECT_EQ(Journal(journal, 1).Append({Entry("a")}, why), std::string(planted) == "journal.jsonl.1") << planted;
    EXPECT_EQ(ReadFile(precious), JsonText(EntryJson(Entry("precious"))) + "\n") << planted;
  }
  TempDir dir;
  const fs::path sticky = dir.path / "tmp", mine = dir.path / "mine.jsonl";
  fs::create_directory(sticky);
  ::chmod(sticky.c_str(), 01777);
  fs::create_symlink(mine, sticky / "journal.jsonl");
  const std::string journal = (sticky / "journal.jsonl").string();
  std::string why;
  for (const char* device : {"a", "b"}) ASSERT_TRUE(Journal(journal, 1).Append({Entry(device)}, why)) << why;
  EXPECT_TRUE(fs::is_symlink(sticky / "journal.jsonl"));
  EXPECT_FALSE(fs::exists(sticky / "journal.jsonl.1"));
  EXPECT_EQ(Parsed(ReadFile(mine.string() + ".1"))["device"], "a");
  EXPECT_EQ(Parsed(ReadFile(mine))["device"], "b");
}

TEST(History, TheLastJobOfEachDevice) {
  TempDir dir;
  const std::string path = (dir.path / "journal.jsonl").string();
  const std::string x = fs::canonical(dir.path).string() + "/x";
  std::vector<JournalEntry> entries = {Entry("/dev/usb/lp0", true, "Q42-7"), Entry("file:" + x),
                                       Entry("file:" + x + "/../x", false), Entry("file:" + x)};
  entries[0].resolved = "char 180:0";
  entries[1].resolved = entries[2].resolved = "file " + x;
  entries[3].resolved.reset();  // written by an older qvset
  std::string why;
  ASSERT_TRUE(Journal(path).Append(entries, why));
  const Outcome all = Call([&](Io io) { return RunHistory(path, {}, false, io); });
  EXPECT_EQ(all.status, kOk);
  std::string devices;
  std::istringstream lines(all.out);
  for (std::string line; std::getline(lines, line);) devices += line.substr(0, line.find(' ')) + " ";
  EXPECT_EQ(devices, "/dev/usb/lp0 file:" + x + "/../x file:" + x + " ");
  EXPECT_NE(all.out.find("  Q42-7  rx42  ok      6 bytes  2025-03-01T09:30:00Z  cutter=on\n"), std::string::npos);
  // Named another way, the device finds its last job; the older line is no one's.
  const Outcome one = Call([&](Io io) { return RunHistory(path, {"file:" + x.substr(0, x.size() - 1) + "./x"}, true, io); });
  const Json j = Parsed(one.out);
  ASSERT_EQ(j["devices"].size(), 1u) << one.out;
  EXPECT_EQ(j["devices"][0]["error"], "write timed out");
  EXPECT_EQ(j["devices"][0]["resolved"], "file " + x);
  EXPECT_EQ(j["journal"], path);
  const Outcome none = Call([&](Io io) { return RunHistory((dir.path / "none").string(), {}, false, io); });
  EXPECT_EQ(none.status, kOk);
  EXPECT_EQ(none.out, "");
  EXPECT_NE(none.err.find("holds no job yet"), std::string::npos);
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
