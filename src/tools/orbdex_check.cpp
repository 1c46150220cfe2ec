// orbdex-check: what Orbdex would silently accept or change in a DataFile.
#include "tools/check.h"
#include "tools/command_line.h"

int main(int argc, char** argv) {
  return orbdex::tools::ToolMain(argc, argv, orbdex::CheckMain);
}
