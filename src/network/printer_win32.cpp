// The print queue transport's calls on Win32 (queue_portable.cpp describes it):
// printer:NAME, one RAW document per run through the spooler. "ok" once the
// spooler took the whole document and, for as long as the job can be followed
// within the bound, it did not fail; a job given up is deleted, so that what
// was reported failed never prints later.
#include <windows.h>
#include <winspool.h>

#include <algorithm>
#include <cwctype>
#include <thread>

#include "device/handle_win32.hpp"
#include "i18n/i18n.hpp"
#include "network/queue.hpp"

namespace qv {

namespace {

// The spooler takes a document in pieces; the bound is looked at between them.
constexpr DWORD kPiece = 16 * 1024;

HANDLE OpenNamed(const std::string& name) {
  std::wstring wide = Widen(name);
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ACCESS_USE};
  HANDLE h = nullptr;
  return OpenPrinterW(&wide[0], &h, &defaults) ? h : nullptr;
}

// The printer's status word, or nothing when the spooler does not say.
std::optional<DWORD> PrinterStatus(HANDLE h) {
  DWORD size = 0;
  GetPrinterW(h, 2, nullptr, 0, &size);
  if (size == 0) return std::nullopt;
  std::vector<BYTE> buffer(size);
  if (!GetPrinterW(h, 2, buffer.data(), size, &size)) return std::nullopt;
  return reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data())->Status;
}

class PrinterChannel : public Channel {
 public:
  PrinterChannel(std::string name, HANDLE h) : name_(std::move(name)), h_(h) {}
  ~PrinterChannel() override {
    if (inDoc_) AbortPrinter(h_);
    ClosePrinter(h_);
  }
  PrinterChannel(const PrinterChannel&) = delete;
  PrinterChannel& operator=(const PrinterChannel&) = delete;
  DeviceId Id() const override { return reinterpret_cast<DeviceId>(h_); }

  bool Start(std::string& why) {
    // A paused printer would only hold the job.
    if (const std::optional<DWORD> status = PrinterStatus(h_); status && (*status & PRINTER_STATUS_PAUSED)) {
      why = Fmt(_("the printer '%s' is paused"), {name_});
      return false;
    }
    wchar_t document[] = L"qvset", raw[] = L"RAW";
    DOC_INFO_1W info{document, nullptr, raw};
    job_ = StartDocPrinterW(h_, 1, reinterpret_cast<BYTE*>(&info));
    if (job_ == 0) {
      why = Fmt(_("the spooler refused the job: %s"), {SystemText(GetLastError())});
      return false;
    }
    inDoc_ = true;
    return true;
  }

  WriteResult Write(const std::uint8_t* bytes, std::size_t size, Clock::time_point deadline) override {
    if (broken_) return {false, 0, _("the job is given up")};
    std::size_t written = 0;
    while (written < size) {
      if (Clock::now() >= deadline) {
        broken_ = true;
        return {false, written, kTimedOut};
      }
      const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(size - written, kPiece));
      DWORD took = 0;
      if (!WritePrinter(h_, const_cast<std::uint8_t*>(bytes + written), piece, &took) || took == 0) {
        broken_ = true;
        return {false, written, Fmt(_("the spooler stopped taking the job: %s"), {SystemText(GetLastError())})};
      }
      written += took;
      written_ += took;
    }
    return {true, written, {}};
  }

  Delivery Finish(Clock::time_point deadline) override {
    if (broken_) {
      inDoc_ = false;
      const char* reason = _("the job was not sent whole");
      if (!AbortPrinter(h_)) {
        return {false, Fmt(_("%s; cancelling the job failed: %s"), {reason, SystemText(GetLastError())}), written_};
      }
      return {false, Fmt(_("%s; the job is cancelled"), {reason}), written_};
    }
    inDoc_ = false;
    if (!EndDocPrinter(h_)) {
      return {false, Fmt(_("the spooler did not take the job: %s"), {SystemText(GetLastError())}), written_};
    }
    // The job is followed while the spooler keeps it; one that has left it has been handed on whole.
    for (auto pause = std::chrono::milliseconds(50);; pause = std::min(pause * 2, std::chrono::milliseconds(400))) {
      const std::optional<DWORD> status = JobStatus();
      if (!status || (*status & (JOB_STATUS_PRINTED | JOB_STATUS_COMPLETE))) return {};
      const char* failed = (*status & (JOB_STATUS_DELETING | JOB_STATUS_DELETED)) ? N_("the job was deleted")
                           : (*status & JOB_STATUS_PAPEROUT)                     ? N_("the printer is out of paper")
                           : (*status & JOB_STATUS_OFFLINE)                      ? N_("the printer is offline")
                           : (*status & (JOB_STATUS_ERROR | JOB_STATUS_BLOCKED_DEVQ | JOB_STATUS_USER_INTERVENTION))
                               ? N_("the job failed in the spooler")
                               : nullptr;
      if (failed) {
        const bool gone = *status & (JOB_STATUS_DELETING | JOB_STATUS_DELETED);
        if (gone || SetJobW(h_, job_, 0, nullptr, JOB_CONTROL_DELETE)) {
          return {false, gone ? std::string(_(failed)) : Fmt(_("%s; the job is cancelled"), {_(failed)}), std::nullopt};
        }
        return {false, Fmt(_("%s; cancelling the job failed: %s"), {_(failed), SystemText(GetLastError())}),
                std::nullopt};
      }
      if (Clock::now() + pause >= deadline) {
        return {true, _("the spooler has the whole job; it had not printed it yet when qvset stopped following it"),
                std::nullopt};
      }
      std::this_thread::sleep_for(pause);
    }
  }

 private:
  // The job's status word while the spooler still keeps the job.
  std::optional<DWORD> JobStatus() const {
    DWORD size = 0;
    GetJobW(h_, job_, 1, nullptr, 0, &size);
    if (size == 0) return std::nullopt;
    std::vector<BYTE> buffer(size);
    if (!GetJobW(h_, job_, 1, buffer.data(), size, &size)) return std::nullopt;
    return reinterpret_cast<const JOB_INFO_1W*>(buffer.data())->Status;
  }

  std::string name_;
  HANDLE h_;
  DWORD job_ = 0;
  std::size_t written_ = 0;
  bool inDoc_ = false;
  bool broken_ = false;
};

const char* StateOf(DWORD status) {
  if (status & PRINTER_STATUS_PAUSED) return "stopped";
  if (status & PRINTER_STATUS_PAPER_OUT) return "paper out";
  if (status & PRINTER_STATUS_OFFLINE) return "offline";
  if (status & PRINTER_STATUS_ERROR) return "error";
  if (status & (PRINTER_STATUS_PRINTING | PRINTER_STATUS_PROCESSING)) return "printing";
  return "ready";
}

}  // namespace

// A printer is one whatever the case of its name, as the spooler takes it.
bool IdentifyQueue(const DeviceRequest& r, std::vector<std::string>& keys, std::string&) {
  std::wstring name = Widen(r.name);
  for (wchar_t& c : name) c = static_cast<wchar_t>(std::towlower(c));
  keys.push_back("printer " + Utf8(name.c_str()));
  return true;
}

std::unique_ptr<Channel> OpenQueue(const DeviceRequest& r, std::string& why) {
  HANDLE h = OpenNamed(r.name);
  if (!h) {
    const DWORD error = GetLastError();
    why = error == ERROR_INVALID_PRINTER_NAME ? Fmt(_("no printer '%s'"), {r.name})
                                               : Fmt(_("cannot open the printer '%s': %s"), {r.name, SystemText(error)});
    return nullptr;
  }
  auto channel = std::make_unique<PrinterChannel>(r.name, h);
  if (!channel->Start(why)) return nullptr;
  return channel;
}

// The printers this user has, local and connected.
void ListQueues(const DeviceRoots&, std::vector<DeviceInfo>& found) {
  const DWORD flags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
  DWORD size = 0, count = 0;
  EnumPrintersW(flags, nullptr, 2, nullptr, 0, &size, &count);
  if (size == 0) return;
  std::vector<BYTE> buffer(size);
  if (!EnumPrintersW(flags, nullptr, 2, buffer.data(), size, &size, &count)) return;
  const auto* printers = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
  for (DWORD i = 0; i < count; ++i) {
    const std::string name = Utf8(printers[i].pPrinterName);
    HANDLE h = OpenNamed(name);
    if (h) ClosePrinter(h);
    found.push_back({"printer:" + name, "queue", Utf8(printers[i].pDriverName), h != nullptr, StateOf(printers[i].Status)});
  }
}

}  // namespace qv
