#pragma once
// Host files behind DOS names.
//
// Names: "X:\\dir\\name" is on drive X, whose root is a host folder; slashes and
// backslashes both separate folders; other names are relative to the current
// folder or absolute host paths. Names match case-blind when no file of the
// exact name exists. Every failure yields a result code (platform/result_codes.h).

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result_codes.h"

namespace orbdex {

struct DriveMap {
  std::array<std::string, 26> roots;  // index 0 is drive A; empty: no such drive
  bool defaultDriveC = false;         // drive C is at its default place
  // ORBDEX_DRIVE_A..Z from the environment, drive C defaulting to
  // ~/.local/share/orbdex/C (~ is $HOME, else the user's home from the
  // password database; with neither, drive C has no folder).
  static DriveMap FromEnvironment();
};

// Makes drive C's folder and its _DAT folder when drive C is at its default
// place and they are missing, as an installer would; a drive set in the
// environment is never created or changed.
void MakeDefaultDriveC(const DriveMap& drives);

class FileSystem {
 public:
  FileSystem(DriveMap drives, std::string cwd);

  // Host path for a program file name, or a result code.
  int Resolve(std::string_view name, std::string* hostPath) const;

  // The result of the last tested operation (an open for reading or a create);
  // reading it clears it.
  int TakeResult() {
    int r = result_;
    result_ = 0;
    return r;
  }
  void SetResult(int code) { result_ = code; }

  // Deletes a closed file; returns its result code.
  int Delete(std::string_view name);

  // Called by long reads and writes, a buffer at a time, so that long work
  // notices an interrupt (it throws to end the program).
  std::function<void()> poll;
  void Poll() const {
    if (poll) poll();
  }

  // Returns an errno to fail the operation with, or 0 to let it run.
  std::function<int(FileOp, const std::string& hostPath)> faultHook;
  int Fault(FileOp op, const std::string& path) const { return faultHook ? faultHook(op, path) : 0; }

  const std::string& cwd() const { return cwd_; }

  // Other places to look for the help file when its default name finds
  // nothing in the current folder (where the program is installed).
  std::vector<std::string> helpFallbacks;

 private:
  DriveMap drives_;
  std::string cwd_;
  int result_ = 0;
};

}  // namespace orbdex
