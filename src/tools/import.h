#pragma once
// orbdex-import: CSV, TSV, JSON and vCard files as a new DataFile, or added
// to an existing one.

#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "tools/common.h"

namespace orbdex {

// Runs the command with its arguments (without the program name), reading
// standard input from `in` when INPUT is "-"; returns the exit status.
int ImportMain(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err);
int ImportMainWith(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                   std::ostream& err, const tools::ToolHooks& hooks);

}  // namespace orbdex
