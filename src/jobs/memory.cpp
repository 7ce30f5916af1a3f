// The journal around a fleet's job: recalled before it, recorded after it.
#include "jobs/memory.hpp"

#include <algorithm>

#include "base/digest.hpp"
#include "base/text.hpp"
#include "device/serial_number.hpp"
#include "device/transport.hpp"
#include "i18n/i18n.hpp"

namespace qv::jobs {

JobFingerprint FingerprintOf(const PressSource& presses) {
  // The presses are walked once; model lists the distinct keys in first-seen order, so presses of
  // A, B, A give "A,B", and the digest runs over every write's bytes in order.
  JobFingerprint print;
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
    // Every setting is counted but only the first kMostSettingsKept are kept: with 300 settings
    // each list holds 256 and ends with "… 44 more".
    if (++settings <= kMostSettingsKept) {
      print.typed.push_back(p->setting);
      const auto eq = p->setting.find('=');
      // When the setting has an '=' and a resolved value, sent shows the text up to '=' followed
      // by the value's meaning; otherwise the setting as typed.
      print.sent.push_back(p->value && eq != std::string::npos ? p->setting.substr(0, eq + 1) + p->value->means
                                                               : p->setting);
    }
  }
  if (settings > kMostSettingsKept) {
    const std::string more = Fmt(_("… %s more"), {std::to_string(settings - kMostSettingsKept)});
    print.typed.push_back(more);
    print.sent.push_back(more);
  }
  print.digest = digest.Hex();
  return print;
}

Memory::Memory(const FleetOptions& fleet, const std::vector<DeviceTarget>& targets, const PressSource& presses,
               Findings& found)
    : fleet_(fleet), targets_(targets), last_(targets.size()) {
  // Without a journal nothing is fingerprinted and serials_ stays empty, which SerialNumber allows
  // for.
  if (fleet.journal.empty()) return;
  print_ = FingerprintOf(presses);
  for (const DeviceTarget& t : targets) serials_.push_back(PrinterSerialNumber(t.name));
  if (!fleet.ifChanged) return;
  std::vector<JournalEntry> entries;
  std::string why, warning;
  if (!Journal(fleet.journal).Read(entries, why, &warning)) {
    found.Warn(Fmt(_("%s; every device is written"), {why}));
    return;
  }
  if (!warning.empty()) found.Warn(warning);
  for (std::size_t i = 0; i < targets.size(); ++i) {
    // Each device's resolve keys before the job.
    const JournalEntry* last = LastGood(entries, ResolveDevice(targets[i]), serials_[i]);
    // Model, byte count and digest must all equal this job's; typed and sent are not compared.
    if (last && last->model == print_.model && last->bytes == print_.bytes && last->digest == print_.digest) {
      last_[i] = last->time;
    }
  }
}

std::vector<DeviceResult> Memory::Merged(std::vector<DeviceResult> written) const {
  std::vector<DeviceResult> results;
  std::size_t next = 0;
  for (std::size_t i = 0; i < targets_.size(); ++i) {
    if (Changes(i)) {
      // written must hold the results for Writing()'s targets in the same order; at() throws when
      // it has fewer.
      results.push_back(std::move(written.at(next++)));
      results.back().changed = results.back().reached || results.back().bytes > 0;
    } else {
      // A skipped device gets an ok result marked unchanged, so the results stay index-aligned
      // with the targets.
      DeviceResult same;
      same.device = targets_[i].name;
      same.ok = true;
      same.changed = false;
      results.push_back(std::move(same));
    }
  }
  return results;
}

std::vector<DeviceTarget> Memory::Writing() const {
  std::vector<DeviceTarget> writing;
  for (std::size_t i = 0; i < targets_.size(); ++i) {
    if (Changes(i)) writing.push_back(targets_[i]);
  }
  return writing;
}

std::optional<std::string> Memory::SerialNumber(std::size_t i) const {
  return i < serials_.size() ? serials_[i] : std::nullopt;
}

void Memory::Record(const std::vector<DeviceResult>& results, Findings& found) const {
  if (fleet_.journal.empty()) return;
  std::vector<JournalEntry> entries;
  const std::string now = journal_file::Now();
  for (std::size_t i = 0; i < results.size(); ++i) {
    const DeviceResult& r = results[i];
    // Skipped devices have changed false and are never recorded again, so their last good entry
    // keeps its time.
    if (!r.changed || (!r.reached && r.bytes == 0)) continue;  // nothing reached the device
    JournalEntry e;
    // Every entry of one Record shares the one timestamp taken above.
    e.time = now;
    e.device = r.device;
    // Worked out now: a file the job made exists, a network peer was reached at one of its addresses.
    const std::vector<std::string> keys = ResolveDevice(targets_[i]);
    // The peer reached is kept when it is one of the device's keys; otherwise the first key
    // stands.
    e.resolved = !r.peer.empty() && std::find(keys.begin(), keys.end(), r.peer) != keys.end() ? r.peer : keys.front();
    e.identity = serials_[i];
    e.model = print_.model;
    e.typed = print_.typed;
    e.sent = print_.sent;
    e.bytes = r.bytes;
    e.digest = print_.digest;
    e.ok = r.ok;
    // Errors are joined with "; "; a failed result with none gets the word "failed".
    for (const std::string& error : r.errors) e.error += (e.error.empty() ? "" : "; ") + error;
    if (!r.ok && e.error.empty()) e.error = _("failed");
    entries.push_back(std::move(e));
  }
  std::string why;
  if (!Journal(fleet_.journal).Append(entries, why)) {
    found.Warn(Fmt(_("%s; this job is not in the journal"), {why}));
  }
}

}  // namespace qv::jobs
