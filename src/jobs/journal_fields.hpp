// The fields of a journal entry, named in one place for both of its forms: the
// database's columns (journal_database.cpp) and the JSON of history --json and of an
// older qvset's journal lines (journal_entry.cpp).
#pragma once

#include <type_traits>

#include "jobs/journal.hpp"

namespace qv::jobs {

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

template <class T>
using Plain = std::remove_cv_t<std::remove_reference_t<T>>;

}  // namespace qv::jobs
