#pragma once
// orbdex-export: the records of a DataFile as TSV, CSV, JSON, vCard, LDIF or
// a mail program's address query.

#include <ostream>
#include <string>
#include <vector>

#include "tools/common.h"

namespace orbdex {

// Runs the command with its arguments (without the program name); returns
// the exit status. Output goes to `out` unless -o names a file.
int ExportMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int ExportMainWith(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                   const tools::ToolHooks& hooks);

}  // namespace orbdex
