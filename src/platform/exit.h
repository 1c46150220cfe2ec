#pragma once
// Ways out of the program other than Quit. Thrown from anywhere below the
// program entry and caught there, where the exit handler runs once.

namespace orbdex {

namespace exitcode {
constexpr int kNormal = 0;
constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kAccessDenied = 5;
constexpr int kInvalidDrive = 15;
constexpr int kReadFault = 100;
constexpr int kDiskFull = 101;
constexpr int kFileNotOpen = 103;
constexpr int kNotOpenForInput = 104;
constexpr int kNotOpenForOutput = 105;
constexpr int kUserBreak = 255;
}  // namespace exitcode

// Not derived from std::exception on purpose: nothing but the program entry
// may catch it by accident.
struct ProgramExit {
  int code;
  // The keyboard is gone (hang-up, end of input): the exit handler must not
  // wait for a key it can never get.
  bool inputGone = false;
};

}  // namespace orbdex
