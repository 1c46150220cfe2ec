// The seed corpora of the fuzz targets, replayed as plain tests: every
// input runs through its harness without a broken invariant.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "harness.h"

namespace orbdex::fuzz {
namespace {

void Replay(const std::string& target, void (*harness)(const std::uint8_t*, std::size_t)) {
  std::filesystem::path dir = std::filesystem::path(ORBDEX_SOURCE_DIR) / "fuzz" / "corpus" / target;
  int inputs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    std::string bytes = s.str();
    SCOPED_TRACE(entry.path().string());
    harness(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    ++inputs;
  }
  EXPECT_GT(inputs, 0) << "no seeds for " << target;
}

TEST(FuzzCorpus, DataFileReader) {
  Replay("datafile", DataFileReader);
}
TEST(FuzzCorpus, LayoutNumber) {
  Replay("layout_number", LayoutNumber);
}
TEST(FuzzCorpus, PhoneBookImport) {
  Replay("phonebook", PhoneBookImport);
}
TEST(FuzzCorpus, TabImport) {
  Replay("tabfile", TabImport);
}
TEST(FuzzCorpus, HelpFileReader) {
  Replay("helpfile", HelpFileReader);
}
TEST(FuzzCorpus, WholeProgram) {
  Replay("program", WholeProgram);
}

}  // namespace
}  // namespace orbdex::fuzz
