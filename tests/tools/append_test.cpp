// orbdex-import --append: records added to an existing DataFile in one safe
// rewrite, by label or by position, keeping its layout and its line ends,
// all or nothing, with its lock held throughout and the change check before
// the rename.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>

#include "store/datafile.h"
#include "support/program.h"
#include "tools/pause_point.h"
#include "tools/run_tool.h"

namespace orbdex::test {
namespace {

// A LayoutHeader of these labels, lines ending in `end`.
std::string Header(const std::vector<std::string>& labels, const std::string& end = "\r\n") {
  std::string h;
  for (int k = 1; k <= 10; ++k)
    h += Rec({"10", std::to_string(k + 3), "1", std::to_string(k + 3),
              k <= static_cast<int>(labels.size()) ? labels[static_cast<std::size_t>(k - 1)] : ""}) +
         end;
  return h;
}

class AppendTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    contacts_ = Header({"Name:", "Phone:", "Phone 2:", "E-mail:", "E-mail 2:", "Street:", "City:", "Country:",
                        "Company:", "Note:"}) +
                Rec10({"Ada Lovelace", "+44 1"}) + "\r\n";
    WriteFile("contacts.dat", contacts_);
    WriteFile("new.vcf",
              "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Grace Hopper\r\nEMAIL:grace@navy.example\r\nEND:VCARD\r\n");
  }
  ToolRun Append(const std::vector<std::string>& more, const std::string& target = "contacts.dat") {
    std::vector<std::string> args = {"--append", "-o", Path(target)};
    args.insert(args.end(), more.begin(), more.end());
    return RunTool("orbdex-import", args);
  }
  std::string contacts_;
};

TEST_F(AppendTest, ByLabelOntoAContactDataFile) {
  ToolRun r = Append({Path("new.vcf")});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "1 record written\n  added to " + Path("contacts.dat") + ", placed by label\n");
  EXPECT_EQ(ReadFile("contacts.dat"),
            contacts_ + Rec10({"Grace Hopper", "", "", "grace@navy.example"}) + "\r\n");
  EXPECT_TRUE(LeftoverTemps().empty());
}

// Labels in another order, another case, without colons; a file without
// a line end at its end and with a Ctrl-Z before lines that it hid (F8's
// rule: the Ctrl-Z goes, every line stays).
TEST_F(AppendTest, ByLabelOntoAPlainDataFile) {
  const std::string header = Header({"phone", "NAME:", "Note:"});
  WriteFile("plain.dat", header + Rec10({"555", "Bob"}) + "\r\n" + Rec10({"556", "Eve"}) + "\x1A" +
                             Rec10({"557", "Hidden"}));
  WriteFile("people.csv", "Name,Phone\nCarol,558\nDan,\n");
  ToolRun r = Append({Path("people.csv")}, "plain.dat");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadFile("plain.dat"), header + Rec10({"555", "Bob"}) + "\r\n" + Rec10({"556", "Eve"}) +
                                       Rec10({"557", "Hidden"}) + "\r\n" + Rec10({"558", "Carol"}) + "\r\n" +
                                       Rec10({"", "Dan"}) + "\r\n");
}

// A DataFile whose LayoutHeader lines end in LF gets its new lines ended
// so too.
TEST_F(AppendTest, AFileOfLfLineEndsKeepsThem) {
  const std::string lf = Header({"Name:"}, "\n") + Rec10({"Bob"}) + "\n";
  WriteFile("lf.dat", lf);
  WriteFile("one.csv", "Name\nCarol\n");
  ToolRun r = Append({Path("one.csv")}, "lf.dat");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadFile("lf.dat"), lf + Rec10({"Carol"}) + "\n");
}

// In a CR file an LF alone is a byte of its line, so a last line that ends
// in one has no line end yet: the new record must not join it.
TEST_F(AppendTest, ALastLineEndingInAnLfAloneIsEndedFirst) {
  const std::string header = Header({"Name:"});
  WriteFile("bare.dat", header + Rec10({"Bob"}) + "\n");
  WriteFile("one.csv", "Name\nCarol\n");
  ToolRun r = Append({Path("one.csv")}, "bare.dat");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadFile("bare.dat"), header + Rec10({"Bob"}) + "\n\r\n" + Rec10({"Carol"}) + "\r\n");
}

TEST_F(AppendTest, ByPositionAndTheRefusals) {
  WriteFile("rows.tsv", "a\tb\tc\n");
  WriteFile("odd.csv", "Name,Shoe size\nAda,38\n");
  WriteFile("short.dat",
            "1\xFE"
            "2\r\n");
  WriteFile("lossy.csv", "Name\n\xE2\x82\xAC\n");
  // Without labels a value has no place but by position.
  ToolRun noLabels = Append({Path("rows.tsv")});
  EXPECT_EQ(noLabels.code, 2);
  EXPECT_NE(noLabels.err.find("a value in field 1, which has no label to place it by"), std::string::npos)
      << noLabels.err;
  const struct {
    std::vector<std::string> args;
    std::string target;
    int code;
    std::string says;
  } refused[] = {
      {{Path("odd.csv")},
       "contacts.dat",
       2,
       "the input's labels 'Shoe size:' are not labels of " + Path("contacts.dat")},
      {{Path("rows.tsv")}, "short.dat", 2, Path("short.dat") + ": Not a DataFile: fewer than 10 lines"},
      {{Path("rows.tsv")},
       "missing.dat",
       2,
       "cannot read " + Path("missing.dat") + ": No such file or directory (error 2)"},
      {{"--strict", Path("lossy.csv")}, "contacts.dat", 1, "1 record read, none written"},
      {{"--format=vcard", work_ + "/./contacts.dat"}, "contacts.dat", 2, "is the input"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.says);
    ToolRun r = Append(c.args, c.target);
    EXPECT_EQ(r.code, c.code);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  EXPECT_EQ(ReadFile("contacts.dat"), contacts_);
  EXPECT_TRUE(LeftoverTemps().empty());
  ToolRun byPosition = Append({"--by-position", Path("rows.tsv")});
  EXPECT_EQ(byPosition.code, 0) << byPosition.err;
  EXPECT_NE(byPosition.err.find("placed by position"), std::string::npos);
  EXPECT_EQ(ReadFile("contacts.dat"), contacts_ + Rec10({"a", "b", "c"}) + "\r\n");
}

// A DataFile another program has open: refused, untouched. And while an
// append holds it, Orbdex opening it is refused.
TEST_F(AppendTest, TheLockIsHeldThroughout) {
  {
    PausePoint holding(FileOp::Read, "held");
    holding.Start([&] {
      FileSystem files(DriveMap{}, work_);
      DataFile open(files);
      if (open.Open(Path("contacts.dat")) != 0) return 1;
      holding.Hooks().faultHook(FileOp::Read, "held");  // stands here, the DataFile open
      return 0;
    });
    ASSERT_TRUE(holding.Reached());
    ToolRun r = Append({Path("new.vcf")});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err,
              "orbdex-import: " + Path("contacts.dat") + " is open in Orbdex or another Orbdex tool\n");
    holding.Release();
    EXPECT_EQ(holding.Wait(), 0);
    EXPECT_EQ(ReadFile("contacts.dat"), contacts_);
  }
  PausePoint atRename(FileOp::Rename, "/orbdex.tmp.");
  atRename.Start([&] {
    return RunTool("orbdex-import", {"--append", "-o", Path("contacts.dat"), Path("new.vcf")}, "",
                   atRename.Hooks())
        .code;
  });
  ASSERT_TRUE(atRename.Reached());
  FileSystem files(DriveMap{}, work_);
  DataFile other(files);
  EXPECT_EQ(other.Open(Path("contacts.dat")), 5);
  atRename.Release();
  const int status = atRename.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(other.Open(Path("contacts.dat")), 0);
  EXPECT_EQ(other.recordCount(), 2);
}

// Another program appends while the records are added: nothing is added,
// and its line stays.
TEST_F(AppendTest, AChangeMeanwhileLeavesTheFileAsItIsNow) {
  std::string big = contacts_;
  for (int i = 0; i < 3000; ++i) big += Rec10({"person " + std::to_string(i), "555 0100"}) + "\r\n";
  WriteFile("contacts.dat", big);
  PausePoint atWrite(FileOp::Write, "/orbdex.tmp.");
  atWrite.Start([&] {
    return RunTool("orbdex-import", {"--append", "-o", Path("contacts.dat"), Path("new.vcf")}, "",
                   atWrite.Hooks())
        .code;
  });
  ASSERT_TRUE(atWrite.Reached());
  const std::string line = Rec10({"appended meanwhile"}) + "\r\n";
  int fd = ::open(Path("contacts.dat").c_str(), O_WRONLY | O_APPEND);
  ASSERT_EQ(::write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  ::close(fd);
  atWrite.Release();
  const int status = atWrite.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
  EXPECT_TRUE(ReadFile("contacts.dat") == big + line);
  EXPECT_TRUE(LeftoverTemps().empty());
}

// Another program changes a value in place while the records are added,
// the file's size unchanged (only its modification time tells): nothing is
// added, and their value stays.
TEST_F(AppendTest, AValueChangedInPlaceAtTheSameSizeMeanwhileStays) {
  std::string big = contacts_;
  for (int i = 0; i < 3000; ++i) big += Rec10({"person " + std::to_string(i), "555 0100"}) + "\r\n";
  WriteFile("contacts.dat", big);
  // Last written an hour ago: the change gets a modification time of its own.
  const timespec anHourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, Path("contacts.dat").c_str(), anHourAgo, 0), 0);
  const std::size_t at = big.find("Ada Lovelace");
  ASSERT_NE(at, std::string::npos);
  PausePoint atWrite(FileOp::Write, "/orbdex.tmp.");
  atWrite.Start([&] {
    return RunTool("orbdex-import", {"--append", "-o", Path("contacts.dat"), Path("new.vcf")}, "",
                   atWrite.Hooks())
        .code;
  });
  ASSERT_TRUE(atWrite.Reached());
  const int fd = ::open(Path("contacts.dat").c_str(), O_WRONLY);
  ASSERT_EQ(::pwrite(fd, "Ada Byron", 9, static_cast<off_t>(at)), 9);
  ::close(fd);
  std::string theirs = big;
  theirs.replace(at, 9, "Ada Byron");
  ASSERT_EQ(ReadFile("contacts.dat").size(), big.size());
  atWrite.Release();
  const int status = atWrite.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
  EXPECT_TRUE(ReadFile("contacts.dat") == theirs) << "the other program's value was overwritten";
  EXPECT_TRUE(LeftoverTemps().empty());
}

}  // namespace
}  // namespace orbdex::test
