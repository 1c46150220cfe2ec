// The seed corpora of the formats fuzz targets, replayed as plain tests.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "harness.h"

namespace orbdex::formats::fuzz {
namespace {

void Replay(const std::string& target, void (*harness)(const std::uint8_t*, std::size_t)) {
  std::filesystem::path dir =
      std::filesystem::path(ORBDEX_SOURCE_DIR) / "fuzz" / "formats" / "corpus" / target;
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

TEST(FormatsFuzzCorpus, Csv) {
  Replay("csv", CsvReader);
}
TEST(FormatsFuzzCorpus, Json) {
  Replay("json", JsonReader);
}
TEST(FormatsFuzzCorpus, VCard) {
  Replay("vcard", VCardReader);
}

}  // namespace
}  // namespace orbdex::formats::fuzz
