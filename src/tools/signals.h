#pragma once
// The companion tools' signals. SIGINT, SIGTERM and SIGHUP end a tool at
// once, as they end any Unix tool, but never leave the temporary file of an
// output behind: the handler removes the one being written, then the
// signal ends the process. SIGXFSZ is ignored, so that a file-size limit
// (ulimit -f) fails the write as a full disk does (code 101) and the
// temporary file is removed on the way out.

#include <signal.h>

#include <string>

namespace orbdex::tools {

// Installs the handlers (a tool's main does, once).
void InstallSignalHandlers();

// While alive, SIGINT, SIGTERM and SIGHUP wait: a temporary file is made
// and named to the handler, or renamed into place and forgotten, in one
// step that no signal splits.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t before_;  // the mask to go back to: holds may nest
};

// The temporary file a signal removes (one at a time); empty: none.
// Call with SignalsHeld alive.
void RemoveOnSignal(const std::string& path);

}  // namespace orbdex::tools
