// A journal entry as a value: its settings capped, whether it makes a job
// needless, and its JSON form.
#include <cstddef>
#include <optional>
#include <string>

#include "jobs/journal.hpp"
#include "jobs/journal_fields.hpp"

namespace qv::jobs {

// A setting longer than kLongestSettingKept is cut to three bytes under the limit and backed up
// over UTF-8 continuation bytes (10xxxxxx), so no character is split before the ellipsis goes on.
std::string CappedSetting(const std::string& text) {
  if (text.size() <= kLongestSettingKept) return text;
  std::size_t at = kLongestSettingKept - 3;  // room for "…"
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return text.substr(0, at) + "…";
}

// Only an entry that succeeded and was delivered, with the same model, byte count and digest,
// makes a job needless; entries without "delivered" read as false and never match.
bool SameJobDelivered(const JournalEntry& last, const JobFingerprint& job) {
  return last.ok && last.delivered && last.job.model == job.model && last.job.bytes == job.bytes &&
         last.job.digest == job.digest;
}

std::string NamedKey(const std::string& device) { return "named " + device; }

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
  // A missing or mistyped Need::Always field rejects the whole entry, while a Need::Since field
  // keeps its default, so an older qvset's lines still read.
  EachField(e, [&](const char* key, auto& v, Need need) {
    using T = Plain<decltype(v)>;
    const auto it = j.find(key);
    bool read = it != j.end();
    if (read) {
      if constexpr (std::is_same_v<T, std::string>) {
        read = it->is_string();
        if (read) v = it->template get<std::string>();
      } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
        // A JSON null is accepted and leaves the field empty.
        read = it->is_string() || it->is_null();
        if (it->is_string()) v = it->template get<std::string>();
      } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
        read = it->is_array();
        if (read) {
          // Items that are not strings become empty strings, so the rest keep their positions.
          for (const Json& s : *it) v.push_back(s.is_string() ? s.template get<std::string>() : std::string());
        }
      } else if constexpr (std::is_same_v<T, std::size_t>) {
        // Negative or fractional numbers count as unread.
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
  // A successful entry keeps no error text.
  if (e.ok) e.error.reset();
  return e;
}

}  // namespace qv::jobs
