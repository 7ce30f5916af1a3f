// The journal around a fleet's job: read before it, each device's job added as it ends.
#include "jobs/job_journal.hpp"

#include <algorithm>

#include "base/digest.hpp"
#include "base/text.hpp"
#include "device/serial_number.hpp"
#include "device/transport.hpp"
#include "i18n/i18n.hpp"

namespace qv::jobs {

JobFingerprint FingerprintOf(const PressSource& presses) {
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
    if (++settings <= kMostSettingsKept) {
      print.typed.push_back(CappedSetting(p->setting));
      const auto eq = p->setting.find('=');
      print.sent.push_back(CappedSetting(p->value && eq != std::string::npos
                                             ? p->setting.substr(0, eq + 1) + p->value->means
                                             : p->setting));
      print.models.push_back(p->model ? p->model->key : "");
    }
  }
  if (settings > kMostSettingsKept) {
    const std::string more = Fmt(_("… %s more"), {std::to_string(settings - kMostSettingsKept)});
    print.typed.push_back(more);
    print.sent.push_back(more);
    print.models.push_back("");
  }
  print.digest = digest.Hex();
  return print;
}

JobJournal::JobJournal(const FleetOptions& fleet, const std::vector<DeviceTarget>& targets, const PressSource& presses,
               Findings& found)
    : fleet_(fleet), targets_(targets), last_(targets.size()) {
  Recall(presses, found);
  for (std::size_t i = 0; i < targets.size(); ++i) {
    if (Changes(i)) writing_.push_back(i);
  }
}

void JobJournal::Recall(const PressSource& presses, Findings& found) {
  if (fleet_.journal.empty()) return;
  fingerprint_ = FingerprintOf(presses);
  for (const DeviceTarget& t : targets_) serials_.push_back(PrinterSerialNumber(t.name));
  if (!fleet_.ifChanged) return;  // the journal is opened as the first job ends
  journal_ = std::make_unique<Journal>(fleet_.journal);
  std::string why, warning;
  if (!journal_->Open(fleet_.check ? Journal::Use::Read : Journal::Use::Write, why, &warning)) {
    journal_.reset();
    openFailed_ = why;
    found.Warn(Fmt(_("%s; every device is written"), {why}));
    return;
  }
  if (!warning.empty()) found.Warn(warning);
  for (std::size_t i = 0; i < targets_.size(); ++i) {
    // Each device as it resolves before the job: one without a key (a pipe, a FIFO) is always written.
    const std::vector<std::string> keys = ResolveDevice(targets_[i]);
    std::optional<JournalEntry> last;
    if (!keys.empty() && !journal_->Last(keys, serials_[i], last, why)) {
      found.Warn(Fmt(_("%s; every device is written"), {why}));
      std::fill(last_.begin(), last_.end(), std::nullopt);
      return;
    }
    if (last && SameJobDelivered(*last, fingerprint_)) last_[i] = last->time;
  }
}

JobJournal::~JobJournal() = default;

std::vector<DeviceResult> JobJournal::Merged(std::vector<DeviceResult> written) const {
  std::vector<DeviceResult> results;
  std::size_t next = 0;
  for (std::size_t i = 0; i < targets_.size(); ++i) {
    if (Changes(i)) {
      results.push_back(std::move(written.at(next++)));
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

std::vector<DeviceTarget> JobJournal::Writing() const {
  std::vector<DeviceTarget> writing;
  for (const std::size_t i : writing_) writing.push_back(targets_[i]);
  return writing;
}

std::optional<std::string> JobJournal::SerialNumber(std::size_t i) const {
  return i < serials_.size() ? serials_[i] : std::nullopt;
}

void JobJournal::Record(std::size_t at, const DeviceResult& r) {
  if (fleet_.journal.empty() || fleet_.check || at >= writing_.size()) return;
  if (!r.reached && r.bytes == 0) return;  // nothing reached the device
  const std::size_t i = writing_[at];
  JournalEntry e;
  e.device = r.device;
  // Worked out now, while the device is held: a file the job made exists, a
  // network peer was reached at one of its addresses.
  const std::vector<std::string> keys = ResolveDevice(targets_[i]);
  if (!r.peer.empty() && std::find(keys.begin(), keys.end(), r.peer) != keys.end()) {
    e.resolved = r.peer;
  } else if (!keys.empty()) {
    e.resolved = keys.front();
  }
  e.identity = serials_[i];
  e.job = fingerprint_;
  e.job.bytes = r.bytes;
  e.ok = r.ok;
  // A peer that took every byte but never closed its side has not said it has them.
  e.delivered = r.ok && r.note.empty();
  if (!r.ok) {
    std::string error;
    for (const std::string& text : r.errors) error += (error.empty() ? "" : _("; ")) + text;
    e.error = error.empty() ? _("failed") : error;
  }
  std::string why;
  {
    // Opened by the first job that ends (nothing is made for a job that reached no device).
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!journal_ && openFailed_.empty()) {
      journal_ = std::make_unique<Journal>(fleet_.journal);
      if (!journal_->Open(Journal::Use::Write, openFailed_, &openWarning_)) journal_.reset();
    }
    why = openFailed_;
  }
  if (journal_ && journal_->Takes() && journal_->Add(std::move(e), why)) return;
  if (journal_ && !journal_->Takes() && why.empty()) return;  // read only: said after the job
  const std::lock_guard<std::mutex> lock(mutex_);
  if (unrecordedCount_++ == 0) unrecorded_ = why;
}

void JobJournal::Tell(Findings& found) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (!openWarning_.empty() && !fleet_.ifChanged) found.Warn(openWarning_);  // with --if-changed, said before
  if (unrecordedCount_ == 0 || (fleet_.ifChanged && !openFailed_.empty())) return;  // said before the job
  if (unrecordedCount_ == 1) {
    found.Warn(Fmt(_("%s; this job is not in the journal"), {unrecorded_}));
  } else {
    found.Warn(Fmt(_("%s; the jobs of %s devices are not in the journal"),
                   {unrecorded_, std::to_string(unrecordedCount_)}));
  }
}

}  // namespace qv::jobs
