// The journal in SQLite: one table whose columns are the entry's fields, a row
// committed per device as its job ends, looked up by the device's key.
#include "jobs/journal.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <type_traits>
#include <utility>

#include "base/text.hpp"
#include "device/stop.hpp"
#include "device/transport.hpp"
#include "i18n/i18n.hpp"

namespace qv::jobs {

namespace {

// Whether an entry has the field in every journal, or only since it was added.
enum class Need { Always, Since };

// Every field of an entry, with its JSON key and column, in the journal's order:
// the one place where a field of the journal is named.
template <class Entry, class Visit>
void EachField(Entry& e, Visit&& visit) {
  visit("time", e.time, Need::Always);
  visit("device", e.device, Need::Always);
  visit("resolved", e.resolved, Need::Since);
  visit("identity", e.identity, Need::Since);
  visit("model", e.job.model, Need::Always);
  visit("settings", e.job.typed, Need::Since);
  visit("sent", e.job.sent, Need::Since);
  visit("models", e.job.models, Need::Since);
  visit("bytes", e.job.bytes, Need::Always);
  visit("sha256", e.job.digest, Need::Always);
  visit("ok", e.ok, Need::Always);
  // Older journals said nothing of delivery: their jobs count as not known to be delivered.
  visit("delivered", e.delivered, Need::Since);
  visit("error", e.error, Need::Since);
}

const JournalEntry kNoEntry{};

template <class T>
using Plain = std::remove_cv_t<std::remove_reference_t<T>>;

// What a column holds, by the field's type, and what a row added without it
// holds: a journal is shared by qvsets of several ages, an older one adding rows
// without the newer fields, a newer one reading rows from before them.
template <class T>
const char* ColumnDefault() {
  if constexpr (std::is_same_v<T, std::string>) return "''";
  if constexpr (std::is_same_v<T, std::optional<std::string>>) return "NULL";
  if constexpr (std::is_same_v<T, std::vector<std::string>>) return "'[]'";  // a JSON array
  if constexpr (std::is_same_v<T, std::size_t> || std::is_same_v<T, bool>) return "0";
}
template <class T>
std::string ColumnType() {
  const std::string type = std::is_same_v<T, std::size_t> || std::is_same_v<T, bool> ? "INTEGER" : "TEXT";
  if constexpr (std::is_same_v<T, std::optional<std::string>>) return type;
  return type + " NOT NULL DEFAULT " + ColumnDefault<T>();
}

// The journal's table: its columns the fields', after the row's number (the
// order entries were added in) and the key a device is looked up by.
std::string Schema() {
  std::string columns;
  EachField(kNoEntry, [&](const char* key, const auto& v, Need) {
    columns += std::string(", ") + key + " " + ColumnType<Plain<decltype(v)>>();
  });
  return "CREATE TABLE IF NOT EXISTS entries (id INTEGER PRIMARY KEY AUTOINCREMENT, key TEXT NOT NULL" + columns +
         ");";
}

// How a device's entries are found; made once the table has every column.
constexpr char kIndex[] = "CREATE INDEX IF NOT EXISTS entries_by_key ON entries (key, identity);";

// The columns the table has, by name.
std::vector<std::string> TableColumns(sqlite3* db);

// The columns of a table made before a field was added, added to it.
std::string AddedColumns(const std::vector<std::string>& has) {
  std::string out;
  EachField(kNoEntry, [&](const char* key, const auto& v, Need) {
    if (std::find(has.begin(), has.end(), key) == has.end()) {
      out += std::string("ALTER TABLE entries ADD COLUMN ") + key + " " + ColumnType<Plain<decltype(v)>>() + ";";
    }
  });
  return out;
}

// The fields as an entry is read: a column the table lacks (a journal made
// before the field, that this qvset may not change) read as its default.
std::string Columns(const std::vector<std::string>& has) {
  std::string out;
  EachField(kNoEntry, [&](const char* key, const auto& v, Need) {
    const bool there = std::find(has.begin(), has.end(), key) != has.end();
    out += (out.empty() ? "" : ", ") +
           (there ? std::string(key) : std::string(ColumnDefault<Plain<decltype(v)>>()) + " AS " + key);
  });
  return out;
}

std::string Columns() {
  std::string out;
  EachField(kNoEntry, [&](const char* key, const auto&, Need) { out += (out.empty() ? "" : ", ") + std::string(key); });
  return out;
}

// "qvJ1" in the database's header: a database of another program is never taken for a journal.
constexpr int kApplicationId = 0x71764a31;
// Another qvset holds the database only while it commits an entry.
constexpr auto kBusyWait = std::chrono::seconds(10);

// What a journal's file holds, by how it starts: an SQLite database (or
// nothing yet), an older qvset's JSON lines, or something else, never taken in.
enum class Holds { Database, Lines, Other };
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

std::string CappedSetting(const std::string& text) {
  if (text.size() <= kLongestSettingKept) return text;
  std::size_t at = kLongestSettingKept - 3;  // room for "…"
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return text.substr(0, at) + "…";
}

bool SameJobDelivered(const JournalEntry& last, const JobFingerprint& job) {
  return last.ok && last.delivered && last.job.model == job.model && last.job.bytes == job.bytes &&
         last.job.digest == job.digest;
}

std::string NamedKey(const std::string& device) { return "named " + device; }

std::string journal_file::Folder(const std::string& path) {
#ifdef _WIN32
  const auto slash = path.find_last_of("/\\");
#else
  const auto slash = path.find_last_of('/');
#endif
  if (slash == std::string::npos) return ".";
#ifndef _WIN32
  if (slash == 0) return "/";
#endif
  return path.substr(0, slash);
}

Json EntryJson(const JournalEntry& e) {
  Json j = Json::object();
  EachField(e, [&](const char* key, const auto& v, Need) {
    using T = Plain<decltype(v)>;
    if constexpr (std::is_same_v<T, std::optional<std::string>>) {
      j[key] = v ? Json(*v) : Json();
    } else {
      j[key] = v;
    }
  });
  return j;
}

std::optional<JournalEntry> EntryFrom(const Json& j) {
  if (!j.is_object()) return std::nullopt;
  JournalEntry e;
  bool whole = true;
  EachField(e, [&](const char* key, auto& v, Need need) {
    using T = Plain<decltype(v)>;
    const auto it = j.find(key);
    bool read = it != j.end();
    if (read) {
      if constexpr (std::is_same_v<T, std::string>) {
        read = it->is_string();
        if (read) v = it->template get<std::string>();
      } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
        read = it->is_string() || it->is_null();
        if (it->is_string()) v = it->template get<std::string>();
      } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
        read = it->is_array();
        if (read) {
          for (const Json& s : *it) v.push_back(s.is_string() ? s.template get<std::string>() : std::string());
        }
      } else if constexpr (std::is_same_v<T, std::size_t>) {
        read = it->is_number_unsigned();
        if (read) v = it->template get<std::size_t>();
      } else if constexpr (std::is_same_v<T, bool>) {
        read = it->is_boolean();
        if (read) v = it->template get<bool>();
      }
    }
    if (!read && need == Need::Always) whole = false;
  });
  if (!whole) return std::nullopt;
  if (e.ok) e.error.reset();
  return e;
}

// The open database and its statements.
struct Journal::Db {
  sqlite3* db = nullptr;
  std::string path;  // as the user named it, for messages
  std::chrono::steady_clock::time_point deadline{};
  bool stopped = false;
  std::string columns;  // the fields as a row is read (Columns)

  ~Db() { sqlite3_close_v2(db); }

  // The busy wait of one call: until the deadline, and no longer than a stop.
  static int Busy(void* self, int /*tries*/) {
    Db& d = *static_cast<Db*>(self);
    if (StopSignal()) {
      d.stopped = true;
      return 0;
    }
    if (std::chrono::steady_clock::now() >= d.deadline) return 0;
    WaitForStop(10);
    return 1;
  }
  void Begin() {
    deadline = std::chrono::steady_clock::now() + kBusyWait;
    stopped = false;
  }
  // What went wrong, as the user reads it.
  std::string Failed(const char* what, int code) const {
    std::string reason = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    if (stopped) {
      reason = _("stopped on request while waiting for it");
    } else if ((code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED) {
      reason = Fmt(_("another qvset held it for %s"), {SecondsText(kBusyWait)});
    }
    return Fmt(_(what), {Escaped(path), reason});
  }
  void Rollback() { sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr); }
  // The transaction committed, or rolled back with why.
  bool Commit(std::string& why) {
    if (Run("COMMIT", N_("cannot write the journal '%s': %s"), why)) return true;
    Rollback();
    return false;
  }
  bool Run(const char* sql, const char* what, std::string& why) {
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) return true;
    why = Failed(what, rc);
    return false;
  }
};

namespace {

// A prepared statement, finalized when it goes.
class Statement {
 public:
  Statement(sqlite3* db, const std::string& sql) { rc_ = sqlite3_prepare_v2(db, sql.c_str(), -1, &s_, nullptr); }
  ~Statement() { sqlite3_finalize(s_); }
  int prepared() const { return rc_; }
  sqlite3_stmt* get() const { return s_; }
  void Text(int at, const std::string& text) {
    sqlite3_bind_text(s_, at, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
  void Integer(int at, std::int64_t n) { sqlite3_bind_int64(s_, at, n); }
  void Maybe(int at, const std::optional<std::string>& t) { t ? Text(at, *t) : void(sqlite3_bind_null(s_, at)); }
  int Step() { return sqlite3_step(s_); }

 private:
  sqlite3_stmt* s_ = nullptr;
  int rc_ = SQLITE_OK;
};

std::vector<std::string> TableColumns(sqlite3* db) {
  std::vector<std::string> names;
  Statement s(db, "PRAGMA table_info(entries)");
  while (s.prepared() == SQLITE_OK && s.Step() == SQLITE_ROW) {
    const unsigned char* name = sqlite3_column_text(s.get(), 1);
    if (name) names.emplace_back(reinterpret_cast<const char*>(name));
  }
  return names;
}

std::string ColumnText(sqlite3_stmt* s, int at) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, at));
  return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(s, at))) : std::string();
}

// The entry of a row whose columns are the fields', from first on.
JournalEntry EntryOfRow(sqlite3_stmt* s, int first) {
  JournalEntry e;
  int at = first;
  EachField(e, [&](const char*, auto& v, Need) {
    using T = Plain<decltype(v)>;
    const bool null = sqlite3_column_type(s, at) == SQLITE_NULL;
    if constexpr (std::is_same_v<T, std::string>) {
      v = ColumnText(s, at);
    } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
      if (!null) v = ColumnText(s, at);
    } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
      const Json list = Json::parse(ColumnText(s, at), nullptr, false);
      if (list.is_array()) {
        for (const Json& t : list) v.push_back(t.is_string() ? t.template get<std::string>() : std::string());
      }
    } else if constexpr (std::is_same_v<T, std::size_t>) {
      v = static_cast<std::size_t>(sqlite3_column_int64(s, at));
    } else if constexpr (std::is_same_v<T, bool>) {
      v = sqlite3_column_int64(s, at) != 0;
    }
    ++at;
  });
  return e;
}

// The entry's fields bound to the statement from first on, its texts capped.
void BindEntry(Statement& s, const JournalEntry& e, int first) {
  int at = first;
  EachField(e, [&](const char*, const auto& v, Need) {
    using T = Plain<decltype(v)>;
    if constexpr (std::is_same_v<T, std::string>) {
      s.Text(at, v);
    } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
      s.Maybe(at, v);
    } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
      Json list = Json::array();
      for (std::size_t i = 0; i < v.size() && i <= kMostSettingsKept; ++i) list.push_back(CappedSetting(v[i]));
      s.Text(at, JsonText(list));
    } else if constexpr (std::is_same_v<T, std::size_t>) {
      s.Integer(at, static_cast<std::int64_t>(v));
    } else if constexpr (std::is_same_v<T, bool>) {
      s.Integer(at, v ? 1 : 0);
    }
    ++at;
  });
}

std::string KeyOf(const JournalEntry& e) { return e.resolved ? *e.resolved : NamedKey(e.device); }

const std::string& InsertSql() {
  static const std::string sql = [] {
    std::string marks;
    EachField(kNoEntry, [&](const char*, const auto&, Need) { marks += ", ?"; });
    return "INSERT INTO entries (key, " + Columns() + ") VALUES (?" + marks + ")";
  }();
  return sql;
}

// A path as an SQLite URI ("file:..."), with the query given.
std::string Uri(const std::string& path, const char* query) {
  std::string out = "file:";
#ifdef _WIN32
  if (path.size() > 1 && path[1] == ':') out += "///";
#endif
  static const char kHex[] = "0123456789ABCDEF";
  for (const char c : path) {
#ifdef _WIN32
    if (c == '\\') {
      out += '/';
      continue;
    }
#endif
    if (c == '%' || c == '?' || c == '#') {
      out += '%';
      out += kHex[static_cast<unsigned char>(c) >> 4];
      out += kHex[c & 15];
    } else {
      out += c;
    }
  }
  return out + "?" + query;
}

// Adds an entry on a database open in a transaction of the caller's.
bool Insert(Journal::Db& d, const JournalEntry& e, std::string& why);

}  // namespace

Journal::Journal(std::string path) : path_(std::move(path)) {}
Journal::~Journal() = default;

std::string OlderJournalPath(const std::string& journal) {
  static const std::string kNew = "journal.sqlite";
  if (journal.size() < kNew.size() || journal.compare(journal.size() - kNew.size(), kNew.size(), kNew) != 0) return {};
  return journal.substr(0, journal.size() - kNew.size()) + "journal.jsonl";
}

bool Journal::Open(Use use, std::string& why, std::string* warning) {
  if (path_.empty()) {
    null_ = true;
    return true;
  }
  if (!journal_file::Where(path_, where_, why)) return false;
  journal_file::Kind kind = journal_file::KindOf(where_, why);
  if (kind == journal_file::Kind::Null) {
    null_ = true;
    return true;
  }
  if (kind == journal_file::Kind::Other) return false;
  // An older qvset's journal of JSON lines, where the database is named or beside it.
  std::string older;
  const Holds holds = kind == journal_file::Kind::Regular ? WhatItHolds(where_) : Holds::Database;
  if (holds == Holds::Other) {
    why = Fmt(_("'%s' is no journal of qvset"), {Escaped(path_)});
    return false;
  }
  if (holds == Holds::Lines) {
    older = where_;
  } else if (kind == journal_file::Kind::Missing) {
    const std::string beside = OlderJournalPath(where_);
    std::string ignored;
    if (!beside.empty() && journal_file::KindOf(beside, ignored) == journal_file::Kind::Regular &&
        WhatItHolds(beside) == Holds::Lines) {
      older = beside;
    }
  }
  if (!older.empty()) {
    if (!journal_file::Trusted(older, why)) return false;
    if (!Import(older, where_, why, warning)) return false;
    kind = journal_file::KindOf(where_, why);
    if (kind == journal_file::Kind::Other) return false;
  }
  if (!journal_file::Trusted(where_, why)) return false;
  if (kind == journal_file::Kind::Missing) {
    if (use == Use::Read) return true;  // nothing written yet
    if (!journal_file::MakeFolders(journal_file::Folder(where_), why)) return false;
    if (!journal_file::Make(where_, why)) return false;
  }
  return OpenDatabase(use, why, warning);
}

bool Journal::OpenDatabase(Use use, std::string& why, std::string* warning) {
  auto d = std::make_unique<Db>();
  d->path = path_;
  readOnly_ = !journal_file::Writable(where_);
  // A journal that cannot be written is read as it stands; where not even its
  // shared memory can be made, as a file nobody changes meanwhile.
  const std::vector<const char*> modes =
      readOnly_ ? std::vector<const char*>{"mode=ro", "immutable=1"} : std::vector<const char*>{"mode=rw"};
  for (const char* query : modes) {
    sqlite3_close_v2(d->db);
    d->db = nullptr;
    const int rc = sqlite3_open_v2(Uri(where_, query).c_str(), &d->db,
                                   (readOnly_ ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_URI |
                                       SQLITE_OPEN_FULLMUTEX,
                                   nullptr);
    if (rc != SQLITE_OK) {
      why = d->Failed(N_("cannot open the journal '%s': %s"), rc);
      continue;
    }
    sqlite3_busy_handler(d->db, &Db::Busy, d.get());
    d->Begin();
    Statement id(d->db, "PRAGMA application_id");
    const int step = id.prepared() == SQLITE_OK ? id.Step() : id.prepared();
    if (step != SQLITE_ROW) {
      why = d->Failed(N_("cannot read the journal '%s': %s"), step);
      continue;
    }
    // Marked as another program's, or unmarked and holding tables of its own.
    const int app = sqlite3_column_int(id.get(), 0);
    bool foreign = app != 0 && app != kApplicationId;
    if (app == 0) {
      Statement tables(d->db, "SELECT count(*) FROM sqlite_master"
                              " WHERE name NOT IN ('entries', 'entries_by_key', 'sqlite_sequence')");
      foreign = tables.Step() == SQLITE_ROW && sqlite3_column_int(tables.get(), 0) != 0;
    }
    if (foreign) {
      why = Fmt(_("'%s' is a database of another program, not a journal of qvset"), {Escaped(path_)});
      return false;
    }
    why.clear();
    break;
  }
  if (!why.empty()) return false;
  if (readOnly_) {
    d->columns = Columns(TableColumns(d->db));
    if (warning && use == Use::Write) {
      *warning = Fmt(_("the journal '%s' cannot be written: it is read, and nothing is added to it"), {Escaped(path_)});
    }
    db_ = std::move(d);
    return true;
  }
  // WAL: readers never wait for a writer, nor a writer for them. A file system
  // that cannot share its memory (a network home) keeps the rollback journal.
  // Every commit is synced: an entry lost after a power cut could make a device
  // whose last job differs pass for unchanged.
  d->Begin();
  sqlite3_exec(d->db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
  if (!d->Run("PRAGMA synchronous=FULL", N_("cannot open the journal '%s': %s"), why)) return false;
  d->Begin();
  // The table made, or given the fields a qvset before this one did not know.
  const std::string schema = "BEGIN IMMEDIATE;" + Schema();
  if (!d->Run(schema.c_str(), N_("cannot open the journal '%s': %s"), why)) {
    d->Rollback();
    return false;
  }
  const std::string finish =
      AddedColumns(TableColumns(d->db)) + kIndex + "PRAGMA application_id=" + std::to_string(kApplicationId) + "; COMMIT;";
  if (!d->Run(finish.c_str(), N_("cannot open the journal '%s': %s"), why)) {
    d->Rollback();
    return false;
  }
  d->columns = Columns();
  db_ = std::move(d);
  return true;
}

namespace {

bool Insert(Journal::Db& d, const JournalEntry& e, std::string& why) {
  Statement s(d.db, InsertSql());
  if (s.prepared() != SQLITE_OK) {
    why = d.Failed(N_("cannot write the journal '%s': %s"), s.prepared());
    return false;
  }
  s.Text(1, KeyOf(e));
  BindEntry(s, e, 2);
  const int rc = s.Step();
  if (rc == SQLITE_DONE) return true;
  why = d.Failed(N_("cannot write the journal '%s': %s"), rc);
  return false;
}

}  // namespace

bool Journal::Add(JournalEntry entry, std::string& why) {
  if (null_) return true;
  const std::lock_guard<std::mutex> lock(mutex_);
  if (!db_) {
    why = Fmt(_("cannot write the journal '%s': %s"), {Escaped(path_), _("it is not open")});
    return false;
  }
  if (readOnly_) {
    why = Fmt(_("the journal '%s' cannot be written"), {Escaped(path_)});
    return false;
  }
  entry.time = journal_file::Now();
  db_->Begin();
  if (!db_->Run("BEGIN IMMEDIATE", N_("cannot write the journal '%s': %s"), why)) return false;
  if (Insert(*db_, entry, why)) return db_->Commit(why);
  db_->Rollback();
  return false;
}

bool Journal::Last(const std::vector<std::string>& keys, const std::optional<std::string>& identity,
                   std::optional<JournalEntry>& last, std::string& why) {
  last.reset();
  if (null_ || !db_) return true;
  const std::lock_guard<std::mutex> lock(mutex_);
  std::int64_t newest = -1;
  Statement s(db_->db, "SELECT id, " + db_->columns +
                           " FROM entries WHERE key = ?1 AND identity IS ?2 AND (bytes > 0 OR ok)"
                           " ORDER BY id DESC LIMIT 1");
  if (s.prepared() != SQLITE_OK) {
    why = db_->Failed(N_("cannot read the journal '%s': %s"), s.prepared());
    return false;
  }
  for (const std::string& key : keys) {
    sqlite3_reset(s.get());
    s.Text(1, key);
    s.Maybe(2, identity);
    db_->Begin();
    const int rc = s.Step();
    if (rc == SQLITE_ROW) {
      const std::int64_t id = sqlite3_column_int64(s.get(), 0);
      if (id > newest) {
        newest = id;
        last = EntryOfRow(s.get(), 1);
      }
    } else if (rc != SQLITE_DONE) {
      why = db_->Failed(N_("cannot read the journal '%s': %s"), rc);
      return false;
    }
  }
  return true;
}

bool Journal::LastOfEach(const std::vector<std::string>* keys, const std::function<void(const JournalEntry&)>& take,
                         std::string& why) {
  if (null_ || !db_) return true;
  const std::lock_guard<std::mutex> lock(mutex_);
  std::string sql = "SELECT " + db_->columns + " FROM entries WHERE id IN (SELECT max(id) FROM entries";
  if (keys) {
    sql += " WHERE key IN (";
    for (std::size_t i = 0; i < keys->size(); ++i) sql += i ? ", ?" : "?";
    sql += ")";
  }
  sql += " GROUP BY key, identity) ORDER BY id";
  Statement s(db_->db, sql);
  if (s.prepared() != SQLITE_OK) {
    why = db_->Failed(N_("cannot read the journal '%s': %s"), s.prepared());
    return false;
  }
  if (keys) {
    for (std::size_t i = 0; i < keys->size(); ++i) s.Text(static_cast<int>(i + 1), (*keys)[i]);
  }
  db_->Begin();
  for (;;) {
    const int rc = s.Step();
    if (rc == SQLITE_DONE) return true;
    if (rc != SQLITE_ROW) {
      why = db_->Failed(N_("cannot read the journal '%s': %s"), rc);
      return false;
    }
    take(EntryOfRow(s.get(), 0));
  }
}

bool Journal::ForgetBefore(const std::string& time, std::uint64_t& forgotten, std::string& why) {
  forgotten = 0;
  if (null_ || !db_) return true;
  const std::lock_guard<std::mutex> lock(mutex_);
  if (readOnly_) {
    why = Fmt(_("the journal '%s' cannot be written"), {Escaped(path_)});
    return false;
  }
  // Every entry added before the last one to forget goes with it: an older
  // entry must never outlive a newer one of its device.
  db_->Begin();
  if (!db_->Run("BEGIN IMMEDIATE", N_("cannot write the journal '%s': %s"), why)) return false;
  Statement s(db_->db, "DELETE FROM entries WHERE id <= (SELECT max(id) FROM entries WHERE time < ?1)");
  s.Text(1, time);
  const int rc = s.prepared() == SQLITE_OK ? s.Step() : s.prepared();
  if (rc != SQLITE_DONE) {
    why = db_->Failed(N_("cannot write the journal '%s': %s"), rc);
    db_->Rollback();
    return false;
  }
  forgotten = static_cast<std::uint64_t>(sqlite3_changes(db_->db));
  return db_->Commit(why);
}

std::vector<std::string> Journal::Files() const {
  if (path_.empty()) return {};
  std::string where, why;
  if (!journal_file::Where(path_, where, why)) where = path_;
  if (journal_file::KindOf(where, why) == journal_file::Kind::Null) return {};
  std::vector<std::string> files = {where, where + "-wal", where + "-shm", where + "-journal"};
  if (const std::string older = OlderJournalPath(where); !older.empty()) files.push_back(older);
  return files;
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
