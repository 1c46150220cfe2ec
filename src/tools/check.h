#pragma once
// orbdex-check: what the reading rules would silently accept or change in a
// DataFile, line by line.

#include <ostream>
#include <string>
#include <vector>

#include "tools/common.h"

namespace orbdex {

// Exit status 0 when clean, 1 with findings, 2 when the file cannot be read.
int CheckMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int CheckMainWith(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                  const tools::ToolHooks& hooks);

}  // namespace orbdex
