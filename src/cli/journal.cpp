// The journal's entries as JSON lines, its rotation, and what is read back from it.
#include "cli/journal.hpp"

#include <algorithm>
#include <set>
#include <sstream>
#include <utility>

#include "cli/platform.hpp"

namespace qv::cli {

namespace {

// Everything before the last separator, or empty when there is none. For example,
// "/a/b/journal.jsonl" gives "/a/b", and a bare "journal.jsonl" gives "", so Append then makes no
// folder. On Windows both '/' and '\\' count as separators.
std::string FolderOf(const std::string& path) {
#ifdef _WIN32
  const auto slash = path.find_last_of("/\\");
#else
  const auto slash = path.find_last_of('/');
#endif
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Both the device and the identity must match. Two empty optionals compare equal, so an entry
// without an identity matches only a query without one.
bool SameIdentity(const JournalEntry& e, const std::string& device, const std::optional<std::string>& identity) {
  return e.device == device && e.identity == identity;
}

}  // namespace

// The keys match the ones EntryFrom reads back. A missing identity is written as JSON null, and so
// is the error of an entry that went well.
Json EntryJson(const JournalEntry& e) {
  return Json{{"time", e.time},
              {"device", e.device},
              {"identity", e.identity ? Json(*e.identity) : Json()},
              {"model", e.model},
              {"settings", e.typed},
              {"sent", e.sent},
              {"bytes", e.bytes},
              {"sha256", e.digest},
              {"ok", e.ok},
              {"error", e.ok ? Json() : Json(e.error)}};
}

std::optional<JournalEntry> EntryFrom(const std::string& line) {
  // The third argument turns off exceptions, so malformed text gives a discarded value that is
  // refused just below.
  const Json j = Json::parse(line, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  // Nothing when the key is absent or not a string, so a null identity or error reads back as
  // nothing.
  const auto text = [&](const char* key) -> std::optional<std::string> {
    const auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  // Array items that are not strings are skipped. A missing key or a non-array value gives an
  // empty list.
  const auto texts = [&](const char* key) {
    std::vector<std::string> out;
    const auto it = j.find(key);
    if (it != j.end() && it->is_array()) {
      for (const Json& v : *it) {
        if (v.is_string()) out.push_back(v.get<std::string>());
      }
    }
    return out;
  };
  JournalEntry e;
  const auto time = text("time"), device = text("device"), model = text("model"), digest = text("sha256");
  const auto bytes = j.find("bytes"), ok = j.find("ok");
  // These fields are required. bytes must be an unsigned integer, so a negative or fractional
  // count rejects the line. identity, settings, sent and error are optional.
  if (!time || !device || !model || !digest || bytes == j.end() || !bytes->is_number_unsigned() || ok == j.end() ||
      !ok->is_boolean()) {
    return std::nullopt;
  }
  e.time = *time;
  e.device = *device;
  e.identity = text("identity");
  e.model = *model;
  e.typed = texts("settings");
  e.sent = texts("sent");
  e.bytes = bytes->get<std::size_t>();
  e.digest = *digest;
  e.ok = ok->get<bool>();
  e.error = text("error").value_or("");
  return e;
}

// Every entry is turned into text first, so the whole batch goes to the file in one append under
// one lock.
bool Journal::Append(const std::vector<JournalEntry>& entries, std::string& why) const {
  if (entries.empty()) return true;
  std::string text;
  for (const JournalEntry& e : entries) text += JsonText(EntryJson(e)) + '\n';
  const std::string folder = FolderOf(path_);
  // The folder is made before the lock is taken, because the lock file lives beside the journal
  // and could not be opened in a missing folder.
  if (!folder.empty() && !journal_file::MakeFolders(folder, why)) return false;
  return journal_file::Locked(
      path_ + ".lock",
      [&](std::string& failed) {
        const std::optional<std::uint64_t> size = journal_file::Size(path_);
        // Rotated whole, under the lock: a reader sees either file complete.
        if (size && *size > 0 && *size + text.size() > most_ && !journal_file::Rename(path_, path_ + ".1", failed)) {
          return false;
        }
        return journal_file::Append(path_, text, failed);
      },
      why);
}

bool Journal::Read(std::vector<JournalEntry>& entries, std::string& why) const {
  // This returns before Locked, which would create the lock file and fail when the folder has not
  // been made yet. Entries are appended to the caller's vector, which is not cleared first.
  if (!journal_file::Size(path_) && !journal_file::Size(path_ + ".1")) return true;  // nothing written yet
  return journal_file::Locked(
      path_ + ".lock",
      [&](std::string& failed) {
        // PATH.1 is read first so entries come out oldest first. A file that is missing reads as
        // empty text.
        for (const std::string& file : {path_ + ".1", path_}) {
          std::string text;
          if (!journal_file::ReadAll(file, text, failed)) return false;
          std::istringstream lines(text);
          for (std::string line; std::getline(lines, line);) {
            // Lines that do not parse, such as one cut short, are skipped and do not fail the
            // read.
            if (auto e = EntryFrom(line)) entries.push_back(std::move(*e));
          }
        }
        return true;
      },
      why);
}

// The walk goes from newest to oldest, and the set keeps the first, that is the newest, entry of
// each (device, identity) pair. The reverse then restores the order of writing. Entries A1, B1, A2
// give A2, B1 on the walk and B1, A2 after the reverse.
std::vector<JournalEntry> LastOfEach(const std::vector<JournalEntry>& entries) {
  std::vector<JournalEntry> last;
  std::set<std::pair<std::string, std::optional<std::string>>> seen;
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (seen.insert({it->device, it->identity}).second) last.push_back(*it);
  }
  std::reverse(last.begin(), last.end());
  return last;
}

const JournalEntry* LastGood(const std::vector<JournalEntry>& entries, const std::string& device,
                             const std::optional<std::string>& identity) {
  // The returned pointer points into entries, so it stays valid only while that vector is left
  // unchanged.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (it->ok && SameIdentity(*it, device, identity)) return &*it;
  }
  return nullptr;
}

}  // namespace qv::cli
