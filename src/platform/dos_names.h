#pragma once
// Host files behind DOS names.
//
// Names: "X:\\dir\\name" is on drive X, whose root is a host folder; slashes and
// backslashes both separate folders; other names are relative to the current
// folder or absolute host paths. Names match case-blind when no file of the
// exact name exists. Every failure yields a result code (platform/result_codes.h).
//
// Letters beyond ASCII: a name the program was given by the user at a prompt
// is code page 437 letters; under a UTF-8 locale (utf8Names) each part of it
// that is no UTF-8 names the host file by its letters' UTF-8, or by its own
// bytes where only such a file exists. A part that is UTF-8 already (a name
// from the command line or the EnvironmentFile) is the host's name as it is.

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
  // $XDG_DATA_HOME/orbdex/C when XDG_DATA_HOME is an absolute path and that
  // folder exists or ~/.local/share/orbdex/C does not, else to
  // ~/.local/share/orbdex/C (~ is $HOME, else the user's home from the
  // password database; with neither, and no XDG place, drive C has no folder).
  static DriveMap FromEnvironment();
};

// Makes drive C's folder and its _DAT folder when drive C is at its default
// place and they are missing, as an installer would; a drive set in the
// environment is never created or changed.
void MakeDefaultDriveC(const DriveMap& drives);

class FileSystem {
 public:
  FileSystem(DriveMap drives, std::string cwd);

  // Host path for a program file name, or a result code; `hostName`, when
  // asked for, is the name itself in the host's bytes (its drive and
  // separators as given), as the EnvironmentFile remembers it.
  int Resolve(std::string_view name, std::string* hostPath, std::string* hostName = nullptr) const;
  // The name in the host's bytes; the name as it is when it cannot be resolved.
  std::string HostName(std::string_view name) const;
  // The name as code page 437 letters, for the screen: a host name in UTF-8
  // by its letters ("?" for one with none), any other name as its bytes.
  std::string ShownName(std::string_view name) const;

  // Whether names typed as code page 437 letters are UTF-8 on the host.
  void SetUtf8Names(bool on) { utf8Names_ = on; }
  bool Utf8Names() const { return utf8Names_; }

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
  bool utf8Names_ = false;
};

}  // namespace orbdex
