#pragma once
// What the companion tools share: --help and --version, the file system of
// the current folder, and the DataFile named on the command line, opened
// for reading.

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/dos_names.h"
#include "platform/text_file.h"

namespace orbdex::tools {

// Answers --help (the usage on `out`) and --version; true when one of
// them was asked for (the tool then ends with status 0).
bool AnswerStandardOptions(const std::string& tool, const std::vector<std::string>& args, const char* usage,
                           std::ostream& out);

struct OpenedFile {
  std::unique_ptr<FileSystem> fs;
  std::unique_ptr<TextFile> file;
};

// Opens `input` (nullptr in `file` after reporting to `err` why not).
OpenedFile OpenInput(const std::string& tool, const std::string& input, const char* usage, std::ostream& err);

// The temporary files of saves in a folder that no running program holds
// and that are older than a few seconds: what a save cut short left.
std::vector<std::string> LeftoverTemporaryFiles(const std::string& folder);

}  // namespace orbdex::tools
