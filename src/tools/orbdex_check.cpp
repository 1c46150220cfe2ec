// orbdex-check: what Orbdex would silently accept or change in a DataFile.
#include <iostream>

#include "tools/check.h"
#include "tools/signals.h"

int main(int argc, char** argv) {
  orbdex::tools::InstallSignalHandlers();
  return orbdex::CheckMain(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
