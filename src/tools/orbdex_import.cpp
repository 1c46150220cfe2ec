// orbdex-import: CSV, TSV, JSON and vCard files as an Orbdex DataFile.
#include <iostream>

#include "tools/import.h"

int main(int argc, char** argv) {
  return orbdex::ImportMain(std::vector<std::string>(argv + 1, argv + argc), std::cin, std::cout, std::cerr);
}
