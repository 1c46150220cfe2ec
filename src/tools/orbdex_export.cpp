// orbdex-export: the records of an Orbdex DataFile as TSV, CSV, JSON, vCard,
// LDIF or mutt's query format.
#include "tools/command_line.h"
#include "tools/export.h"

int main(int argc, char** argv) {
  return orbdex::tools::ToolMain(argc, argv, orbdex::ExportMain);
}
