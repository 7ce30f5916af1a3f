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

#include "cli/output.hpp"

namespace qv::cli {

struct JournalEntry {
  std::string time;  // UTC, "2025-03-01T09:30:00Z"
  std::string device;  // as -d named it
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
  // for; the folder and file made, readable by their owner only, when missing.
  bool Append(const std::vector<JournalEntry>& entries, std::string& why) const;
  // Every entry, oldest first (PATH.1, then PATH); none when there is no journal yet.
  bool Read(std::vector<JournalEntry>& entries, std::string& why) const;

 private:
  std::string path_;
  std::uint64_t most_;
};

// The last entry of each device (and identity), in the order they were last written.
std::vector<JournalEntry> LastOfEach(const std::vector<JournalEntry>& entries);
// The last entry that went well for the device with that identity; nullptr when none.
const JournalEntry* LastGood(const std::vector<JournalEntry>& entries, const std::string& device,
                             const std::optional<std::string>& identity);

// What the platform does for the journal (journal_posix.cpp, journal_win32.cpp).
namespace journal_file {
// Runs work holding an exclusive lock on the file lockPath (made when missing).
bool Locked(const std::string& lockPath, const std::function<bool(std::string&)>& work, std::string& why);
bool MakeFolders(const std::string& folder, std::string& why);  // each made readable by its owner only
bool Append(const std::string& path, const std::string& text, std::string& why);
std::optional<std::uint64_t> Size(const std::string& path);  // none when there is no such file
bool Rename(const std::string& from, const std::string& to, std::string& why);
// false with why when the file exists but cannot be read; empty text when it does not exist.
bool ReadAll(const std::string& path, std::string& text, std::string& why);
std::string Now();  // UTC, as entries say it
}  // namespace journal_file

}  // namespace qv::cli
