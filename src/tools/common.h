#pragma once
// What the companion tools share: the file system of the current folder,
// and the DataFile named on the command line, opened for reading.

#include <unistd.h>

#include <memory>
#include <ostream>
#include <string>

#include "platform/files.h"

namespace orbdex::tools {

struct OpenedFile {
  std::unique_ptr<FileSystem> fs;
  std::unique_ptr<TextFile> file;
};

// Opens `input` (nullptr in `file` after reporting to `err` why not).
inline OpenedFile OpenInput(const std::string& tool, const std::string& input, const char* usage,
                            std::ostream& err) {
  OpenedFile o;
  if (input.empty()) {
    err << tool << ": which DataFile?\n" << usage;
    return o;
  }
  char cwd[4096];
  o.fs = std::make_unique<FileSystem>(DriveMap::FromEnvironment(), ::getcwd(cwd, sizeof cwd) ? cwd : ".");
  o.file = std::make_unique<TextFile>(*o.fs);
  if (!o.file->OpenRead(input)) {
    err << tool << ": cannot read " << input << " (error " << o.fs->TakeResult() << ")\n";
    o.file.reset();
  }
  return o;
}

}  // namespace orbdex::tools
