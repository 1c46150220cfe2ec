#pragma once
// The command line: `orbdex [--help] [--version] [--] [FILE]`. Options are
// read first, then the terminal is looked at (by the program entry), then
// FILE, all before the screen starts.

#include <ostream>
#include <string>

#include "platform/dos_names.h"

namespace orbdex {

struct CommandLine {
  bool done = false;  // --help or --version was answered: end with `status`
  int status = 0;     // 2 for a bad command line (the usage went to standard error)
  std::string file;   // FILE, empty when none was given
};

CommandLine ReadCommandLine(int argc, char** argv, std::ostream& out, std::ostream& err);

// Makes FILE ready to be opened as the DataFile before the screen starts:
// an existing one is tried, a missing one made as a new DataFile. 0, or 2
// after "orbdex: FILE: Error 5:No File access" (or the like) on `err`, with
// nothing written. A name longer than 255 bytes or holding a control byte
// is refused before anything is looked at.
int PrepareDataFile(FileSystem& fs, const std::string& file, std::ostream& err);

}  // namespace orbdex
