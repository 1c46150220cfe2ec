// The seed corpora of the formats fuzz targets, replayed as plain tests.

#include <gtest/gtest.h>

#include "harness.h"
#include "support/seeds.h"

namespace orbdex::formats::fuzz {
namespace {

void Replay(const std::string& target, void (*harness)(const std::uint8_t*, std::size_t)) {
  test::ReplaySeeds(std::filesystem::path(ORBDEX_SOURCE_DIR) / "fuzz" / "formats" / "corpus" / target,
                    harness);
}

TEST(FormatsFuzzCorpus, Csv) {
  Replay("csv", CsvReader);
}
TEST(FormatsFuzzCorpus, Json) {
  Replay("json", JsonReader);
}
TEST(FormatsFuzzCorpus, VCard) {
  Replay("vcard", VCardReader);
}
TEST(FormatsFuzzCorpus, Ldif) {
  Replay("ldif", LdifReader);
}
TEST(FormatsFuzzCorpus, Charsets) {
  Replay("charsets", CharsetReader);
}

}  // namespace
}  // namespace orbdex::formats::fuzz
