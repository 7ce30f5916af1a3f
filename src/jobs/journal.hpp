// The journal: what qvset sent to each device, a row per device per job, in an
// SQLite database. A printer cannot be read back, so this is the only memory
// of what it was set to; --if-changed and `qvset history` read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"

namespace qv::jobs {

// A job as the journal keeps it; two jobs alike in all of it are the same job.
struct JobFingerprint {
  std::string model;  // the models' keys in the order first pressed, joined by ","
  // The settings as typed and as sent, and the model of each, in order: at most
  // kMostSettingsKept, then "… N more"; each at most kLongestSettingKept bytes.
  std::vector<std::string> typed, sent, models;
  std::size_t bytes = 0;  // the job's bytes; in an entry, those written to the device
  std::string digest;     // SHA-256 of every byte of the job, whatever the caps cut
};
inline constexpr std::size_t kMostSettingsKept = 256;
inline constexpr std::size_t kLongestSettingKept = 128;
// A setting's text as an entry keeps it: cut at a character's start, with "…", past kLongestSettingKept bytes.
std::string CappedSetting(const std::string& text);

struct JournalEntry {
  std::string time;    // when the device's job ended, UTC, "2025-03-01T09:30:00Z"
  std::string device;  // as -d named it, for people to read
  // What the device is, as every spelling of it resolves (Transport::resolve):
  // what --if-changed and history -d match. None for a device without one (a
  // pipe, a FIFO), which is never left unchanged.
  std::optional<std::string> resolved;
  std::optional<std::string> identity;  // the printer's serial number, where it tells one
  JobFingerprint job;
  bool ok = false;
  // The device confirmed it has every byte: what ok says, except of a network
  // peer that took every byte but never closed its side.
  bool delivered = false;
  std::optional<std::string> error;  // why not ok
};

// Whether a job is needed no more: the entry is of a job delivered whole, the same as job.
bool SameJobDelivered(const JournalEntry& last, const JobFingerprint& job);

// The entry as history --json and older qvsets' journal lines give it.
Json EntryJson(const JournalEntry& entry);
// Nothing for an object that is no entry (a line cut short, or from elsewhere).
std::optional<JournalEntry> EntryFrom(const Json& object);

// The journal of the user: $XDG_STATE_HOME/qvset (~/.local/state/qvset), /var/lib/qvset
// for root, %LOCALAPPDATA%\qvset on Windows; empty when no such folder can be named.
std::string DefaultJournalPath();
// Beside a database named journal.sqlite (the default one), the JSON-lines
// journal of a qvset before the database, taken in at first use; empty for another name.
std::string OlderJournalPath(const std::string& journal);

class Journal {
 public:
  enum class Use { Read, Write };
  explicit Journal(std::string path);
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  const std::string& path() const { return path_; }
  // Opens the database, made with its folders (readable by their owner only)
  // when missing and use is Write; an older qvset's journal at the path, or
  // beside it (OlderJournalPath), is taken in first. The null device is no journal:
  // it opens, holds nothing and takes nothing. A journal someone else could have
  // written (another user's, or in a folder others may write) is refused; one
  // that cannot be written is read, and warning says it will take nothing.
  bool Open(Use use, std::string& why, std::string* warning = nullptr);
  // Whether an entry added would be kept (open, writable, not the null device).
  bool Takes() const { return db_ && !readOnly_; }

  // The last entry that may have reached the device known by any of keys with
  // that identity (one that wrote a byte, or went well); none when there is none.
  bool Last(const std::vector<std::string>& keys, const std::optional<std::string>& identity,
            std::optional<JournalEntry>& last, std::string& why);
  // The last entry of each device (and identity), oldest first; of the devices
  // known by keys only, when keys are given. Entries named for people only (of
  // a device without a key) are matched by their name as "named NAME".
  bool LastOfEach(const std::vector<std::string>* keys, const std::function<void(const JournalEntry&)>& take,
                  std::string& why);
  // One entry, in a transaction of its own; the time is set here. Safe from several threads.
  bool Add(JournalEntry entry, std::string& why);
  // Entries whose jobs ended before time ("YYYY-MM-DDThh:mm:ssZ") removed, with
  // every entry added before them; how many in forgotten.
  bool ForgetBefore(const std::string& time, std::uint64_t& forgotten, std::string& why);
  // The files it writes (the database, its WAL and shared memory, its rollback
  // journal), for the devices never to be one of them; none for the null device.
  std::vector<std::string> Files() const;

  struct Db;  // the open database (journal_database.hpp)

 private:
  bool Import(const std::string& older, const std::string& into, std::string& why, std::string* warning);
  bool OpenDatabase(Use use, std::string& why, std::string* warning);

  std::string path_, where_;
  std::unique_ptr<Db> db_;
  bool null_ = false, readOnly_ = false;
  std::mutex mutex_;
};

// A device as a journal entry names it when it has no key: "named NAME".
std::string NamedKey(const std::string& device);

// What the platform does for the journal (journal_posix.cpp, journal_win32.cpp).
// Where the platform has links, the devices' link rule applies to each file.
namespace journal_file {
enum class Kind { Missing, Regular, Null, Other };
// What is at path, without opening it: Other, with why, for what is not a regular file.
Kind KindOf(const std::string& path, std::string& why);
// The path to work at: the file a link of the user's own names, so that the
// database's own files lie beside it; false with why for a link not to be followed.
bool Where(const std::string& path, std::string& where, std::string& why);
// Whether the journal at path may be trusted: false, with why naming the
// owner, when another user owns it or its folder, or others may write its
// folder without the sticky rule keeping them from its files.
bool Trusted(const std::string& path, std::string& why);
// Whether the file, and the folder it is in, can be written.
bool Writable(const std::string& path);
// The file made empty, readable by its owner only, when it is missing.
bool Make(const std::string& path, std::string& why);
// Runs work holding an exclusive lock on the file lockPath (made when missing),
// waited for a bounded time and cut by a stop.
bool Locked(const std::string& lockPath, const std::function<bool(std::string&)>& work, std::string& why);
bool MakeFolders(const std::string& folder, std::string& why);  // each made readable by its owner only
// The folder path's file is in: "." when path names none, "/" for a file at the root on posix.
std::string Folder(const std::string& path);
// A regular file renamed, onto nothing, a regular file or a link (the link replaced, never followed).
bool Rename(const std::string& from, const std::string& to, std::string& why);
bool Remove(const std::string& path);  // a regular file, if it is there
// The file's bytes handed to take as they are read, until take says no more;
// none when it does not exist.
bool Read(const std::string& path, const std::function<bool(const char*, std::size_t)>& take, std::string& why);
std::string Now();  // UTC, as entries say it
}  // namespace journal_file

}  // namespace qv::jobs
