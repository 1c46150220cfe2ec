// orbdex-import's command line, parsed the way getopt_long parses.

#include "formats/options.h"

#include <gtest/gtest.h>

namespace orbdex::formats {
namespace {

CommandLine Parsed(const std::vector<std::string>& args) {
  ParsedCommandLine p = ParseCommandLine(args);
  EXPECT_TRUE(p.options) << p.error;
  EXPECT_EQ(p.status, 0);
  return p.options.value_or(CommandLine{});
}

TEST(CommandLine, FormatAndOutputFromTheName) {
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
    CommandLine l = Parsed({c.input});
    EXPECT_EQ(l.input, c.input);
    EXPECT_EQ(l.read.format, c.format);
    EXPECT_EQ(l.output, c.output);
    EXPECT_EQ(l.read.encoding, Encoding::kUtf8);
    EXPECT_FALSE(l.read.header);
    EXPECT_FALSE(l.read.delimiter);
    EXPECT_FALSE(l.force || l.strict || l.help || l.version);
  }
  EXPECT_EQ(DefaultOutputName("notes"), "notes.dat");
  EXPECT_EQ(DefaultOutputName("dir/.hidden"), "dir/.hidden.dat");
}

TEST(CommandLine, EveryOptionInEveryForm) {
  CommandLine l = Parsed({"--format", "csv", "--encoding=cp437", "--no-header", "--delimiter", ";",
                          "-oout.dat", "--force", "--strict", "in.txt"});
  EXPECT_EQ(l.read.format, Format::kCsv);  // given: wins over the name
  EXPECT_EQ(l.read.encoding, Encoding::kCp437);
  EXPECT_EQ(l.read.header, std::optional<bool>(false));
  EXPECT_EQ(l.read.delimiter, std::optional<char>(';'));
  EXPECT_EQ(l.output, "out.dat");
  EXPECT_TRUE(l.force);
  EXPECT_TRUE(l.strict);

  // Options after the input, unambiguous prefixes, -o apart, "tab".
  l = Parsed({"in.csv", "--head", "--delim=tab", "-o", "x.dat", "--str"});
  EXPECT_EQ(l.read.header, std::optional<bool>(true));
  EXPECT_EQ(l.read.delimiter, std::optional<char>('\t'));
  EXPECT_EQ(l.output, "x.dat");
  EXPECT_TRUE(l.strict);

  // The names of Windows-1252.
  for (const char* name : {"windows-1252", "CP1252", "latin1", "Latin-1", "iso-8859-1"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Parsed({"--encoding", name, "in.csv"}).read.encoding, Encoding::kWindows1252);
  }

  // "--" ends the options; "-" is standard input.
  l = Parsed({"-o", "o.dat", "--", "--strict.csv"});
  EXPECT_EQ(l.input, "--strict.csv");
  EXPECT_FALSE(l.strict);
  l = Parsed({"--format=vcard", "-o", "o.dat", "-"});
  EXPECT_EQ(l.input, "-");
  EXPECT_EQ(l.read.format, Format::kVCard);
}

TEST(CommandLine, HelpAndVersionNeedNoInput) {
  EXPECT_TRUE(Parsed({"--help"}).help);
  EXPECT_TRUE(Parsed({"--vers"}).version);
  EXPECT_NE(std::string(ImportUsage()).find("--strict"), std::string::npos);
}

TEST(CommandLine, ErrorsExitTwo) {
  struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{}, "which file"},
      {{"a.csv", "b.csv"}, "one input file only"},
      {{"--bogus", "a.csv"}, "unrecognized option '--bogus'"},
      {{"-x", "a.csv"}, "invalid option -- 'x'"},
      {{"--he", "a.csv"}, "ambiguous"},
      {{"a.csv", "--format"}, "requires an argument"},
      {{"a.csv", "-o"}, "requires an argument"},
      {{"--force=yes", "a.csv"}, "doesn't allow an argument"},
      {{"--format=xml", "a.csv"}, "unknown format 'xml'"},
      {{"--encoding=ebcdic", "a.csv"}, "unknown encoding"},
      {{"notes.doc"}, "cannot tell the format"},
      {{"-"}, "standard input needs --format"},
      {{"--format=csv", "-"}, "standard input needs -o"},
      {{"--encoding=cp437", "a.json"}, "UTF-8 only"},
      {{"--encoding=windows-1252", "a.json"}, "UTF-8 only"},
      {{"--header", "a.json"}, "for CSV and TSV"},
      {{"--delimiter=;", "a.vcf"}, "for CSV and TSV"},
      {{"--delimiter=ab", "a.csv"}, "one ASCII character"},
      {{"--delimiter=\"", "a.csv"}, "cannot be a quote"},
      {{"--format=csv", "a.dat"}, "would replace the input"},
      {{"-o", "a.csv", "a.csv"}, "would replace the input"},
  };
  for (const auto& c : cases) {
    ParsedCommandLine p = ParseCommandLine(c.args);
    SCOPED_TRACE(p.error);
    EXPECT_FALSE(p.options);
    EXPECT_EQ(p.status, 2);
    EXPECT_NE(p.error.find(c.says), std::string::npos);
    EXPECT_EQ(p.error.rfind("orbdex-import: ", 0), 0u);
    EXPECT_EQ(p.error.back(), '\n');
  }
}

}  // namespace
}  // namespace orbdex::formats
