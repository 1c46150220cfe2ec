#pragma once
// Ways out of the program other than Quit. Thrown from anywhere below the
// program entry and caught there, where the exit handler runs once.

#include "platform/result_codes.h"

namespace orbdex {

// Not derived from std::exception on purpose: nothing but the program entry
// may catch it by accident.
struct ProgramExit {
  int code;
  // The keyboard is gone (hang-up, end of input): the exit handler must not
  // wait for a key it can never get.
  bool inputGone = false;
  // Not a fault: the session ends as Quit ends it (a closed terminal,
  // SIGTERM), only with an exit status of its own.
  bool asQuit = false;
  // A write the system refused although the checks before it passed (a
  // sticky folder's rename rule, an append-only file, a bind mount): it
  // changed nothing, so a caller that knows how may report it and go on.
  // Uncaught, it is a fatal end like any other.
  bool refused = false;
  // What the fatal report adds to its code, or null.
  const char* note = nullptr;
};

// The end of the program for an operation on a file that failed with
// `err`: its result code, or a general failure where the errno has none.
[[noreturn]] inline void FailFileOp(int err, FileOp op) {
  const int code = ResultCodeFromErrno(err, op);
  throw ProgramExit{code ? code : exitcode::kGeneralFailure};
}

// The exit status of a session that ended by a hang-up, and by SIGTERM.
inline constexpr int kHangUpStatus = 129;
inline constexpr int kTerminateStatus = 143;

}  // namespace orbdex
