#pragma once
// The application context handed to the screen and every mode: the state,
// the console, the file system, the open DataFile, the HelpFile, the table
// of modes, and the EnvironmentFile's line end.

#include "platform/console.h"
#include "platform/dos_names.h"
#include "platform/text_file.h"
#include "screen/mode_table.h"
#include "state/app_state.h"
#include "state/product.h"
#include "store/datafile.h"

namespace orbdex {

struct App {
  App(Console& console, FileSystem& files, const ModeTable& modes)
      : console(console), files(files), modes(modes), data(files), helpFile(files) {}

  AppState state;
  Console& console;
  FileSystem& files;
  const ModeTable& modes;
  DataFile data;      // the open DataFile, ours alone while it is open
  TextFile helpFile;  // the HelpFile, open while Help is shown
  // How the EnvironmentFile's lines ended when it was read: it is written
  // back so at the end.
  LineEnd environmentLineEnd = LineEnd::Cr;
};

}  // namespace orbdex
