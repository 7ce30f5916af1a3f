// The journal around a fleet's job: recalled before it, recorded after it.
#include "cli/remember.hpp"

#include <algorithm>

#include "base/digest.hpp"
#include "cli/identity.hpp"
#include "cli/output.hpp"
#include "base/text.hpp"
#include "connection/transport.hpp"
#include "i18n/i18n.hpp"

namespace qv::cli {

// Walks the presses once. The digest covers every write's bytes in press order; each model key is
// listed once, in the order first pressed.
JobPrint PrintOf(const PressSource& presses) {
  JobPrint print;
  Sha256 digest;
  std::vector<std::string> models;
  std::size_t settings = 0;
  const std::function<const Press*()> walk = presses.Walk();
  for (const Press* p; (p = walk());) {
    if (p->model && std::find(models.begin(), models.end(), p->model->key) == models.end()) {
      models.push_back(p->model->key);
      print.model += (print.model.empty() ? "" : ",") + std::string(p->model->key);
    }
    for (const ByteString& w : p->writes) {
      digest.Add(w.data(), w.size());
      print.bytes += w.size();
    }
    if (++settings <= kMostSettingsKept) {
      print.typed.push_back(p->setting);
      const auto eq = p->setting.find('=');
      // The sent form keeps the name and '=' and puts the value's means after it. For
      // "paper-width=57mm" with means "57", sent is "paper-width=57" and typed stays
      // "paper-width=57mm".
      print.sent.push_back(p->value && eq != std::string::npos ? p->setting.substr(0, eq + 1) + p->value->means
                                                               : p->setting);
    }
  }
  // With 300 settings, 256 are kept in each list and both end in "… 44 more".
  if (settings > kMostSettingsKept) {
    const std::string more = Fmt(_("… %s more"), {std::to_string(settings - kMostSettingsKept)});
    print.typed.push_back(more);
    print.sent.push_back(more);
  }
  print.digest = digest.Hex();
  return print;
}

// last_ starts with one empty entry per target, so every device changes unless a matching journal
// entry fills its entry. With no journal, print_ and identities_ stay empty.
Memory::Memory(const FleetOptions& fleet, const std::vector<NamedTarget>& targets, const PressSource& presses,
               const Io& io)
    : fleet_(fleet), targets_(targets), last_(targets.size()) {
  if (fleet.journal.empty()) return;
  print_ = PrintOf(presses);
  for (const NamedTarget& t : targets) identities_.push_back(DeviceIdentity(t.name));
  // Without --if-changed the print and identities are still worked out, since Record needs them.
  if (!fleet.ifChanged) return;
  std::vector<JournalEntry> entries;
  std::string why, warning;
  // If the read fails, last_ stays all empty, so every device is written.
  if (!Journal(fleet.journal).Read(entries, why, &warning)) {
    io.err << "qvset: " << Fmt(_("%s; every device is written"), {why}) << '\n';
    return;
  }
  if (!warning.empty()) io.err << "qvset: " << warning << '\n';
  for (const NamedTarget& t : targets) resolved_.push_back(ResolveDevice(t.target.address, t.target.settings));
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const JournalEntry* last = LastGood(entries, resolved_[i], identities_[i]);
    // A device is skipped only if its last good entry, found by its resolve keys and identity, has
    // the same model, byte count and digest.
    if (last && last->model == print_.model && last->bytes == print_.bytes && last->digest == print_.digest) {
      last_[i] = last->time;
    }
  }
}

// written holds results only for the devices that change, in target order; next walks it. With
// three targets and the middle one unchanged, written [a, b] merges to [a, unchanged, b]; at()
// throws if written is short.
std::vector<DeviceResult> Memory::Merged(std::vector<DeviceResult> written) const {
  std::vector<DeviceResult> results;
  std::size_t next = 0;
  for (std::size_t i = 0; i < targets_.size(); ++i) {
    if (Changes(i)) {
      results.push_back(std::move(written.at(next++)));
      // A device counts as changed once it was reached or took any bytes, even if it then failed.
      results.back().changed = results.back().reached || results.back().bytes > 0;
    } else {
      DeviceResult same;
      same.device = targets_[i].name;
      same.ok = true;
      same.changed = false;
      results.push_back(std::move(same));
    }
  }
  return results;
}

void Memory::Record(const std::vector<DeviceResult>& results, const Io& io) const {
  if (fleet_.journal.empty()) return;
  std::vector<JournalEntry> entries;
  // Every entry of this job shares one timestamp.
  const std::string now = journal_file::Now();
  for (std::size_t i = 0; i < results.size(); ++i) {
    const DeviceResult& r = results[i];
    // Unchanged devices and devices that took nothing get no entry.
    if (!r.changed || (!r.reached && r.bytes == 0)) continue;  // nothing reached the device
    JournalEntry e;
    e.time = now;
    e.device = r.device;
    // Worked out now: a file the job made exists, a network peer was reached at one of its addresses.
    const std::vector<std::string> keys = ResolveDevice(targets_[i].target.address, targets_[i].target.settings);
    // The peer is kept only if it is one of the device's keys now; otherwise the first key stands
    // in.
    e.resolved = !r.peer.empty() && std::find(keys.begin(), keys.end(), r.peer) != keys.end() ? r.peer : keys.front();
    e.identity = identities_[i];
    e.model = print_.model;
    e.typed = print_.typed;
    e.sent = print_.sent;
    e.bytes = r.bytes;
    e.digest = print_.digest;
    e.ok = r.ok;
    // The errors are joined with "; "; a failure without any message is written as "failed".
    for (const std::string& error : r.errors) e.error += (e.error.empty() ? "" : "; ") + error;
    if (!r.ok && e.error.empty()) e.error = _("failed");
    entries.push_back(std::move(e));
  }
  std::string why;
  // All entries go in one Append, so the journal gets the whole job or none of it.
  if (!Journal(fleet_.journal).Append(entries, why)) {
    io.err << "qvset: " << Fmt(_("%s; this job is not in the journal"), {why}) << '\n';
  }
}

// With --json the document is written even when quiet; identity and last are null where there are
// none. The status depends on whether the output was written.
int Memory::PrintCheck(std::size_t presses, bool json, const Io& io) const {
  std::size_t changing = 0;
  for (std::size_t i = 0; i < targets_.size(); ++i) changing += Changes(i);
  if (json) {
    Json devices = Json::array();
    for (std::size_t i = 0; i < targets_.size(); ++i) {
      devices.push_back({{"device", targets_[i].name},
                         {"identity", i < identities_.size() && identities_[i] ? Json(*identities_[i]) : Json()},
                         {"changed", Changes(i)},
                         {"last", last_[i] ? Json(*last_[i]) : Json()}});
    }
    WriteJson(Json{{"devices", devices},
                   {"presses", presses},
                   {"check", true},
                   {"would_change", changing},
                   {"status", kOk}},
              io.out);
  } else if (!Quiet(io)) {
    std::vector<std::vector<std::string>> rows;
    for (std::size_t i = 0; i < targets_.size(); ++i) {
      if (Changes(i)) {
        rows.push_back({Escaped(targets_[i].name), _("would change")});
      } else {
        // *last_[i] is present here, because an unchanged device is one whose last_ entry was
        // filled.
        rows.push_back({Escaped(targets_[i].name), _("unchanged"), Fmt(_("given this job at %s"), {*last_[i]})});
      }
    }
    PrintColumns(rows, io.out);
    io.out << Fmt(_("%s of %s devices would change; nothing was written."),
                  {std::to_string(changing), std::to_string(targets_.size())})
           << '\n';
  }
  return WroteOut(io) ? kOk : kFailed;
}

}  // namespace qv::cli
