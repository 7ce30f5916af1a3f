// qvset's virtual printer: a pty or a TCP port whose bytes are decoded as they
// arrive, one line a command, and the settings the printer holds at the end.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>

#include "models/model.hpp"

namespace qv::cli {

struct EmulateOptions {
  std::string link;       // a symbolic link to make to the pty, or empty
  std::string listen;     // [HOST:]PORT: a network printer instead of a pty
  int onceIdleMs = 0;     // stop after this much silence once bytes came; 0 never
  int settleMs = 100;     // a pause this long ends a command that a longer one starts like
  int idleCloseMs = 60000;  // --listen: a connection that brings nothing this long is closed
};

// A virtual printer of the model until a signal or the idle time (see RunEmulate).
int Emulate(const Model& model, const EmulateOptions& options, std::ostream& out, std::ostream& err);
// A virtual network printer on options.listen, the same way; listening is told
// the address once the port is open (where a test learns the port it got).
int EmulateListen(const Model& model, const EmulateOptions& options, std::ostream& out, std::ostream& err,
                  const std::function<void(const std::string& address)>& listening = {});

}  // namespace qv::cli
