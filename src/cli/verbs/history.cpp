// qvset history: what each device was last given and when, from the journal.
#include <algorithm>
#include <string>
#include <vector>

#include "cli/output.hpp"
#include "base/text.hpp"
#include "cli/verbs/verbs.hpp"
#include "device/transport.hpp"
#include "i18n/i18n.hpp"
#include "jobs/journal.hpp"

namespace qv::cli {

using jobs::Journal;
using jobs::JournalEntry;

int RunHistory(const std::string& journal, const std::vector<std::string>& devices, bool json, Io io) {
  if (journal.empty()) {
    Report(io, {"usage", _("no journal: neither HOME nor QVSET_JOURNAL is set; use --journal PATH")});
    return kUsage;
  }
  std::vector<JournalEntry> entries;
  std::string why, warning;
  if (!Journal(journal).Read(entries, why, &warning)) {
    Report(io, {"input", why});
    return kFailed;
  }
  if (!warning.empty()) io.err << "qvset: " << warning << '\n';
  std::vector<JournalEntry> last = LastOfEach(entries);
  if (!devices.empty()) {
    // Each device as it resolves now: another spelling of it finds its jobs, lines of an older qvset none.
    std::vector<std::string> keys;
    for (const std::string& d : devices) {
      const std::string address = AddressFor(d);
      if (address.empty()) continue;
      const std::vector<std::string> its = ResolveDevice(address, PortSettings{});
      keys.insert(keys.end(), its.begin(), its.end());
    }
    last.erase(std::remove_if(last.begin(), last.end(), [&](const JournalEntry& e) { return !OfDevice(e, keys); }),
               last.end());
  }
  if (json) {
    Json list = Json::array();
    for (const JournalEntry& e : last) list.push_back(EntryJson(e));
    WriteJson(Json{{"journal", journal}, {"devices", list}, {"status", kOk}}, io.out);
    return WroteOut(io) ? kOk : kFailed;
  }
  std::vector<std::vector<std::string>> rows;
  for (const JournalEntry& e : last) {
    std::string settings;
    for (const std::string& s : e.typed) settings += (settings.empty() ? "" : " ") + s;
    rows.push_back({Escaped(e.device), e.identity ? Escaped(*e.identity) : "-", e.model, e.ok ? _("ok") : _("failed"),
                    Fmt(_("%s bytes"), {std::to_string(e.bytes)}), e.time, Escaped(settings)});
  }
  PrintColumns(rows, io.out);
  if (last.empty() && !Quiet(io)) {
    io.err << "qvset: "
           << (devices.empty() ? Fmt(_("the journal '%s' holds no job yet"), {Escaped(journal)})
                               : Fmt(_("the journal '%s' holds no job for these devices"), {Escaped(journal)}))
           << '\n';
  }
  return WroteOut(io) ? kOk : kFailed;
}

}  // namespace qv::cli
