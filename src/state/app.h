#pragma once
// The application context handed to every operation: the state record, the
// console, the file system and the three text-file slots.

#include "platform/console.h"
#include "platform/files.h"
#include "state/app_state.h"

namespace orbdex {

inline constexpr const char* kProductTitle = "Orbdex V1.0";
// The maker's notice: one line that begins with a blank.
inline constexpr const char* kMakersNotice = " (c) 2026 The Orbdex developers";
inline constexpr const char* kEnvironmentFileName = "C:\\_DAT\\ORBDEX.ENV";

struct App {
  App(Console& console, FileSystem& files)
      : console(console), files(files), dataText(files), tempText(files), auxText(files), lock(files) {}

  AppState state;
  Console& console;
  FileSystem& files;
  TextFile dataText;  // slot 1: the open DataFile
  TextFile tempText;  // slot 2: temporary output
  TextFile auxText;   // slot 3: the EnvironmentFile, import sources, the HelpFile
  DataFileLock lock;  // the open DataFile is ours alone

  TextFile& Slot(int n) { return n == 1 ? dataText : n == 2 ? tempText : auxText; }
};

}  // namespace orbdex
