// libFuzzer target: see harness.h.
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, unsigned long size) {
  orbdex::fuzz::PlainLines(data, size);
  return 0;
}
