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
};

}  // namespace orbdex
