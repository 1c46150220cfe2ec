// What the tools say: bytes of an input file, of its name or of the
// command line reach standard error and standard output only escaped;
// counts take the noun in the number they need; a standard output that
// cannot be written fails the run (status 2, said with its reason).

#include <streambuf>

#include "support/program.h"
#include "tools/run_tool.h"

namespace orbdex::test {
namespace {

// A control byte the terminal would act on: C0 but the line end, DEL, or
// a C1 control in UTF-8.
bool HoldsControl(const std::string& s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    if ((b < 0x20 && b != '\n') || b == 0x7F) return true;
    if (b == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(s[i + 1]) <= 0x9F)
      return true;
    // A C1 byte on its own (no UTF-8): an 8-bit terminal's CSI.
    if (b >= 0x80 && b <= 0x9F && (i == 0 || static_cast<unsigned char>(s[i - 1]) < 0xC0)) return true;
  }
  return false;
}

// ESC, BEL, DEL, a C1 control in UTF-8 and a lone C1 byte (CSI); a CR,
// which ends a vCard's or an LDIF's line, in the others.
const std::string kHostile = "\x1B[31m\a\x7F\xC2\x9B\x9B";
const std::string kHostileShown = "\\e[31m\\x07\\x7f\\xc2\\x9b\\x9b";

class MessagesTest : public ProgramTest {};

TEST_F(MessagesTest, BytesOfTheInputAreShownEscaped) {
  const std::string dat = DataFileBytes({Rec10({"Ada", "555"})});
  const struct {
    const char* what;
    const char* tool;
    std::string file;  // written under its name
    std::string bytes;
    std::vector<std::string> args;  // before the file
    int code;
    std::string says;  // the escaped text in the messages
  } cases[] = {
      {"a vCard's CHARSET",
       "orbdex-import",
       "a.vcf",
       "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=x" + kHostile + "y:Ada\r\nEND:VCARD\r\n",
       {"--force"},
       2,
       "the charset 'x" + kHostileShown + "y' is not one iconv knows"},
      {"an LDIF attribute name",
       "orbdex-import",
       "b.ldif",
       "dn: cn=Ada\nobjectclass: person\ncn: Ada\nx" + kHostile + "y: 1\n\n",
       {"--force"},
       0,
       "dropped (x" + kHostileShown + "y: 1)"},
      {"a CSV header",
       "orbdex-import",
       "e.csv",
       "Name,Phone,\"Z\x1B[2J\a\r\x7F\xC2\x9B\"\r\nAda,555,1\r\n",
       {"--force"},
       0,
       "(Z\\e[2J\\x07\\r\\x7f\\xc2\\x9b: 1)"},
      {"a column chosen by name",
       "orbdex-import",
       "f.csv",
       "Name,Z\x1B\a\r\nAda,1\r\n",
       {"--force", "--columns=Name,Z\x1B\a"},
       0,
       "read as the columns Name, Z\\e\\x07"},
      {"a column not in the header",
       "orbdex-import",
       "g.csv",
       "Name\r\nAda\r\n",
       {"--force", "--columns=Q\x1B\x9B"},
       2,
       "no column named 'Q\\e\\x9b' in the header"},
      {"a malformed input's name",
       "orbdex-import",
       "h\x1B[5m\a.json",
       "{}",
       {"--force"},
       2,
       "h\\e[5m\\x07.json:1: expected an array of objects"},
      {"a missing input's name",
       "orbdex-import",
       "",
       "",
       {"--format=csv", "-o", "o.dat", "m\x1B\a\x9B.csv"},
       2,
       "cannot read m\\e\\x07\\x9b.csv"},
      {"a name of no known format",
       "orbdex-import",
       "",
       "",
       {"n\x1B\r.doc"},
       2,
       "cannot tell the format of 'n\\e\\r.doc'"},
      {"a DataFile's name in findings",
       "orbdex-check",
       "p\x1B\a\x7F.dat",
       dat + "x\r\n",
       {},
       1,
       "p\\e\\x07\\x7f.dat:12: record with 0 separators, not 9"},
      {"a layout value",
       "orbdex-check",
       "q.dat",
       "1\x1B\x9B" + dat.substr(dat.find('\xFE')),
       {},
       1,
       "value column '1\\e\xC2\xA2' is not a plain decimal number"},
      {"a file of no DataFile",
       "orbdex-export",
       "r\x1B\a.dat",
       "x\r\n",
       {},
       2,
       "r\\e\\x07.dat: Not a DataFile"},
      {"one DataFile too many",
       "orbdex-export",
       "",
       "",
       {"a.dat", "s\x1B\a.dat"},
       2,
       "('s\\e\\x07.dat' is one too many)"},
      {"an unknown option", "orbdex-check", "", "", {"--t\x1B[0m"}, 2, "unknown option '--t\\e[0m'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = c.args;
    if (!c.file.empty()) {
      WriteFile(c.file, c.bytes);
      args.push_back(Path(c.file));
    }
    ToolRun r = RunTool(c.tool, args);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_FALSE(HoldsControl(r.err)) << r.err;
    if (std::string(c.tool) == "orbdex-check") {
      EXPECT_FALSE(HoldsControl(r.out)) << r.out;
    }
    EXPECT_NE((r.err + r.out).find(c.says), std::string::npos) << r.err << r.out;
  }
}

// A value left out of a record, named in the summary, is shown as the
// DataFile would hold it, its control bytes escaped.
TEST_F(MessagesTest, ItemsLeftOutAreShownEscaped) {
  const std::string longMail = std::string(36, 'a') + "\\b@example.org";
  WriteFile("l.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ada\r\nEMAIL:" + longMail + "\r\nEND:VCARD\r\n");
  ToolRun r = RunTool("orbdex-import", {"--force", Path("l.vcf")});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find(": E-mail " + std::string(36, 'a') + "\\\\b@"), std::string::npos) << r.err;
}

TEST_F(MessagesTest, CountsTakeTheirNounInTheNumber) {
  const std::string header = DefaultHeader();
  const struct {
    const char* tool;
    std::string bytes;  // of in.dat, or of the input named
    const char* input;
    std::vector<std::string> args;
    std::vector<std::string> says;  // in standard output and error together
  } cases[] = {
      {"orbdex-check", "a\r\n", "in.dat", {}, {"not a DataFile (1 line)", "with 0 separators, not 4"}},
      {"orbdex-check", "a\r\nb\r\n", "in.dat", {}, {"not a DataFile (2 lines)"}},
      {"orbdex-check",
       header + "a\xFE"
                "b\r\n",
       "in.dat",
       {},
       {"record with 1 separator, not 9"}},
      {"orbdex-check",
       header + "a\xFE"
                "b\xFE"
                "c\r\n",
       "in.dat",
       {},
       {"record with 2 separators, not 9"}},
      {"orbdex-check",
       "1\xFE"
       "1\xFE"
       "1\r\n" +
           header.substr(header.find('\n') + 1),
       "in.dat",
       {},
       {":1: layout line with 2 separators, not 4"}},
      {"orbdex-export",
       header + std::string("a\0b", 3) + "\xFE\xFE\xFE\xFE\xFE\xFE\xFE\xFE\xFE\r\n",
       "in.dat",
       {},
       {": 1 NUL byte written as a blank"}},
      {"orbdex-export",
       header + "\xFE\xFE\xFE\xFE\xFE\xFE\xFE\xFE\xFE\r\n",
       "in.dat",
       {"--format=mutt"},
       {"orbdex: 0 matches\n"}},
      {"orbdex-import", "Ada\t555\n", "in.tsv", {"--force"}, {"1 record written\n"}},
      {"orbdex-import", "Ada\t555\nBob\t556\n", "in.tsv", {"--force"}, {"2 records written\n"}},
      {"orbdex-import",
       "Ada\t" + std::string(41, 'x') + "\n",
       "in.tsv",
       {"--force"},
       {"  1 value cut at 40 characters\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.input + " " + c.says[0]);
    WriteFile(c.input, c.bytes);
    std::vector<std::string> args = c.args;
    args.push_back(Path(c.input));
    ToolRun r = RunTool(c.tool, args);
    for (const std::string& s : c.says)
      EXPECT_NE((r.out + r.err).find(s), std::string::npos) << r.out << r.err;
  }
  // One hard link more: "1 other name".
  WriteFile("linked.dat", DataFileBytes({Rec10({"Ada"})}));
  ASSERT_EQ(::link(Path("linked.dat").c_str(), Path("other.dat").c_str()), 0);
  ToolRun r = RunTool("orbdex-check", {Path("linked.dat")});
  EXPECT_NE(r.out.find("the DataFile has 1 other name (hard links)"), std::string::npos) << r.out;
}

// A stream whose every write fails, as standard output on a full disk.
class FailingBuffer : public std::streambuf {
 protected:
  int_type overflow(int_type) override { return traits_type::eof(); }
  std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

TEST_F(MessagesTest, AStandardOutputThatCannotBeWrittenFailsTheRun) {
  WriteFile("d.dat", DataFileBytes({Rec10({"Ada", "555"}), Rec10({"Bob"})}));
  WriteFile("bad.dat", DataFileBytes({"a\xFE"
                                      "b"}));
  const struct {
    const char* tool;
    std::vector<std::string> args;
  } cases[] = {
      {"orbdex-check", {"--help"}},
      {"orbdex-export", {"--version"}},
      {"orbdex-import", {"-h"}},
      {"orbdex-export", {"d.dat"}},                   // the records
      {"orbdex-export", {"--format=json", "d.dat"}},  // the records, another way
      {"orbdex-export", {"--find=ada", "d.dat"}},     // a match too
      {"orbdex-check", {"bad.dat"}},                  // the findings
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.args.back());
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(a.find(".dat") != std::string::npos ? Path(a) : a);
    FailingBuffer failing;
    std::ostream out(&failing);
    std::ostringstream err;
    std::istringstream in;
    const std::string t = c.tool;
    const int code = t == "orbdex-export"  ? ExportMain(args, out, err)
                     : t == "orbdex-check" ? CheckMain(args, out, err)
                                           : ImportMain(args, in, out, err);
    EXPECT_EQ(code, 2);
    EXPECT_EQ(err.str(), t + ": standard output: the write failed\n");
  }
  // Quiet, the check writes nothing: its status stands.
  FailingBuffer failing;
  std::ostream out(&failing);
  std::ostringstream err;
  EXPECT_EQ(CheckMain({"--quiet", Path("bad.dat")}, out, err), 1);
  EXPECT_EQ(err.str(), "");
}

}  // namespace
}  // namespace orbdex::test
