// orbdex-import: CSV, TSV, JSON, vCard and LDIF files as an Orbdex DataFile.
#include <iostream>

#include "tools/common.h"
#include "tools/import.h"
#include "tools/signals.h"

int main(int argc, char** argv) {
  orbdex::tools::InstallSignalHandlers();
  orbdex::tools::StandardOutput out;
  return orbdex::ImportMain(std::vector<std::string>(argv + 1, argv + argc), std::cin, out, std::cerr);
}
