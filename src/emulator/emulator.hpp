// qvset's virtual printer: a pty or a TCP port whose bytes are decoded as they
// arrive, one line a command, and the settings the printer holds at the end.
#pragma once

#include <functional>
#include <ostream>
#include <string>

#include "models/model.hpp"

namespace qv::emulator {

struct EmulateOptions {
  std::string link;       // a symbolic link to make to the pty, or empty
  std::string listen;     // [HOST:]PORT: a network printer instead of a pty
  int onceIdleMs = 0;     // stop after this much silence once bytes came; 0 never
  int settleMs = 100;     // a pause this long ends a command that a longer one starts like
  int idleCloseMs = 60000;  // --listen: a connection that brings nothing this long is closed
};

// Where a virtual printer writes: what it prints (a line a command, the settings
// it holds at the end) on out, a line at a time for whoever reads them; what it
// says of itself (where it is, why it cannot go on) on err, a line each after
// the name of the program that runs it.
struct Output {
  std::ostream& out;
  std::ostream& err;
  const char* program = "qvset";
  std::ostream& Say() const { return err << program << ": "; }
};

// How a run ended: stopped (a signal, the idle time) with the settings printed;
// failed to start or to go on; or a listen address that names none.
enum class Outcome { Stopped, Failed, BadAddress };

// A virtual printer of the model until a signal or the idle time (see RunEmulate).
Outcome Emulate(const Model& model, const EmulateOptions& options, const Output& to);
// A virtual network printer on options.listen, the same way; listening is told
// the address once the port is open (where a test learns the port it got).
Outcome EmulateListen(const Model& model, const EmulateOptions& options, const Output& to,
                      const std::function<void(const std::string& address)>& listening = {});

}  // namespace qv::emulator
