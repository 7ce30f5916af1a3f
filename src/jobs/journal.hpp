// The journal: what qvset sent to each device, one JSON line per job that
// reached a device. A printer cannot be read back, so this is the only memory
// of what it was set to; --if-changed and `qvset history` read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"

namespace qv::jobs {

struct JournalEntry {
  std::string time;  // UTC, "2025-03-01T09:30:00Z"
  std::string device;  // as -d named it, for people to read
  // What the device turned out to be after the job (Transport::resolve): what
  // --if-changed and history -d match. None in the lines of an older qvset.
  std::optional<std::string> resolved;
  std::optional<std::string> identity;  // the printer's serial number, where it tells one
  std::string model;  // the model's key; "rx42,rx77" for a profile that changes model
  std::vector<std::string> typed, sent;  // the settings as typed and as sent, in order
  std::size_t bytes = 0;                  // written to the device
  std::string digest;                     // SHA-256 of the whole job's bytes
  bool ok = false;
  std::string error;  // why not ok
};

Json EntryJson(const JournalEntry& entry);
// Nothing for a line that is not an entry (cut short, or from elsewhere).
std::optional<JournalEntry> EntryFrom(const std::string& line);

// A line longer than this is none qvset wrote (it writes none so long): it is skipped and counted.
inline constexpr std::size_t kLongestJournalLine = 1u << 20;

// Past this many bytes the journal is moved to PATH.1 (the one before is gone)
// and begun again: a device whose entries went is simply written again.
inline constexpr std::uint64_t kJournalMost = 4u << 20;

// The journal of the user: $XDG_STATE_HOME/qvset (~/.local/state/qvset), /var/lib/qvset
// for root, %LOCALAPPDATA%\qvset on Windows; empty when no such folder can be named.
std::string DefaultJournalPath();

class Journal {
 public:
  explicit Journal(std::string path, std::uint64_t most = kJournalMost) : path_(std::move(path)), most_(most) {}
  const std::string& path() const { return path_; }
  // The entries added at the end, under a lock that other qvset processes wait
  // for (a bounded time); the folder and file made, readable by their owner
  // only, when missing. Only a regular file is a journal: anything else is
  // refused with why, and the null device is no journal (nothing is done).
  bool Append(const std::vector<JournalEntry>& entries, std::string& why) const;
  // Every entry, oldest first (PATH.1, then PATH); none when there is no journal
  // yet or it is the null device. Lines too long to be entries are skipped;
  // warning then says how many.
  bool Read(std::vector<JournalEntry>& entries, std::string& why, std::string* warning = nullptr) const;
  // The files it writes (itself, its lock, its rotated copy), for the devices
  // never to be one of them; none for the null device.
  std::vector<std::string> Files() const;

 private:
  std::string path_;
  std::uint64_t most_;
};

// The last entry of each device (and identity), in the order they were last
// written; a device is what its entries resolved to, or in older lines its name.
std::vector<JournalEntry> LastOfEach(const std::vector<JournalEntry>& entries);
// Whether the entry is of the device that resolves to one of keys (ResolveDevice); never for an older line.
bool OfDevice(const JournalEntry& entry, const std::vector<std::string>& keys);
// The last entry that went well for that device and identity; nullptr when none.
const JournalEntry* LastGood(const std::vector<JournalEntry>& entries, const std::vector<std::string>& keys,
                             const std::optional<std::string>& identity);

// What the platform does for the journal (journal_posix.cpp, journal_win32.cpp).
// Every file is opened without blocking and used only when it is a regular
// file; where the platform has links, the devices' link rule applies to each.
namespace journal_file {
enum class Kind { Missing, Regular, Null, Other };
// What is at path, without opening it: Other, with why, for what is not a regular file.
Kind KindOf(const std::string& path, std::string& why);
// The path to work at: the file a link of the user's own names, so that its
// lock and rotation are the file's; false with why for a link not to be followed.
bool Where(const std::string& path, std::string& where, std::string& why);
// Runs work holding an exclusive lock on the file lockPath (made when missing),
// waited for a bounded time.
bool Locked(const std::string& lockPath, const std::function<bool(std::string&)>& work, std::string& why);
bool MakeFolders(const std::string& folder, std::string& why);  // each made readable by its owner only
bool Append(const std::string& path, const std::string& text, std::string& why);
std::optional<std::uint64_t> Size(const std::string& path);  // none when there is no such file
// A regular file renamed, onto nothing, a regular file or a link (the link replaced, never followed).
bool Rename(const std::string& from, const std::string& to, std::string& why);
// The file's bytes handed to take as they are read; none when it does not exist.
bool Read(const std::string& path, const std::function<void(const char*, std::size_t)>& take, std::string& why);
std::string Now();  // UTC, as entries say it
}  // namespace journal_file

}  // namespace qv::jobs
