// orbdex-export, orbdex-check and orbdex-import on files that no
// well-behaved writer makes: each ends with the status it documents, reads
// the records the program reads, and writes only well-formed output.

#include "store/hostile_files.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "support/in_child.h"
#include "tools/check.h"
#include "tools/export.h"
#include "tools/import.h"

namespace orbdex::test {
namespace {

// What one run of a tool inside this process gave: its exit code and the text of its two streams.
struct Result {
  int code;
  std::string out, err;
};

// Takes the tools whose main has the form (args, out, err), which are ExportMain and CheckMain.
// ImportMain also wants an input stream, so it has its own function below.
template <typename Main>
Result Call(Main main, const std::vector<std::string>& args) {
  std::ostringstream out, err;
  int code = main(args, out, err);
  return {code, out.str(), err.str()};
}

// Standard input is an empty stream here, so an import that turned to it would meet its end at
// once instead of waiting on the terminal.
Result Import(const std::vector<std::string>& args) {
  std::istringstream in;
  std::ostringstream out, err;
  int code = ImportMain(args, in, out, err);
  return {code, out.str(), err.str()};
}

// Counts matches that do not overlap, as each search starts behind the last match. `what` must not
// be empty: an empty match would not move `at` forward and the loop would not end.
std::size_t Count(const std::string& s, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + what.size())) ++n;
  return n;
}

// What the program itself would take without a finding: a LayoutHeader,
// and records of exactly ten values, every line ending in CR LF.
void ExpectWellFormed(const std::string& bytes) {
  std::vector<std::string> lines = LinesByRule(bytes);
  EXPECT_GE(lines.size(), 10u);
  // The two counts together leave no lone CR: "a\r\nb\rc\r\n" has two CR LF but three CR, so both
  // cannot equal the number of lines.
  EXPECT_EQ(Count(bytes, "\r\n"), lines.size());
  EXPECT_EQ(Count(bytes, "\r"), lines.size());
  EXPECT_EQ(bytes.find('\x1A'), std::string::npos);
  for (std::size_t i = 10; i < lines.size(); ++i)
    EXPECT_EQ(std::count(lines[i].begin(), lines[i].end(), '\xFE'), 9) << "line " << i + 1;
}

class HostileToolsTest : public ProgramTest {
 protected:
  // Puts one file through the three tools. What they should answer is worked out from the lines
  // that LinesByRule finds, not from a stored result.
  void Check(const HostileFile& f) {
    SCOPED_TRACE(f.name);
    WriteFile("h.dat", f.bytes);
    const std::string path = Path("h.dat");
    const std::vector<std::string> lines = LinesByRule(f.bytes);
    // Ten header lines make a DataFile even with no record behind them: 10 lines give 0 records,
    // 12 give 2, and 9 are refused.
    const bool dataFile = lines.size() >= 10;
    const std::size_t records = dataFile ? lines.size() - 10 : 0;
    {
      SCOPED_TRACE("orbdex-export");
      for (const std::vector<std::string>& how :
           {std::vector<std::string>{}, {"--encoding", "cp437"}, {"--format", "csv"}}) {
        std::vector<std::string> args = how;
        args.push_back(path);
        Result r = Call(ExportMain, args);
        if (!dataFile) {
          EXPECT_EQ(r.code, 2);
          EXPECT_NE(r.err.find("Not a DataFile: fewer than 10 lines"), std::string::npos) << r.err;
          EXPECT_EQ(r.out, "");
          continue;
        }
        EXPECT_EQ(r.code, 0) << r.err;
        // The test for empty comes first because the plain run has no how[0] to look at.
        if (how.empty() || how[0] == "--encoding") {
          // One line a record, ten values each.
          EXPECT_EQ(Count(r.out, "\n"), records);
          // With the count of line ends above, this shows that no value lets a raw tab or line end
          // through: 3 records give exactly 3 line ends and 27 tabs.
          EXPECT_EQ(Count(r.out, "\t"), 9 * records);
        } else {
          EXPECT_EQ(Count(r.out, "\r\n"), records + 1);  // and the labels
        }
      }
    }
    {
      SCOPED_TRACE("orbdex-check");
      Result r = Call(CheckMain, {path});
      if (!dataFile) {
        EXPECT_EQ(r.code, 2);
        EXPECT_NE(r.err.find("Not a DataFile: fewer than 10 lines"), std::string::npos) << r.err;
      } else if (std::string(f.name) == "nine separators") {
        // The one kind that is expected to have no finding. It is picked by its name, so a new
        // name in HostileFiles must be followed here.
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_EQ(r.out, "");
      } else {
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.out, "");
        std::istringstream findings(r.out);
        for (std::string line; std::getline(findings, line);)
          EXPECT_EQ(line.rfind(path + ":", 0), 0u) << line;
      }
    }
    {
      SCOPED_TRACE("orbdex-import");
      // Read as a tab file whatever it holds: bytes as they are, and as
      // UTF-8, and as CSV.
      const struct {
        std::vector<std::string> args;
        // Set where every byte can be read as a character, as in code page 437. The other two ways
        // may refuse the file, but then with code 2, a message and no output.
        bool mustRead;
      } ways[] = {{{"--format", "tsv", "--encoding", "cp437"}, true},
                  {{"--format", "tsv"}, false},
                  {{"--format", "csv"}, false}};
      for (const auto& how : ways) {
        // The output of the way before must go: the import refuses a file that is not empty
        // without --force, and a leftover would also spoil the Exists check below.
        std::filesystem::remove(Path("out.dat"));
        std::vector<std::string> args = how.args;
        args.insert(args.end(), {"-o", Path("out.dat"), path});
        Result r = Import(args);
        if (how.mustRead) {
          EXPECT_EQ(r.code, 0) << r.err;
        }
        if (r.code == 0) {
          ExpectWellFormed(ReadFile("out.dat"));
        } else {
          EXPECT_EQ(r.code, 2);
          EXPECT_NE(r.err, "");
          EXPECT_FALSE(Exists("out.dat"));
        }
      }
      EXPECT_TRUE(LeftoverTemps().empty());
    }
    // The tools only read their input. Compared inside EXPECT_TRUE so that a failure does not
    // print a file of many megabytes.
    EXPECT_TRUE(ReadFile("h.dat") == f.bytes);
  }
};

TEST_F(HostileToolsTest, EveryKindThroughEachTool) {
  int tried = 0;
  for (const HostileFile& f : HostileFiles(false)) {
    Check(f);
    ++tried;
  }
  std::cout << "hostile files tried through the tools: " << tried << "\n";
}

TEST_F(HostileToolsTest, ALineOf50MegabytesThroughEachTool) {
  // Relies on the long line being the last entry of the list; a kind added behind it would be
  // tried in its place.
  Check(HostileFiles(true).back());
  std::cout << "hostile files tried through the tools: 1\n";
}

TEST_F(HostileToolsTest, NoDataFileNamedOrFound) {
  const struct {
    const char* name;
    std::vector<std::string> args;
  } cases[] = {{"none given", {}}, {"a missing one", {Path("missing.dat")}}, {"a folder", {work_}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Result e = Call(ExportMain, c.args), k = Call(CheckMain, c.args);
    EXPECT_EQ(e.code, 2);
    EXPECT_EQ(k.code, 2);
    EXPECT_NE(e.err, "");
    EXPECT_NE(k.err, "");
    // The output is named even when no input is, so the refusal is about the input.
    std::vector<std::string> args = {"-o", Path("out.dat")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Result i = Import(args);
    EXPECT_EQ(i.code, 2);
    EXPECT_NE(i.err, "");
    EXPECT_FALSE(Exists("out.dat"));
  }
}

// A FIFO, a device or a socket named as the input is refused at once with
// code 5: never waited on (a FIFO without a writer) or read without end
// (/dev/zero). Standard input, `-`, stays the way to read from a pipe.
TEST_F(HostileToolsTest, NonRegularInputsAreRefusedAtOnce) {
  // The link leads to the FIFO, so the kind of file must be judged behind the link, not by the
  // link itself.
  const std::string fifo = Path("fifo"), link = Path("link"), sock = Path("sock");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_symlink(fifo, link);
  int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  sock.copy(a.sun_path, sizeof a.sun_path - 1);
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  for (const std::string& input : {fifo, link, sock, std::string("/dev/zero")}) {
    SCOPED_TRACE(input);
    // Run in a child with a time limit, so that a tool that waits on the FIFO or reads /dev/zero
    // without end shows up as timedOut and does not hang the tests.
    ChildResult r = InChild(
        [&] {
          std::string got;
          // The outcomes go back to the parent as text, one line a tool in the order export,
          // check, import.
          for (Result t : {Call(ExportMain, {input}), Call(CheckMain, {input}),
                           Import({"--format", "csv", "-o", Path("out.dat"), input})})
            got +=
                std::to_string(t.code) + (t.err.find("error 5") != std::string::npos ? " error 5\n" : "\n");
          return got + (Exists("out.dat") ? "written" : "nothing written");
        },
        5);
    EXPECT_FALSE(r.timedOut) << "it blocked";
    EXPECT_EQ(r.out, "2 error 5\n2 error 5\n2 error 5\nnothing written");
  }
  ::close(s);
}

}  // namespace
}  // namespace orbdex::test
