// One command-line grammar for orbdex-import, orbdex-export and
// orbdex-check: the same options, abbreviations, "--", "-", -oFILE, and the
// same messages and exit statuses, tried on all three from one table; and
// orbdex's own command line held to the same --help, --version and
// messages.

#include "shell/command_line.h"

#include <filesystem>
#include <sstream>

#include "support/program.h"
#include "tools/import_command_line.h"
#include "tools/run_tool.h"

namespace orbdex::test {
namespace {

using tools::ImportCommandLine;

// The error check does not end the test: when no options came back, a default ImportCommandLine
// stands in, so the caller's own comparisons fail one by one and no empty optional is read.
ImportCommandLine Parsed(const std::vector<std::string>& args) {
  tools::ParsedImport p = tools::ParseImportCommandLine(args);
  EXPECT_EQ(p.parsed.error, "");
  return p.options.value_or(ImportCommandLine{});
}

// The ending decides the format whatever its case, and the same name with that ending changed to
// .dat becomes the output, in the input's own folder. The dot in "dir.v2" is there to show that a
// dot in a folder's name is left alone.
TEST(ImportCommandLine, FormatAndOutputFromTheName) {
  ImportCommandLine l = Parsed({"dir.v2/People.TSV"});
  EXPECT_EQ(l.input, "dir.v2/People.TSV");
  EXPECT_EQ(l.read.format, formats::Format::kTsv);
  EXPECT_EQ(l.output, "dir.v2/People.dat");
  EXPECT_EQ(l.read.encoding, formats::Encoding::kUtf8);
  // header and delimiter are optionals, so these two lines ask whether a value was given at all. A
  // header of false, as --no-header sets it, would fail here.
  EXPECT_FALSE(l.read.header);
  EXPECT_FALSE(l.read.delimiter);
  EXPECT_FALSE(l.force || l.strict || l.append || l.byPosition);
}

// Each parse replaces l whole, so an option set by one command line cannot show up in the checks
// of the next. That is why strict must be false again after "--strict.csv", though an earlier line
// set it.
TEST(ImportCommandLine, EveryOptionInEveryForm) {
  ImportCommandLine l = Parsed({"--format", "csv", "--encoding=cp437", "--no-header", "--delimiter", ";",
                                "-oout.dat", "--force", "--strict", "in.txt"});
  EXPECT_EQ(l.read.format, formats::Format::kCsv);  // given: wins over the name
  EXPECT_EQ(l.read.encoding, formats::Encoding::kCp437);
  // Compared as an optional: an explicit "no header" has to stay distinct from nothing said, which
  // the test above expects as an empty value.
  EXPECT_EQ(l.read.header, std::optional<bool>(false));
  EXPECT_EQ(l.read.delimiter, std::optional<char>(';'));
  EXPECT_EQ(l.output, "out.dat");
  EXPECT_TRUE(l.force);
  EXPECT_TRUE(l.strict);

  // Options after the input, unambiguous prefixes, -o apart, "tab".
  l = Parsed({"in.csv", "--head", "--delim=TAB", "-o", "x.dat", "--str"});
  // "--head" is long enough to mean --header; "--he" would fit --help too and is refused in
  // ErrorsSayWhat.
  EXPECT_EQ(l.read.header, std::optional<bool>(true));
  EXPECT_EQ(l.read.delimiter, std::optional<char>('\t'));
  EXPECT_EQ(l.output, "x.dat");
  EXPECT_TRUE(l.strict);

  l = Parsed({"--append", "--by-pos", "--output=cards.dat", "new.vcf"});
  EXPECT_TRUE(l.append && l.byPosition);
  EXPECT_EQ(l.output, "cards.dat");

  // "--" ends the options; "-" is standard input.
  l = Parsed({"-o", "o.dat", "--", "--strict.csv"});
  // The name still ends in .csv, so the format comes from it even though it begins like an option.
  EXPECT_EQ(l.input, "--strict.csv");
  EXPECT_FALSE(l.strict);
  // Standard input has no name to take a format or an output from, so both must be given;
  // ErrorsSayWhat holds the cases where one is left out.
  l = Parsed({"--format=vcard", "-o", "o.dat", "-"});
  EXPECT_EQ(l.input, "-");
  EXPECT_EQ(l.read.format, formats::Format::kVCard);
}

// Many of these options are good by themselves and fail only with the others beside them. With
// --format=csv and a.dat, for example, the output named after the input is a.dat again, the input
// itself. No file has to exist for any case, since only the command line is parsed.
TEST(ImportCommandLine, ErrorsSayWhat) {
  struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{}, "which file"},
      {{"a.csv", "b.csv"}, "one input file only"},
      {{"--he", "a.csv"}, "option '--he' is ambiguous; possibilities: '--header' '--help'"},
      {{"a.csv", "--format"}, "option '--format' requires an argument"},
      {{"--force=yes", "a.csv"}, "option '--force' doesn't allow an argument"},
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
      {{"--append", "a.csv"}, "--append needs -o DATAFILE"},
      {{"--append", "-o", "-", "a.csv"}, "not to standard output"},
      {{"--append", "--force", "-o", "c.dat", "a.csv"}, "leave out --force"},
      {{"--by-position", "a.csv"}, "--by-position is for --append"},
  };
  // A refused line must give no options as well as a message. The message is matched by a part of
  // it, and the trace shows it whole when the match fails.
  for (const auto& c : cases) {
    tools::ParsedImport p = tools::ParseImportCommandLine(c.args);
    SCOPED_TRACE(p.parsed.error);
    EXPECT_FALSE(p.options);
    EXPECT_NE(p.parsed.error.find(c.says), std::string::npos);
  }
}

// The two DataFiles and in.tsv hold the same two records, so an import of in.tsv can be compared
// byte for byte with data_, and an export of d.dat with one fixed text.
class GrammarTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    data_ = DataFileBytes({Rec10({"Ada", "555"}), Rec10({"Bob", "556"})});
    WriteFile("d.dat", data_);
    WriteFile("-d.dat", data_);
    WriteFile("in.tsv", "Ada\t555\nBob\t556\n");
  }
  std::string data_;
};

// Only the tools that read files in RunTool: orbdex is run here no further than its command line,
// so it has no read errors to compare.
constexpr const char* kTools[] = {"orbdex-import", "orbdex-export", "orbdex-check"};

// The program's own command line, read as its main reads it: done with a
// status, or -1 when it would go on to start.
ToolRun RunOrbdex(const std::vector<std::string>& args) {
  // argv points into these strings, so storage must be complete before the first pointer is taken;
  // a later insertion could move them. The closing null is in argv but not in the count, as main
  // gets it.
  std::vector<std::string> storage = {"orbdex"};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : storage) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::ostringstream out, err;
  CommandLine cl = ReadCommandLine(static_cast<int>(storage.size()), argv.data(), out, err);
  return {cl.done ? cl.status : -1, out.str(), err.str()};
}

// Lets one table of arguments run on all four programs, whichever way each is started.
ToolRun RunProgram(const std::string& program, const std::vector<std::string>& args) {
  return program == "orbdex" ? RunOrbdex(args) : RunTool(program, args);
}

// The four programs alike: --help and --version on standard output, and a
// bad command line said in one line, then "Try 'PROGRAM --help' for more
// information.", exit status 2.
TEST_F(GrammarTest, HelpVersionAndBadOptionsAlike) {
  for (const char* program : {"orbdex", "orbdex-import", "orbdex-export", "orbdex-check"}) {
    SCOPED_TRACE(program);
    const std::string t = program;
    const std::string tryHelp = "Try '" + t + " --help' for more information.\n";
    // "--hel" is the shortest form that works for all four: orbdex-import also has --header, so
    // "--he" is ambiguous there.
    for (const char* help : {"--help", "-h", "--hel"}) {
      SCOPED_TRACE(help);
      ToolRun r = RunProgram(t, {help});
      EXPECT_EQ(r.code, 0);
      // rfind from position 0 can match only at the start, so this asks whether the output begins
      // with the usage line. Only orbdex shows no options in it.
      EXPECT_EQ(r.out.rfind("Usage: " + t + (t == "orbdex" ? " [--] [FILE]\n" : " [OPTION]... "), 0), 0u)
          << r.out;
      EXPECT_NE(r.out.find("  -h, --help"), std::string::npos);
      EXPECT_NE(r.out.find("      --version"), std::string::npos);
      EXPECT_NE(r.out.find("Exit status:"), std::string::npos);
      EXPECT_EQ(r.err, "");
    }
    for (const char* version : {"--version", "--vers", "--v"}) {
      // The file name beside --version is accepted and does no harm: nothing is said about it, and
      // the status is 0.
      ToolRun r = RunProgram(t, {version, "ignored.dat"});
      EXPECT_EQ(r.code, 0);
      EXPECT_EQ(r.out, t + " (Orbdex) V1.0\n(c) 2026 The Orbdex developers\n");
      EXPECT_EQ(r.err, "");
    }
    // The whole line is read before --help or --version acts, so an unknown option after either
    // still fails and leaves standard output empty. In the row with two hostile names, only the
    // second is reported, with its ESC and BEL escaped.
    const struct {
      std::vector<std::string> args;
      std::string message;
    } bad[] = {
        {{"--x", "d.dat"}, "unknown option '--x'"},
        {{"--x=1", "d.dat"}, "unknown option '--x'"},
        {{"-x", "d.dat"}, "unknown option '-x'"},
        {{"d.dat", "--version=2"}, "option '--version' doesn't allow an argument"},
        {{"--help=2"}, "option '--help' doesn't allow an argument"},
        {{"--help", "--bogus"}, "unknown option '--bogus'"},
        {{"--version", "-x"}, "unknown option '-x'"},
        {{"in.tsv", "d.dat"}, "('d.dat' is one too many)"},
        {{"\x1B[31m", "d\x1B]0;\a.dat"}, "('d\\e]0;\\x07.dat' is one too many)"},
        {{"--\x1B[2J"}, "unknown option '--\\e[2J'"},
    };
    for (const auto& b : bad) {
      SCOPED_TRACE(b.message);
      ToolRun r = RunProgram(t, b.args);
      EXPECT_EQ(r.code, 2);
      EXPECT_EQ(r.out, "");
      // The expected text borrows the message from the output, so this checks the form alone:
      // program name, one line, then the hint and nothing more. For "orbdex: unknown option '-x'"
      // the name has 6 characters, the message starts at 8 and the line end is at 27, which leaves
      // 27 - 6 - 2 = 19 characters. The wording is checked by the find below.
      EXPECT_EQ(r.err,
                t + ": " + r.err.substr(t.size() + 2, r.err.find('\n') - t.size() - 2) + "\n" + tryHelp);
      EXPECT_NE(r.err.find(b.message), std::string::npos) << r.err;
    }
    if (t == "orbdex") {
      // No FILE is no fault of the command line: the program starts.
      EXPECT_EQ(RunOrbdex({}).code, -1);
    } else {
      // Only the end is compared, because the line before the hint may differ from tool to tool.
      ToolRun r = RunProgram(t, {});
      EXPECT_EQ(r.code, 2);
      EXPECT_EQ(r.err.substr(r.err.size() - tryHelp.size()), tryHelp) << r.err;
    }
  }
}

// What orbdex's command line gives the program: FILE, "--" before a FILE
// that begins with "-", options on either side of FILE.
TEST(OrbdexCommandLine, FileAndOptionsInAnyOrder) {
  // --help wins over --version even when it comes second. Short options are read letter by letter,
  // so "-odd.dat" is reported as '-o'. An empty FILE is an error, unlike no FILE at all, which
  // lets the program start.
  const struct {
    std::vector<std::string> args;
    int code;
    std::string file;
    const char* out;  // the start of standard output
    const char* err;
  } cases[] = {
      {{"cards.dat"}, -1, "cards.dat", "", ""},
      {{"--", "-odd.dat"}, -1, "-odd.dat", "", ""},
      {{"--", "--help"}, -1, "--help", "", ""},
      {{"cards.dat", "--help"}, 0, "", "Usage: orbdex", ""},
      {{"cards.dat", "--version"}, 0, "", "orbdex (Orbdex) V1.0\n", ""},
      {{"--version", "--help"}, 0, "", "Usage: orbdex", ""},
      {{"-odd.dat"}, 2, "", "", "orbdex: unknown option '-o'\n"},
      {{""}, 2, "", "", "orbdex: FILE is empty\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "" : c.args[0]);
    // argv is built here again, and not by RunOrbdex, because the test needs cl.file, which a
    // ToolRun does not carry.
    std::vector<std::string> storage = {"orbdex"};
    storage.insert(storage.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (std::string& a : storage) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::ostringstream out, err;
    CommandLine cl = ReadCommandLine(static_cast<int>(storage.size()), argv.data(), out, err);
    EXPECT_EQ(cl.done ? cl.status : -1, c.code);
    EXPECT_EQ(cl.file, c.file);
    EXPECT_EQ(out.str().rfind(c.out, 0), 0u) << out.str();
    EXPECT_EQ(err.str().rfind(c.err, 0), 0u) << err.str();
  }
}

// --help and --version that cannot be written: status 2, said.
TEST(OrbdexCommandLine, AStandardOutputThatCannotBeWrittenFails) {
  for (const char* option : {"--help", "--version"}) {
    SCOPED_TRACE(option);
    std::string arg = option;
    // argv takes pointers to writable characters, so the name and the option are copied out of
    // their literals first.
    char name[] = "orbdex";
    char* argv[] = {name, arg.data(), nullptr};
    std::ostringstream err;
    std::ostream out(nullptr);  // no buffer: every write fails
    CommandLine cl = ReadCommandLine(2, argv, out, err);
    EXPECT_TRUE(cl.done);
    EXPECT_EQ(cl.status, 2);
    // Only the beginning is fixed; the reason after it is left open.
    EXPECT_EQ(err.str().rfind("orbdex: standard output: ", 0), 0u) << err.str();
  }
}

TEST_F(GrammarTest, DashDashDashAndOutputFormsAlike) {
  // An export writes all ten values of a record, the empty ones too: two values and eight more
  // tabs make nine separators a line.
  const std::string tsv = "Ada\t555\t\t\t\t\t\t\t\t\nBob\t556\t\t\t\t\t\t\t\t\n";
  // An empty written means that out.x must not exist after the run. The row with "x\xFEy" adds a
  // record of one separator to good data, so the check ends with status 1 while -q keeps standard
  // output empty.
  const struct {
    const char* tool;
    std::vector<std::string> args;
    std::string input;  // standard input
    int code;
    std::string out;      // standard output
    std::string written;  // what lands in out.x
  } cases[] = {
      // "-" reads standard input, a pipe: a DataFile for export and check.
      {"orbdex-export", {"-"}, data_, 0, tsv, ""},
      {"orbdex-check", {"-"}, data_, 0, "", ""},
      {"orbdex-check", {"-q", "-"}, data_ + "x\xFEy\r\n", 1, "", ""},
      {"orbdex-import", {"--format=tsv", "-o", "-", "-"}, "Ada\t555\n", 0, "", ""},
      // "--" ends the options: "-d.dat" is a file.
      {"orbdex-export", {"--", "-d.dat"}, "", 0, tsv, ""},
      {"orbdex-check", {"--", "-d.dat"}, "", 0, "", ""},
      // -oFILE, -o FILE, --output=FILE, --out FILE.
      {"orbdex-export", {"-oout.x", "d.dat"}, "", 0, "", tsv},
      {"orbdex-export", {"d.dat", "-o", "out.x"}, "", 0, "", tsv},
      {"orbdex-export", {"--output=out.x", "d.dat"}, "", 0, "", tsv},
      {"orbdex-import", {"--out", "out.x", "in.tsv"}, "", 0, "", data_},
      {"orbdex-import", {"-oout.x", "in.tsv"}, "", 0, "", data_},
  };
  for (const auto& c : cases) {
    std::string line = c.tool;
    for (const std::string& a : c.args) line += " " + a;
    SCOPED_TRACE(line);
    // Without this, the output of the row before would still be there: a tool refuses a filled
    // output without --force, and a row that should write no file would find one.
    std::filesystem::remove(Path("out.x"));
    std::vector<std::string> args;
    // The table holds bare names for a readable trace; here they become paths in the test's
    // folder. In "-oout.x" and "--output=out.x" the option and the name share one argument, so the
    // path is put in behind the prefix.
    for (const std::string& a : c.args)
      args.push_back(a == "out.x" || a == "d.dat" || a == "in.tsv" || a == "-d.dat" ? Path(a)
                     : a.rfind("-oout", 0) == 0                                     ? "-o" + Path("out.x")
                     : a.rfind("--output=", 0) == 0 ? "--output=" + Path("out.x")
                                                    : a);
    ToolRun r = RunTool(c.tool, args, c.input);
    EXPECT_EQ(r.code, c.code) << r.err;
    if (std::string(c.tool) == "orbdex-import" && c.written.empty()) {
      EXPECT_EQ(r.out, "");  // written to descriptor 1 itself, not to the stream
    } else {
      EXPECT_EQ(r.out, c.out);
    }
    if (!c.written.empty()) {
      EXPECT_EQ(ReadFile("out.x"), c.written);
    } else {
      EXPECT_FALSE(Exists("out.x"));
    }
    EXPECT_FALSE(Exists("-"));
  }
}

TEST_F(GrammarTest, ErrorsNameTheSystemsReason) {
  std::filesystem::create_directory(Path("folder"));
  for (const char* tool : kTools) {
    SCOPED_TRACE(tool);
    const bool import = std::string(tool) == "orbdex-import";
    // orbdex-import gets a format and an output as well, so that its command line is complete and
    // the run fails at reading the input, as it does for the other two.
    auto args = [&](const std::string& input) {
      return import ? std::vector<std::string>{"--format=tsv", "-o", Path("o.dat"), input}
                    : std::vector<std::string>{input};
    };
    ToolRun missing = RunTool(tool, args(Path("missing.dat")));
    EXPECT_EQ(missing.code, 2);
    EXPECT_EQ(missing.err, std::string(tool) + ": cannot read " + Path("missing.dat") +
                               ": No such file or directory (error 2)\n");
    // The system gives the same words for a missing file and a missing folder; the number tells
    // them apart, 2 for the file and 3 for the folder on the way to it.
    ToolRun noFolder = RunTool(tool, args(Path("none/x.dat")));
    EXPECT_NE(noFolder.err.find(": No such file or directory (error 3)"), std::string::npos) << noFolder.err;
    ToolRun folder = RunTool(tool, args(Path("folder")));
    EXPECT_NE(folder.err.find(": Is a directory (error 5)"), std::string::npos) << folder.err;
  }
}

}  // namespace
}  // namespace orbdex::test
