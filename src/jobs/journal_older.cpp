// The journal of a qvset before the database: JSON lines, one entry each,
// taken into the database once, at the first use of the journal, and kept aside.
#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "base/text.hpp"
#include "i18n/i18n.hpp"
#include "jobs/journal.hpp"
#include "jobs/journal_database.hpp"

namespace qv::jobs {

namespace {

// A JSON-lines journal's lines as they come, each at most kLongestOlderLine.
constexpr std::size_t kLongestOlderLine = 1u << 20;
class Lines {
 public:
  explicit Lines(std::function<void(JournalEntry&&)> take) : take_(std::move(take)) {}
  void Take(const char* bytes, std::size_t size) {
    for (const char* end = bytes + size; bytes < end;) {
      const char* newline = static_cast<const char*>(std::memchr(bytes, '\n', static_cast<std::size_t>(end - bytes)));
      const char* stop = newline ? newline : end;
      if (!tooLong_) {
        line_.append(bytes, std::min<std::size_t>(static_cast<std::size_t>(stop - bytes),
                                                  kLongestOlderLine + 1 - line_.size()));
        tooLong_ = line_.size() > kLongestOlderLine;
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
    if (tooLong_ || !line_.empty()) {
      const Json j = tooLong_ ? Json() : Json::parse(line_, nullptr, false);
      std::optional<JournalEntry> e = j.is_object() ? EntryFrom(j) : std::nullopt;
      if (e) {
        take_(std::move(*e));
      } else {
        ++skipped_;
      }
    }
    line_.clear();
    tooLong_ = false;
  }
  std::size_t skipped() const { return skipped_; }

 private:
  std::function<void(JournalEntry&&)> take_;
  std::string line_;
  bool tooLong_ = false;
  std::size_t skipped_ = 0;
};

}  // namespace

Holds WhatItHolds(const std::string& path) {
  static const char kHeader[] = "SQLite format 3";  // and its NUL
  std::string head;
  std::string why;
  journal_file::Read(
      path,
      [&](const char* bytes, std::size_t size) {
        head.append(bytes, std::min(size, sizeof kHeader - head.size()));
        return head.size() < sizeof kHeader;
      },
      why);
  if (head.empty() || head.compare(0, std::string::npos, kHeader, sizeof kHeader) == 0) return Holds::Database;
  return head[0] == '{' ? Holds::Lines : Holds::Other;
}

std::string OlderJournalPath(const std::string& journal) {
  static const std::string kNew = "journal.sqlite";
  if (!EndsWith(journal, kNew)) return {};
  return journal.substr(0, journal.size() - kNew.size()) + "journal.jsonl";
}

bool Journal::Import(const std::string& older, const std::string& into, std::string& why, std::string* warning) {
  std::size_t skipped = 0, taken = 0;
  // Under the lock an older qvset takes to write it: the file is whole, and
  // another qvset that takes it in meanwhile is waited for.
  const bool done = journal_file::Locked(
      older + ".lock",
      [&](std::string& failed) {
        std::string ignored;
        if (journal_file::KindOf(older, ignored) != journal_file::Kind::Regular || WhatItHolds(older) != Holds::Lines) {
          return true;  // taken in by another qvset meanwhile
        }
        const std::string building = into + ".importing";
        for (const char* end : {"", "-journal", "-wal", "-shm"}) journal_file::Remove(building + end);
        if (!journal_file::Make(building, failed)) return false;
        {
          Journal fresh(building);
          fresh.path_ = path_;  // messages name the journal as the user did
          fresh.where_ = building;
          if (!fresh.OpenDatabase(Use::Write, failed, nullptr)) return false;
          Db& d = *fresh.db_;
          d.Begin();
          if (!d.Run("BEGIN IMMEDIATE", N_("cannot write the journal '%s': %s"), failed)) return false;
          bool inserted = true;
          Lines lines([&](JournalEntry&& e) {
            if (inserted) inserted = Insert(d, e, failed);
            ++taken;
          });
          // Oldest first: the journal moved aside at its bound, then the journal.
          for (const std::string& file : {older + ".1", older}) {
            const auto take = [&](const char* b, std::size_t n) {
              lines.Take(b, n);
              return true;
            };
            if (!journal_file::Read(file, take, failed)) return false;
            lines.End();
          }
          if (!inserted || !d.Commit(failed)) return false;
          skipped = lines.skipped();
        }
        std::string none;
        if (journal_file::KindOf(older + ".1", none) == journal_file::Kind::Regular &&
            !journal_file::Rename(older + ".1", older + ".1.imported", failed)) {
          return false;
        }
        return journal_file::Rename(older, older + ".imported", failed) &&
               journal_file::Rename(building, into, failed);
      },
      why);
  if (done) journal_file::Remove(older + ".lock");  // the older journal's, gone with it
  if (done && warning && (taken > 0 || skipped > 0)) {
    std::string said =
        older == into
            ? Fmt(_("the journal of an older qvset '%s' is a database now (%s entries); its lines are kept as '%s'"),
                  {Escaped(path_), std::to_string(taken), Escaped(older + ".imported")})
                      : Fmt(_("the journal of an older qvset '%s' was taken into '%s' (%s entries) and kept as '%s'"),
                            {Escaped(older), Escaped(path_), std::to_string(taken), Escaped(older + ".imported")});
    if (skipped > 0) said += Fmt(_("; %s lines that are no entries were skipped"), {std::to_string(skipped)});
    *warning = said;
  }
  return done;
}

}  // namespace qv::jobs
