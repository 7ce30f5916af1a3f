// The journal's open database, shared by its files in jobs/: the database itself
// (journal_database.cpp) and the taking in of an older qvset's journal (journal_older.cpp).
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <string>

#include "base/text.hpp"
#include "device/stop.hpp"
#include "device/transport.hpp"  // SecondsText
#include "i18n/i18n.hpp"
#include "jobs/journal.hpp"

namespace qv::jobs {

// Another qvset holds the database only while it commits an entry.
inline constexpr auto kBusyWait = std::chrono::seconds(10);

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

// Adds an entry on a database open in a transaction of the caller's.
bool Insert(Journal::Db& d, const JournalEntry& e, std::string& why);

// What a journal's file holds, by how it starts: an SQLite database (or
// nothing yet), an older qvset's JSON lines, or something else, never taken in.
enum class Holds { Database, Lines, Other };
Holds WhatItHolds(const std::string& path);

}  // namespace qv::jobs
