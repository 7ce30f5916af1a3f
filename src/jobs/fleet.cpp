// Presses to one device or to many at once, and what became of each.
#include "jobs/fleet.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "base/text.hpp"
#include "device/printer_connection.hpp"
#include "device/stop.hpp"
#include "i18n/i18n.hpp"
#include "jobs/journal.hpp"
#include "jobs/open_files.hpp"
#include "jobs/press_text.hpp"

namespace qv::jobs {

namespace {

// Passes everything to another back end, which it does not own.
class UnownedBackend : public DeviceBackend {
 public:
  explicit UnownedBackend(DeviceBackend& inner) : inner_(inner) {}
  OpenResult Open(const std::string& address, const PortSettings& s) override { return inner_.Open(address, s); }
  OpenResult OpenBy(const Transport& t, const std::string& address, const PortSettings& s, PortOpen how) override {
    return inner_.OpenBy(t, address, s, how);
  }
  bool WaitsToClose(const std::string& address) const override { return inner_.WaitsToClose(address); }
  bool HeldPerPress(const std::string& address) const override { return inner_.HeldPerPress(address); }
  void BeginPress(DeviceId device, std::size_t bytes) override { inner_.BeginPress(device, bytes); }
  WriteResult Write(DeviceId d, const std::uint8_t* b, std::size_t n) override { return inner_.Write(d, b, n); }
  Delivery Close(DeviceId device) override { return inner_.Close(device); }
  Delivery CloseHeld(DeviceId device, const std::function<void(const Delivery&)>& held) override {
    return inner_.CloseHeld(device, held);
  }
  std::string Reached() const override { return inner_.Reached(); }

 private:
  DeviceBackend& inner_;
};

// How a device was opened, for -v: as its transport says, with the line where it sets one.
std::string OpenedAs(const DeviceTarget& named) {
  const PortSettings& s = named.settings;
  const Transport* t = named.transport;
  if (!t || !t->opened) return Fmt(_("opened by the %s transport"), {t ? t->name : ""});
  if (!t->setsLine) return _(t->opened);
  return Fmt(_(t->opened), {SerialLineText(Voice::Qvset, s)});
}

// The press in which the byte at offset lies, as the first that may not have arrived.
void NameUndelivered(const PressSource& presses, std::size_t offset, DeviceResult& r) {
  const std::function<const Press*()> walk = presses.Walk();
  std::size_t at = 0, index = 0;
  for (const Press* p; (p = walk()); ++index) {
    const std::size_t size = PressBytes(*p);
    if (offset < at + size) {
      r.failedPress = index;
      r.failedWhere = p->where;
      r.pressBytes = size;
      r.pressBytesSent = offset - at;
      r.undelivered = true;
      return;
    }
    at += size;
  }
}

}  // namespace

bool WritesStandardOutput(const DeviceTarget& t) {
  return t.transport && t.transport->standardOutput;
}

std::string FailureReason(const DeviceResult& r, std::size_t presses, bool messages) {
  std::string out;
  for (const std::string& e : r.errors) out += messages ? (out.empty() ? "" : _("; ")) + e : std::string();
  if (r.failedPress && r.undelivered) {
    out += (out.empty() ? "" : _("; ")) + Fmt(_("from press %s of %s (%s) on, the device may not have what was sent"),
                                           {std::to_string(*r.failedPress + 1), std::to_string(presses), r.failedWhere});
  } else if (r.failedPress) {
    out += (out.empty() ? "" : _("; ")) + PressProgressText(Voice::Qvset, *r.failedPress, presses, r.failedWhere,
                                                             r.pressBytesSent, r.pressBytes);
  }
  return out;
}

std::optional<std::vector<DeviceTarget>> TargetsFor(const FleetOptions& fleet, Findings& found) {
  std::vector<DeviceTarget> targets;
  std::vector<std::vector<std::string>> identities;
  // The target already named that these keys also reach, if one is.
  const auto sharing = [&](const std::vector<std::string>& keys) -> const DeviceTarget* {
    for (std::size_t i = 0; i < targets.size(); ++i) {
      const auto& other = identities[i];
      if (std::find_first_of(keys.begin(), keys.end(), other.begin(), other.end()) != keys.end()) return &targets[i];
    }
    return nullptr;
  };
  for (const std::string& name : fleet.devices) {
    std::string why;
    auto t = TargetFor(name, fleet.line, why);
    std::vector<std::string> keys;
    if (t) {
      if (!DeviceKeys(*t, keys, why)) t.reset();
    }
    if (t && fleet.json && WritesStandardOutput(*t)) {
      why = _("-d - and --json both want the standard output: it holds either the job or the answer");
      t.reset();
    }
    if (!t) {
      found.Add({ProblemKind::Device, Escaped(why)});
      return std::nullopt;
    }
    // Two writers on one device would interleave their commands' bytes, however the device is spelt.
    if (const DeviceTarget* other = sharing(keys)) {
      found.Add({ProblemKind::Device, Escaped(Fmt(_("'%s' is named twice (as '%s')"), {name, other->name}))});
      return std::nullopt;
    }
    targets.push_back(std::move(*t));
    identities.push_back(std::move(keys));
  }
  // Nor is the journal one of the devices: its lines would go to the printer, or the job into the journal.
  const std::vector<std::string> files = Journal(fleet.journal).Files();
  for (const std::string& file : files) {
    std::vector<std::string> keys;
    std::string why;
    if (!DeviceKeys(kFilePrefix + file, fleet.line, keys, why)) continue;  // the journal will say why
    if (const DeviceTarget* device = sharing(keys)) {
      const std::string& shown = file == files.front() ? fleet.journal : file;  // the journal as it was named
      found.Add({ProblemKind::Device,
                 Escaped(Fmt(_("'%s' is the journal's file '%s'; the journal is never one of the devices"),
                             {device->name, shown}))});
      return std::nullopt;
    }
  }
  return targets;
}

BackendFactory ThisBackendForEach(DeviceBackend& backend) {
  return [&backend] { return std::unique_ptr<DeviceBackend>(new UnownedBackend(backend)); };
}

DeviceResult SendToDevice(DeviceBackend& backend, const DeviceTarget& named, const PressSource& presses, bool trace,
                          const std::function<void()>& written, const std::function<void(const DeviceResult&)>& ended) {
  const auto start = std::chrono::steady_clock::now();
  DeviceResult result;
  result.device = named.name;
  const Press* current = nullptr;
  bool reported = false;
  PrinterConnection connection(backend, named.settings, [&](ConnectionFailure f, const std::string& detail) {
    const bool write = f == ConnectionFailure::WriteFailed;
    result.errors.push_back((write && current ? current->where + ": " : "") +
                            (detail.empty() ? ConnectionFailureText(f) : detail));
    reported = true;
  });
  auto fail = [&](std::size_t index, const Press& press) {
    result.failedPress = index;
    result.failedWhere = press.where;
    result.pressBytes = PressBytes(press);
    result.pressBytesSent = connection.lastPressSent();
  };
  const std::function<const Press*()> next = presses.Walk();
  // The result as the job ended, told once while the device is still held.
  bool told = false;
  const auto conclude = [&] {
    result.ok = result.pressesSent == presses.size() && result.errors.empty();
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  const auto tell = [&] {
    conclude();
    if (told || !ended) return;
    told = true;
    ended(result);
  };
  if (StopSignal()) {
    result.errors.push_back(_("stopped on request before anything was written"));
  } else {
    // One open for the whole job: a network printer or a serial server serves one
    // connection at a time, and two would let another writer in between presses.
    connection.BeginJob(named);
    result.reached = connection.hasOutput();
    result.peer = backend.Reached();
    if (trace && connection.hasOutput()) result.trace.push_back(named.name + ": " + OpenedAs(named));
    if (!connection.hasOutput()) {
      if (const Press* first = next()) fail(0, *first);
    } else {
      bool stopped = false;
      for (const Press* press; !result.failedPress && (press = next());) {
        if (StopSignal()) {
          result.errors.push_back(Fmt(_("stopped on request before press %s of %s"),
                                      {std::to_string(result.pressesSent + 1), std::to_string(presses.size())}));
          stopped = true;
          break;
        }
        current = press;
        reported = false;
        const bool sent = connection.SendPress(press->writes);
        result.bytes += connection.lastPressSent();
        if (trace) {
          std::string hex;
          for (const ByteString& w : press->writes) hex += (hex.empty() ? "" : " ") + ToHex(w);
          result.trace.push_back(named.name + ": " + press->where + ": " + hex);
        }
        if (!sent) {
          if (!reported) result.errors.push_back(Fmt(_("%s: not sent, the device is not open"), {press->where}));
          fail(result.pressesSent, *press);
          break;
        }
        ++result.pressesSent;
      }
      current = nullptr;
      if (!stopped && !result.failedPress && result.pressesSent < presses.size()) {
        result.errors.push_back(_("the profile changed while it was sent; sending stopped"));
      }
      if (result.failedPress) {
        tell();
        connection.CloseAll();  // failed and told already: nothing more is waited for
      } else {
        if (written && backend.WaitsToClose(named.address)) written();
        connection.EndJob([&](const Delivery& d) {
          if (d.ok) {
            result.note = d.reason;
          } else if (d.unsure) {
            NameUndelivered(presses, result.bytes - std::min(result.bytes, *d.unsure), result);
          }
          tell();
        });
      }
    }
  }
  connection.CloseAll();
  if (result.reached) tell();  // by a back end that never said the job ended
  conclude();
  if (trace) {
    result.trace.push_back(named.name + ": " +
                          Fmt(_("%s bytes in %s of %s presses, %s"),
                              {std::to_string(result.bytes), std::to_string(result.pressesSent),
                               std::to_string(presses.size()), SecondsText(result.seconds, 2)}));
  }
  return result;
}

namespace {

// Each device open has a thread of its own waiting on it: a bound however high the open-file limit is.
constexpr std::size_t kMostOpen = 512;

// Devices open at once when nothing says otherwise: as many as the open-file
// limit allows (raised towards the hard one), at most kMostOpen.
std::size_t OpenAllowed(std::size_t devices) {
  const std::size_t want = std::min(devices, kMostOpen);
  std::size_t most = want;
  return AllowJobs(want, most) ? want : most;
}

}  // namespace

std::vector<DeviceResult> SendToFleet(const std::vector<DeviceTarget>& targets, const PressSource& presses,
                                      const BackendFactory& backends, std::size_t atOnce, bool trace,
                                      FleetWatch* watch, std::size_t mostOpen, const DeviceEnded& ended) {
  std::vector<DeviceResult> results(targets.size());
  // A place is held while a device is opened and written; the delivery is then
  // waited for on the device's thread while another device takes the place.
  const std::size_t places = std::max<std::size_t>(atOnce, 1);
  std::mutex mutex;
  std::condition_variable freed;
  std::size_t next = 0, writing = 0;
  auto work = [&] {
    for (;;) {
      std::size_t i;
      {
        std::unique_lock<std::mutex> lock(mutex);
        freed.wait(lock, [&] { return writing < places || next >= targets.size(); });
        if (next >= targets.size()) return;
        i = next++;
        ++writing;
        if (next == targets.size()) freed.notify_all();  // those still waiting for a place have none to wait for
      }
      bool holding = true;
      const auto giveBack = [&] {
        if (!holding) return;
        holding = false;
        {
          const std::lock_guard<std::mutex> lock(mutex);
          --writing;
        }
        freed.notify_one();
      };
      if (watch) watch->Began();
      try {
        const std::unique_ptr<DeviceBackend> backend = backends();
        std::function<void(const DeviceResult&)> held;
        if (ended) held = [&ended, i](const DeviceResult& r) { ended(i, r); };
        results[i] = SendToDevice(*backend, targets[i], presses, trace, giveBack, held);
      } catch (const std::exception& e) {
        results[i].device = targets[i].name;
        results[i].errors.push_back(Fmt(_("internal error: %s"), {e.what()}));
      }
      giveBack();
      if (watch) watch->Ended(results[i].ok);
    }
  };
  // A thread for each device open, written or waiting: their number bounds the devices open.
  const std::size_t open =
      targets.size() <= 1 ? 1 : mostOpen ? mostOpen : std::max(places, OpenAllowed(targets.size()));
  const std::size_t workers = std::min(open, targets.size());
  if (workers <= 1) {
    work();
    return results;
  }
  std::vector<std::thread> threads;
  try {
    while (threads.size() < workers) threads.emplace_back(work);
  } catch (const std::system_error&) {
    // Fewer threads than asked for: those there are do all the devices.
    if (threads.empty()) work();
  }
  for (std::thread& t : threads) t.join();
  return results;
}

int FleetStatus(const std::vector<DeviceResult>& results) {
  const auto ok = std::count_if(results.begin(), results.end(), [](const DeviceResult& r) { return r.ok; });
  if (ok == static_cast<std::ptrdiff_t>(results.size())) return kOk;
  return ok == 0 ? kFailed : kSomeFailed;
}

}  // namespace qv::jobs
