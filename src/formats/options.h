#pragma once
// orbdex-import's command line:
//   orbdex-import [--format csv|tsv|json|vcard|ldif] [--encoding NAME]
//                 [--header|--no-header] [--delimiter C] [--contacts|
//                 --no-contacts] [--columns A,B,...] [-o OUT] [--force]
//                 [--strict] INPUT
// parsed as getopt_long parses: long options may be shortened to any
// unambiguous prefix, take their value after "=" or as the next argument,
// may stand after INPUT, and "--" ends the options.

#include <optional>
#include <string>
#include <vector>

#include "formats/import.h"

namespace orbdex::formats {

struct CommandLine {
  bool help = false;     // the caller prints ImportUsage() and exits 0
  bool version = false;  // the caller prints its version and exits 0
  ReadOptions read;      // the format found from the name unless given
  std::string input;     // "-" for standard input
  std::string output;    // -o, else INPUT with the extension .dat
  bool force = false;    // replace an existing output file
  bool strict = false;   // exit 1 and write nothing on any loss
};

struct ParsedCommandLine {
  std::optional<CommandLine> options;  // unset: see error and status
  std::string error;                   // for standard error, ending in LF
  int status = 0;                      // 2 when options is unset
};

// `args` without the program name.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args);

// The --help text.
const char* ImportUsage();

// The format a file name's extension stands for (any case): .csv; .tsv,
// .tab, .txt; .json; .vcf, .vcard; .ldif, .ldi.
std::optional<Format> FormatOfName(const std::string& path);

// The file name with its extension replaced by .dat (or .dat added).
std::string DefaultOutputName(const std::string& input);

}  // namespace orbdex::formats
