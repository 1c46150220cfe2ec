// orbdex-import: CSV, TSV, JSON, vCard and LDIF files as an Orbdex DataFile.
#include <iostream>

#include "tools/command_line.h"
#include "tools/import.h"

int main(int argc, char** argv) {
  return orbdex::tools::ToolMain(
      argc, argv, [](const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
        return orbdex::ImportMain(args, std::cin, out, err);
      });
}
