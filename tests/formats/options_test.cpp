// The names orbdex-import's command line gives formats and character sets,
// and what it makes of an input's file name.

#include "formats/options.h"

#include <gtest/gtest.h>

namespace orbdex::formats {
namespace {

// The extension alone decides the format, in any case. The output name swaps only the last
// extension and keeps the directory: a.b.vCard gives a.b.dat.
TEST(OptionNames, FormatAndOutputFromTheName) {
  struct {
    std::string input;
    Format format;
    std::string output;
  } cases[] = {
      {"contacts.csv", Format::kCsv, "contacts.dat"},
      {"dir.v2/People.TSV", Format::kTsv, "dir.v2/People.dat"},
      {"list.tab", Format::kTsv, "list.dat"},
      {"export.txt", Format::kTsv, "export.dat"},
      {"data.json", Format::kJson, "data.dat"},
      {"phone.vcf", Format::kVCard, "phone.dat"},
      {"a.b.vCard", Format::kVCard, "a.b.dat"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(FormatOfName(c.input), c.format);
    EXPECT_EQ(DefaultOutputName(c.input), c.output);
  }
  EXPECT_EQ(FormatOfName("notes.doc"), std::nullopt);
  // A dot in a directory's name does not count. Nor does the one that starts a file's name, so
  // .hidden below gets .dat added instead of being replaced.
  EXPECT_EQ(FormatOfName("dir.csv/notes"), std::nullopt);
  EXPECT_EQ(DefaultOutputName("notes"), "notes.dat");
  EXPECT_EQ(DefaultOutputName("dir/.hidden"), "dir/.hidden.dat");
}

TEST(OptionNames, FormatsAndEncodingsInAnyCase) {
  EXPECT_EQ(FormatNamed("CSV"), Format::kCsv);
  EXPECT_EQ(FormatNamed("vcf"), Format::kVCard);
  EXPECT_EQ(FormatNamed("xml"), std::nullopt);
  // The Latin-1 names select Windows-1252 as well. The two differ only in bytes 0x80 to 0x9F,
  // which are control characters in ISO 8859-1 and mostly printable ones, such as the euro sign,
  // in Windows-1252.
  for (const char* name : {"windows-1252", "CP1252", "latin1", "Latin-1", "iso-8859-1"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(EncodingNamed(name), Encoding::kWindows1252);
  }
  EXPECT_EQ(EncodingNamed("UTF8"), Encoding::kUtf8);
  EXPECT_EQ(EncodingNamed("ibm437"), Encoding::kCp437);
  EXPECT_EQ(EncodingNamed("ebcdic"), std::nullopt);
}

}  // namespace
}  // namespace orbdex::formats
