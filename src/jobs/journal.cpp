// The journal's entries as JSON lines, its rotation, and what is read back from it.
#include "jobs/journal.hpp"

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>

#include "base/environment.hpp"
#include "base/text.hpp"
#include "i18n/i18n.hpp"

namespace qv::jobs {

namespace {

std::string FolderOf(const std::string& path) {
#ifdef _WIN32
  const auto slash = path.find_last_of("/\\");
#else
  const auto slash = path.find_last_of('/');
#endif
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The entry's line, short enough to be read back: settings too long to keep are counted instead.
std::string LineOf(const JournalEntry& e) {
  std::string line = JsonText(EntryJson(e));
  if (line.size() < kLongestJournalLine) return line;
  JournalEntry shorter = e;
  shorter.typed = shorter.sent = {Fmt(_("… %s more"), {std::to_string(e.typed.size())})};
  return JsonText(EntryJson(shorter));
}

// Lines of a journal's bytes as they come, each at most kLongestJournalLine.
class Lines {
 public:
  explicit Lines(std::vector<JournalEntry>& entries) : entries_(entries) {}
  void Take(const char* bytes, std::size_t size) {
    for (const char* end = bytes + size; bytes < end;) {
      const char* newline = static_cast<const char*>(std::memchr(bytes, '\n', static_cast<std::size_t>(end - bytes)));
      const char* stop = newline ? newline : end;
      if (!tooLong_) {
        line_.append(bytes, std::min<std::size_t>(static_cast<std::size_t>(stop - bytes), kLongestJournalLine + 1 - line_.size()));
        tooLong_ = line_.size() > kLongestJournalLine;
        if (tooLong_) line_.clear();
      }
      bytes = stop;
      if (newline) {
        End();
        ++bytes;
      }
    }
  }
  // The last line, when the file does not end with one.
  void End() {
    if (tooLong_) {
      ++skipped_;
    } else if (auto e = EntryFrom(line_)) {
      entries_.push_back(std::move(*e));
    }
    line_.clear();
    tooLong_ = false;
  }
  std::size_t skipped() const { return skipped_; }

 private:
  std::vector<JournalEntry>& entries_;
  std::string line_;
  bool tooLong_ = false;
  std::size_t skipped_ = 0;
};

std::string DeviceKey(const JournalEntry& e) { return e.resolved ? "resolved " + *e.resolved : "named " + e.device; }

}  // namespace

Json EntryJson(const JournalEntry& e) {
  return Json{{"time", e.time},
              {"device", e.device},
              {"resolved", e.resolved ? Json(*e.resolved) : Json()},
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
  const Json j = Json::parse(line, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  const auto text = [&](const char* key) -> std::optional<std::string> {
    const auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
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
  if (!time || !device || !model || !digest || bytes == j.end() || !bytes->is_number_unsigned() || ok == j.end() ||
      !ok->is_boolean()) {
    return std::nullopt;
  }
  e.time = *time;
  e.device = *device;
  e.resolved = text("resolved");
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

bool Journal::Append(const std::vector<JournalEntry>& entries, std::string& why) const {
  if (entries.empty()) return true;
  std::string where;
  if (!journal_file::Where(path_, where, why)) return false;
  const journal_file::Kind kind = journal_file::KindOf(where, why);
  if (kind == journal_file::Kind::Null) return true;
  if (kind == journal_file::Kind::Other) return false;
  std::string text;
  for (const JournalEntry& e : entries) text += LineOf(e) + '\n';
  const std::string folder = FolderOf(where);
  if (!folder.empty() && !journal_file::MakeFolders(folder, why)) return false;
  return journal_file::Locked(
      where + ".lock",
      [&](std::string& failed) {
        const std::optional<std::uint64_t> size = journal_file::Size(where);
        // Rotated whole, under the lock: a reader sees either file complete.
        if (size && *size > 0 && *size + text.size() > most_ && !journal_file::Rename(where, where + ".1", failed)) {
          return false;
        }
        return journal_file::Append(where, text, failed);
      },
      why);
}

bool Journal::Read(std::vector<JournalEntry>& entries, std::string& why, std::string* warning) const {
  std::string where;
  if (!journal_file::Where(path_, where, why)) return false;
  const journal_file::Kind kind = journal_file::KindOf(where, why);
  if (kind == journal_file::Kind::Null) return true;
  if (kind == journal_file::Kind::Other) return false;
  if (!journal_file::Size(where) && !journal_file::Size(where + ".1")) return true;  // nothing written yet
  Lines lines(entries);
  const bool read = journal_file::Locked(
      where + ".lock",
      [&](std::string& failed) {
        for (const std::string& file : {where + ".1", where}) {
          if (!journal_file::Read(file, [&](const char* b, std::size_t n) { lines.Take(b, n); }, failed)) return false;
          lines.End();
        }
        return true;
      },
      why);
  if (read && lines.skipped() > 0 && warning) {
    *warning = Fmt(_("the journal '%s' has %s lines longer than %s bytes, which qvset never writes; they were skipped"),
                   {Escaped(path_), std::to_string(lines.skipped()), std::to_string(kLongestJournalLine)});
  }
  return read;
}

std::vector<std::string> Journal::Files() const {
  if (path_.empty()) return {};
  std::string where, why;
  if (!journal_file::Where(path_, where, why)) where = path_;
  if (journal_file::KindOf(where, why) == journal_file::Kind::Null) return {};
  return {where, where + ".lock", where + ".1"};
}

std::vector<JournalEntry> LastOfEach(const std::vector<JournalEntry>& entries) {
  std::vector<JournalEntry> last;
  std::set<std::pair<std::string, std::optional<std::string>>> seen;
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (seen.insert({DeviceKey(*it), it->identity}).second) last.push_back(*it);
  }
  std::reverse(last.begin(), last.end());
  return last;
}

bool OfDevice(const JournalEntry& e, const std::vector<std::string>& keys) {
  return e.resolved && std::find(keys.begin(), keys.end(), *e.resolved) != keys.end();
}

const JournalEntry* LastGood(const std::vector<JournalEntry>& entries, const std::vector<std::string>& keys,
                             const std::optional<std::string>& identity) {
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (it->ok && OfDevice(*it, keys) && it->identity == identity) return &*it;
  }
  return nullptr;
}

}  // namespace qv::jobs
