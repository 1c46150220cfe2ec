#pragma once
// orbdex-import's command line: its table of options and what a parse of
// it gives.

#include <optional>
#include <string>
#include <vector>

#include "formats/import.h"
#include "tools/command_line.h"

namespace orbdex::tools {

struct ImportCommandLine {
  formats::ReadOptions read;  // the format found from the name unless given
  std::string input;          // "-" for standard input
  std::string output;         // -o, else INPUT with the extension .dat
  bool force = false;         // replace an existing output file
  bool strict = false;        // exit 1 and write nothing on any loss
  bool append = false;        // add the records to the DataFile -o names
  bool byPosition = false;    // --append: value k into field k, whatever the labels

  // The options as given, checked together once all are read.
  std::optional<std::string> format, encoding, delimiter, outputGiven, columns;
  std::optional<bool> header, contacts;
};

extern const Grammar kImportGrammar;
const std::vector<Option<ImportCommandLine>>& ImportOptions();

// `options` unset when `parsed` says why not: help, version, or a bad
// command line.
using ParsedImport = Command<ImportCommandLine>;

// `args` without the program name. A bad command line leaves `options`
// unset with the message in parsed.error.
ParsedImport ParseImportCommandLine(const std::vector<std::string>& args);

// The --help text.
std::string ImportUsage();

}  // namespace orbdex::tools
