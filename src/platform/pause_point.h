#pragma once
// A pause point for the tests that drive the real programs: with
// ORBDEX_PAUSE_AT="OP:TEXT" in the environment, the file layer stops the
// process (SIGSTOP) the first time it is about to do OP on a file whose host
// path holds TEXT. The test sees it stopped (state T in /proc/PID/stat), does
// what another program would do at that very moment, and lets it go on with
// SIGCONT, so that a race is held open instead of won by timing.
// OP is one of open, create, read, write, sync, close, delete, rename,
// truncate, map (a file just mapped, before its pages are first read).
// Nothing else changes: the operation then runs as usual.

#include <functional>
#include <string>

#include "platform/result_codes.h"

namespace orbdex {

using FaultHook = std::function<int(FileOp, const std::string& hostPath)>;

// The hook ORBDEX_PAUSE_AT asks for, or an empty one when it is unset or
// names no operation.
FaultHook PausePointFromEnvironment();

}  // namespace orbdex
