#pragma once
// orbdex-import: CSV, TSV, JSON and vCard files as a new DataFile.

#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace orbdex {

// Runs the command with its arguments (without the program name), reading
// standard input from `in` when INPUT is "-"; returns the exit status.
int ImportMain(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace orbdex
