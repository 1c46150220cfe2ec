// The seed corpora of the fuzz targets, replayed as plain tests: every
// input runs through its harness without a broken invariant.

#include <gtest/gtest.h>

#include "harness.h"
#include "support/seeds.h"

namespace orbdex::fuzz {
namespace {

void Replay(const std::string& target, void (*harness)(const std::uint8_t*, std::size_t)) {
  test::ReplaySeeds(std::filesystem::path(ORBDEX_SOURCE_DIR) / "fuzz" / "corpus" / target, harness);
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
TEST(FuzzCorpus, PlainLines) {
  Replay("plain_lines", PlainLines);
}
TEST(FuzzCorpus, WholeProgram) {
  Replay("program", WholeProgram);
}

}  // namespace
}  // namespace orbdex::fuzz
