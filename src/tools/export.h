#pragma once
// orbdex-export: the records of a DataFile as TSV, CSV or JSON.

#include <ostream>
#include <string>
#include <vector>

namespace orbdex {

// Runs the command with its arguments (without the program name); returns
// the exit status. Output goes to `out` unless -o names a file.
int ExportMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace orbdex
