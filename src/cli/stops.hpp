// A stop asked for by the user (Ctrl-C, a termination signal) while qvset
// writes: the press being written is finished, nothing more is written, and
// every device is reported before qvset exits with 128 plus the signal's number.
#pragma once

namespace qv::cli {

// From here on, the first SIGINT, SIGTERM or SIGHUP (Ctrl-C or Ctrl-Break on Windows)
// only asks for a stop; a second one ends qvset at once.
void CatchStops();
// The signal that asked for a stop, or 0.
int StopAsked();
// As a signal would (tests); 0 forgets it.
void AskStop(int signal);

}  // namespace qv::cli
