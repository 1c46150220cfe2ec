// The import's options for contact lists, columns, LDIF and character sets:
// what each sets, and the command lines refused.

#include <gtest/gtest.h>

#include "formats/options.h"
#include "tools/import_command_line.h"

namespace orbdex::tools {
namespace {

using formats::Encoding;
using formats::Format;
using formats::FormatOfName;

// The parser's result cut down to what these tests ask for: the options if accepted, the message
// if not, and a status.
struct Parsed {
  std::optional<ImportCommandLine> options;
  std::string error;
  int status;
};
// The status is worked out here and not given by the parser: 0 when there are options, otherwise
// 2, the tools' status for a refused command line.
Parsed ParseCommandLine(const std::vector<std::string>& args) {
  ParsedImport p = ParseImportCommandLine(args);
  return {p.options, p.parsed.error, p.options ? 0 : 2};
}

// The first row has eleven names, a to k, one more than a record has fields. The last shows that
// an unknown character set is refused while the command line is read, and that the message quotes
// its name.
TEST(ImportCommandLine, ContactOptionsRefused) {
  struct {
    std::vector<std::string> args;
    const char* says;
  } bad[] = {
      {{"--columns", "a,b,c,d,e,f,g,h,i,j,k", "x.csv"}, "at most ten"},
      {{"--columns", "a,,b", "x.csv"}, "empty column name"},
      {{"--columns", "a", "--no-header", "x.csv"}, "--no-header"},
      {{"--columns", "a", "x.vcf"}, "for CSV and TSV"},
      {{"--contacts", "x.json"}, "for CSV and TSV"},
      {{"--encoding", "no-such-charset", "x.csv"}, "'no-such-charset'"},
  };
  for (const auto& c : bad) {
    Parsed p = ParseCommandLine(c.args);
    EXPECT_EQ(p.status, 2) << c.says;
    EXPECT_NE(p.error.find(c.says), std::string::npos) << p.error;
  }
}

TEST(ImportCommandLine, ContactOptionsSetTheirFields) {
  // The list is cut at the commas and the space after a comma is dropped, so the second name is
  // "E-mail" and not " E-mail".
  Parsed p = ParseCommandLine({"--columns", "Name, E-mail", "in.csv"});
  ASSERT_TRUE(p.options) << p.error;
  EXPECT_EQ(p.options->read.columns, (std::vector<std::string>{"Name", "E-mail"}));
  p = ParseCommandLine({"--no-contacts", "in.csv"});
  ASSERT_TRUE(p.options) << p.error;
  EXPECT_EQ(p.options->read.contacts, std::optional<bool>(false));
  p = ParseCommandLine({"--contacts", "in.tsv"});
  ASSERT_TRUE(p.options) << p.error;
  EXPECT_EQ(p.options->read.contacts, std::optional<bool>(true));
  // --contacts also sets header to true, although --header was not given.
  EXPECT_EQ(p.options->read.header, std::optional<bool>(true));
  p = ParseCommandLine({"book.LDIF"});
  ASSERT_TRUE(p.options) << p.error;
  EXPECT_EQ(p.options->read.format, Format::kLdif);
  EXPECT_EQ(p.options->output, "book.dat");
  p = ParseCommandLine({"--format", "ldif", "-o", "x.dat", "-"});
  ASSERT_TRUE(p.options) << p.error;
  EXPECT_EQ(p.options->read.format, Format::kLdif);
  // The shorter extension ".ldi" means LDIF too.
  EXPECT_EQ(FormatOfName("a.ldi"), std::optional<Format>(Format::kLdif));
  // Any charset iconv knows; the names the program reads itself keep
  // their meaning (latin1 is windows-1252, as browsers read it).
  p = ParseCommandLine({"--encoding", "Shift_JIS", "in.vcf"});
  ASSERT_TRUE(p.options) << p.error;
  // A character set the program does not read itself is kept by name, and kOther says that the
  // name in charset counts.
  EXPECT_EQ(p.options->read.encoding, Encoding::kOther);
  EXPECT_EQ(p.options->read.charset, "Shift_JIS");
  for (const char* name : {"latin1", "ISO-8859-1", "windows-1252"}) {
    p = ParseCommandLine({"--encoding", name, "in.csv"});
    ASSERT_TRUE(p.options) << p.error;
    EXPECT_EQ(p.options->read.encoding, Encoding::kWindows1252) << name;
  }
}

}  // namespace
}  // namespace orbdex::tools
