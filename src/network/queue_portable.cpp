// The print queue transport: one raw job a run through the system's print
// queues, "ok" only once the queue has the job whole and it has not failed; a
// job given up is cancelled, so that what was reported failed never prints
// later. Each system has queues of its own, and addresses of its own: a print
// server's over IPP on posix (cups:, cups_posix.cpp), the spooler's printers on
// Win32 (printer:, printer_win32.cpp). Described once here, for both.
#include "device/transport.hpp"
#include "i18n/i18n.hpp"
#include "network/queue.hpp"

namespace qv {

namespace {

// The kind and states qvset devices shows of a queue, for the catalogue.
[[maybe_unused]] const char* const kWords[] = {N_("queue"), N_("printing"), N_("stopped")};

}  // namespace

extern const Transport kQueueTransport = [] {
  Transport t;
#ifdef _WIN32
  t.name = "printer";
  t.scheme = "printer:";
  t.form = "printer:NAME";
  t.help = N_("a printer of the spooler, as the printer list names it: one RAW document, ok once the spooler has "
              "it whole and the job has not failed");
  t.completion = "printer:";
  t.opened = N_("sent to the spooler as a RAW document");
#else
  t.name = "cups";
  t.scheme = "cups:";
  t.form = "cups:QUEUE, cups://SERVER/QUEUE";
  t.help = N_("a print queue of the default print server (CUPS_SERVER) or of SERVER, port 631 unless given: one "
              "raw job, ok once the server says it completed");
  t.completion = "cups:";
  t.resolve = ResolveQueue;
  t.opened = N_("sent to the print queue as a raw job");
#endif
  t.open = OpenQueue;
  t.identify = IdentifyQueue;
  t.list = ListQueues;
  t.noLine = true;
  t.heldPerPress = true;
  return t;
}();

}  // namespace qv
