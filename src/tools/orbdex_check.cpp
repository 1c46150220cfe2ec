// orbdex-check: what Orbdex would silently accept or change in a DataFile.
#include <iostream>

#include "tools/check.h"
#include "tools/common.h"
#include "tools/signals.h"

int main(int argc, char** argv) {
  orbdex::tools::InstallSignalHandlers();
  orbdex::tools::StandardOutput out;
  return orbdex::CheckMain(std::vector<std::string>(argv + 1, argv + argc), out, std::cerr);
}
