// libFuzzer target: see harness.h. At the end of a run it says how many
// changes the other program made, for the robustness figures.
#include <cstdio>
#include <cstdlib>

#include "harness.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::atexit([] { std::printf("external changes tried: %lld\n", orbdex::fuzz::ExternalChangesMade()); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, unsigned long size) {
  orbdex::fuzz::WholeProgram(data, size);
  return 0;
}
