// The journal in SQLite: one table whose columns are the entry's fields, a row
// committed per device as its job ends, looked up by the device's key. An entry
// as a value is journal_entry.cpp's; an older qvset's JSON lines, journal_older.cpp's.
#include "jobs/journal.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <type_traits>
#include <utility>

#include "base/text.hpp"
#include "i18n/i18n.hpp"
#include "jobs/journal_database.hpp"
#include "jobs/journal_fields.hpp"

namespace qv::jobs {

namespace {

const JournalEntry kNoEntry{};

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

}  // namespace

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

}  // namespace

Journal::Journal(std::string path) : path_(std::move(path)) {}
Journal::~Journal() = default;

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

}  // namespace qv::jobs
