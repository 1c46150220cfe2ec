// orbdex-export: the records of an Orbdex DataFile as TSV, CSV, JSON, vCard,
// LDIF or mutt's query format.
#include <iostream>

#include "tools/common.h"
#include "tools/export.h"
#include "tools/signals.h"

int main(int argc, char** argv) {
  orbdex::tools::InstallSignalHandlers();
  orbdex::tools::StandardOutput out;
  return orbdex::ExportMain(std::vector<std::string>(argv + 1, argv + argc), out, std::cerr);
}
