// New and deleted records, and the rewrite that never risks the DataFile.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "store/datafile.h"
#include "support/program.h"

namespace orbdex::test {
namespace {

// Drives the program with scripted keys against a DataFile on disk and checks that adding or
// deleting a record changes the file's bytes, the screen and the record count together. A test
// writes the file and names it through WriteEnv, calls Run, and then reads back the file and the
// snapshots taken at the marks. Tests that need a failure, or a look at the screen in
// mid-operation, set faultHook before Run: returning 0 lets the file operation go on, an errno
// value makes it fail. Deletes go through a temporary copy renamed into place, so several tests
// also look for leftover temporaries.
class RecordsTest : public ProgramTest {
 protected:
  void Open(const std::vector<std::string>& records) { OpenBytes(DataFileBytes(records)); }
  void OpenBytes(const std::string& bytes) {
    WriteFile("r.dat", bytes);
    WriteEnv("r.dat");
  }
  std::string Data() const { return ReadFile("r.dat"); }
  // The file name and its padding fill offsets 0 to 16 of the top row, so the counter starts at
  // offset 17. A row shorter than that would make substr throw.
  static std::string Counter(const Snapshot& s) { return RightTrim(s.text[0].substr(17, 16)); }
  static const std::string& Three() {
    static const std::string s = DataFileBytes({Rec({"r1"}), Rec({"r2"}), Rec({"r3"})});
    return s;
  }
};

TEST_F(RecordsTest, NewRecordAppendsAnEmptyLine) {
  Open({Rec({"r1"}), Rec({"r2"})});
  Run(Keys().Tab().F(8).Mark("new").F(10));
  EXPECT_EQ(Data(), DataFileBytes({Rec({"r1"}), Rec({"r2"}), Repeat(0xFE, 9)}));
  EXPECT_EQ(Counter(At("new")), "3/3") << Row(At("new"), 1);
  EXPECT_EQ(Row(At("new"), 4), "Field 1:");
  EXPECT_EQ(Row(At("new"), 1).substr(34), "Browse");
  EXPECT_EQ(state().recordCount, 3);
}

TEST_F(RecordsTest, DeleteAnswersAndPositions) {
  // The question comes with y already filled in, so Enter alone deletes. A typed y or Y deletes
  // too; "yes", an emptied answer and Esc leave the file alone.
  const struct {
    const char* name;
    Keys keys;
    std::vector<std::string> left;
    std::string counter, shown;
  } cases[] = {
      {"first, default answer", Keys().F(7).Enter(), {"r2", "r3"}, "1/2", "r2"},
      {"middle, Y", Keys().Right().F(7).Text("Y").Enter(), {"r1", "r3"}, "1/2", "r1"},
      {"last, y", Keys().End().F(7).Text("y").Enter(), {"r1", "r2"}, "2/2", "r2"},
      {"n", Keys().Right().F(7).Text("n").Enter(), {"r1", "r2", "r3"}, "2/3", "r2"},
      {"yes", Keys().F(7).Text("yes").Enter(), {"r1", "r2", "r3"}, "1/3", "r1"},
      {"Esc", Keys().F(7).Esc(), {"r1", "r2", "r3"}, "1/3", "r1"},
      {"empty answer", Keys().F(7).Backspace().Del().Enter(), {"r1", "r2", "r3"}, "1/3", "r1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OpenBytes(Three());
    Keys keys = c.keys;
    Run(keys.Mark("after").F(10));
    std::vector<std::string> recs;
    for (const auto& v : c.left) recs.push_back(Rec({v}));
    EXPECT_EQ(Data(), DataFileBytes(recs));
    // The record before the deleted one is shown next: deleting 3 of 3 gives 2/2, and 2 of 3 gives
    // 1/2. Deleting the first has none before it, so the old second record moves up and shows as
    // 1/2.
    EXPECT_EQ(Counter(At("after")), c.counter);
    EXPECT_EQ(Row(At("after"), 4), "Field 1: " + c.shown);
    // "Field 1: " is nine characters long, so offset 9 is where the two-character value begins.
    EXPECT_EQ(Attrs(At("after"), 4).substr(9, 2), "##");
    EXPECT_EQ(Row(At("after"), 1).substr(34), "Browse");
    EXPECT_TRUE(LeftoverTemps().empty());
  }
}

TEST_F(RecordsTest, DeleteAsksWithTheRecordNumber) {
  OpenBytes(Three());
  Run(Keys().End().F(7).Mark("ask").Text("n").Mark("typed").Enter());
  EXPECT_EQ(Row(At("ask"), 1), "Confirm: Delete record #3 (y/n)? y");
  EXPECT_EQ(At("ask").cursorX, 34);
  // The typed n takes the place of the offered y instead of joining it.
  EXPECT_EQ(Row(At("typed"), 1), "Confirm: Delete record #3 (y/n)? n");
}

TEST_F(RecordsTest, DeletingTheOnlyRecordLeavesOneEmptyRecord) {
  Open({Rec({"only", "one"})});
  Run(Keys().F(7).Enter().Mark("after").F(10));
  EXPECT_EQ(Data(), DataFileBytes({Repeat(0xFE, 9)}));
  EXPECT_EQ(Counter(At("after")), "1/1");
  EXPECT_EQ(state().recordCount, 1);
}

TEST_F(RecordsTest, DeleteWithNoRecordsRefusesWithABeep) {
  OpenBytes(DefaultHeader());
  // The Enter after the mark would accept the default y if a question were open, so the unchanged
  // file also shows that none was.
  Run(Keys().F(7).Mark("after").Enter().F(10));
  EXPECT_EQ(Data(), DefaultHeader());
  EXPECT_EQ(Counter(At("after")), "1/0");
  EXPECT_EQ(At("after").beepsSoFar, 1);
  EXPECT_EQ(Row(At("after"), 1).substr(0, 5), "r.dat");  // no question was asked
}

TEST_F(RecordsTest, RewriteShowsWaitAndCopiesOddLinesByteForByte) {
  std::string twelve = Rec({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"});
  std::string long60 = Rec({std::string(60, 'L'), "b"});
  std::string odd = "a\nb\xFE\x01\x7F\xFF";
  // "gone" ends in a lone CR and must still count as a line of its own, while the bare LF inside
  // the last line must not split it. That makes four records, hence 2/4 below.
  OpenBytes(DefaultHeader() + twelve + "\r\n" + Rec({"gone"}) + "\r" + long60 + "\r\n" + odd + "\r\n");
  std::vector<std::string> duringRename;
  faultHook = [&](FileOp op, const std::string& path) {
    // The screen is copied just before the rename, while the wait box is still up.
    if (op == FileOp::Rename && path.find("orbdex.tmp") != std::string::npos)
      for (int y = 1; y <= 16; ++y) duringRename.push_back(RightTrim(console().RowText(y)));
    return 0;
  };
  Run(Keys().Right().F(7).Enter().F(10));
  EXPECT_EQ(Data(), DefaultHeader() + twelve + "\r\n" + long60 + "\r\n" + odd + "\r\n");
  // Sixteen rows mean exactly one such rename; a second would give 32. It must hold before the
  // rows are indexed.
  ASSERT_EQ(duringRename.size(), 16u);
  EXPECT_EQ(duringRename[0], "r.dat            2/4                Wait");
  // Index 8 is screen row 9, where Field 6 stands, since Field 1 is on row 4.
  EXPECT_EQ(duringRename[8], "Field 6:\xB3     Please Wait...    \xB3");  // over the record
}

TEST_F(RecordsTest, AppendReplacesAClosingCtrlZAndEndsAnOpenLastLine) {
  const struct {
    const char* name;
    std::string tail, after;
  } cases[] = {
      {"Ctrl-Z at the end", Rec({"r1"}) + "\r\n\x1A", Rec({"r1"}) + "\r\n" + Repeat(0xFE, 9) + "\r\n"},
      {"no line end", Rec({"r1"}), Rec({"r1"}) + "\r\n" + Repeat(0xFE, 9) + "\r\n"},
      {"Ctrl-Z right after a line", Rec({"r1"}) + "\x1A", Rec({"r1"}) + "\r\n" + Repeat(0xFE, 9) + "\r\n"},
  };
  // All three tails must end up the same: r1, one line end, then the empty record. A Ctrl-Z is
  // never counted as a record, so the counter reads 2/2.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OpenBytes(DefaultHeader() + c.tail);
    Run(Keys().F(8).Mark("new").Left().Mark("back").F(10));
    EXPECT_EQ(Data(), DefaultHeader() + c.after);
    EXPECT_EQ(Counter(At("new")), "2/2");
    EXPECT_EQ(Row(At("back"), 4), "Field 1: r1");
  }
}

TEST_F(RecordsTest, AppendBehindACtrlZWithLinesAfterItKeepsThemAll) {
  // Another program's lines behind a byte 26: no byte of theirs is cut;
  // the bytes 26 go by a safe rewrite, and the new record follows them.
  OpenBytes(DefaultHeader() + Rec({"r1"}) + "\x1A\x1A" + Rec({"theirs"}) + "\r\n\x1A");
  Run(Keys().F(8).Mark("new").Left().Mark("back").F(10));
  // The two bytes 26 between r1 and "theirs" become a single line end, not an empty record, and
  // the one closing the file is dropped.
  EXPECT_EQ(Data(),
            DefaultHeader() + Rec({"r1"}) + "\r\n" + Rec({"theirs"}) + "\r\n" + Repeat(0xFE, 9) + "\r\n");
  EXPECT_EQ(Counter(At("new")), "3/3") << Row(At("new"), 1);
  EXPECT_EQ(Row(At("back"), 4), "Field 1: theirs");
  EXPECT_TRUE(LeftoverTemps().empty());
}

TEST_F(RecordsTest, FullDiskDuringTheRewriteLeavesTheDataFileAsItWas) {
  OpenBytes(Three());
  faultHook = [](FileOp op, const std::string& path) {
    return op == FileOp::Write && path.find("orbdex.tmp") != std::string::npos ? ENOSPC : 0;
  };
  int code = Run(Keys().F(7).Enter().Mark("fatal").Esc());
  EXPECT_EQ(code, 101);
  EXPECT_EQ(Row(At("fatal"), 1), "Fatal 101:Out of disk space-Press <ESC>");
  EXPECT_EQ(Data(), Three());
  EXPECT_TRUE(LeftoverTemps().empty());
  EXPECT_FALSE(Exists(EnvPath()));
}

TEST_F(RecordsTest, FullDiskDuringAnAppendLeavesNoHalfLine) {
  OpenBytes(DefaultHeader() + Rec({"r1"}) + "\r\n\x1A");
  // Here the DataFile's own writes fail, not the temporary's. The closing Ctrl-Z, which a
  // successful append replaces, must still be there afterwards.
  faultHook = [](FileOp op, const std::string& path) {
    return op == FileOp::Write && path.find("r.dat") != std::string::npos ? ENOSPC : 0;
  };
  EXPECT_EQ(Run(Keys().F(8).Esc()), 101);
  EXPECT_EQ(Data(), DefaultHeader() + Rec({"r1"}) + "\r\n\x1A");
}

TEST_F(RecordsTest, EveryFailingStepLeavesTheOldFileOrTheNewOne) {
  const std::string after = DataFileBytes({Rec({"r2"}), Rec({"r3"})});
  bool completed = false;
  // Each round fails one operation later than the last. With failAt 3, operations 1 and 2 pass,
  // the third fails and later ones pass again, so cleanup can still run. The first run to end with
  // code 0 stops the search; 200 only bounds it.
  for (int failAt = 1; !completed && failAt < 200; ++failAt) {
    for (int err : {ENOSPC, EIO}) {
      OpenBytes(Three());
      int ops = 0;
      faultHook = [&](FileOp op, const std::string&) {
        // Reads are neither failed nor counted, so the steps are those that can change something
        // on disk.
        if (op == FileOp::OpenRead || op == FileOp::Read) return 0;
        return ++ops == failAt ? err : 0;
      };
      // One key script serves both outcomes: F10 ends a good run, and Esc answers an error
      // message.
      int code = Run(Keys().F(7).Enter().F(10).Esc());
      std::string now = Data();
      EXPECT_TRUE(now == Three() || now == after) << "step " << failAt;
      EXPECT_TRUE(LeftoverTemps().empty()) << "step " << failAt;
      if (code == 0) {
        EXPECT_EQ(now, after);
        completed = true;
      }
    }
  }
  EXPECT_TRUE(completed);
}

TEST_F(RecordsTest, TheRewriteKeepsPermissionsLinksAndWorksUnderTheTemporaryName) {
  // Permissions.
  OpenBytes(Three());
  ::chmod(Path("r.dat").c_str(), 0640);
  // The rename puts a new file in place, so the old mode has to be carried over to it.
  Run(Keys().F(7).Enter().F(10));
  struct stat st {};
  ASSERT_EQ(::stat(Path("r.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // A symlinked DataFile stays a link; the file it names is replaced.
  std::filesystem::create_directories(work_ + "/real");
  WriteFile("real/target.dat", Three());
  std::filesystem::create_symlink(work_ + "/real/target.dat", work_ + "/link.dat");
  WriteEnv("link.dat");
  // Renaming onto the link itself would turn it into a plain file, so the replacement has to
  // happen in the target's directory, where leftovers are looked for.
  Run(Keys().F(7).Enter().F(10));
  EXPECT_TRUE(std::filesystem::is_symlink(work_ + "/link.dat"));
  EXPECT_EQ(ReadFile("real/target.dat"), DataFileBytes({Rec({"r2"}), Rec({"r3"})}));
  EXPECT_TRUE(LeftoverTemps("real").empty());

  // A DataFile named like the temporary file.
  WriteFile("orbdex.tmp", Three());
  WriteEnv("orbdex.tmp");
  // The usual temporary name is the DataFile itself here, so a copy written under it would destroy
  // its own source.
  Run(Keys().End().F(7).Enter().F(10));
  EXPECT_EQ(ReadFile("orbdex.tmp"), DataFileBytes({Rec({"r1"}), Rec({"r2"})}));
}

TEST_F(RecordsTest, ADataFileThatMayNotBeWrittenStaysAsItIs) {
  if (::geteuid() == 0)
    GTEST_SKIP() << "root may write any file (read-only mounts are in non_regular_files_test)";
  OpenBytes(Three());
  ::chmod(Path("r.dat").c_str(), 0444);
  // Said before the question, and the program goes on.
  EXPECT_EQ(Run(Keys().F(7).Mark("refused").Esc().F(10)), 0);
  EXPECT_EQ(Row(At("refused"), 1), "Error 5:No File access-Press <ESC>");
  EXPECT_EQ(Data(), Three());
}

}  // namespace
}  // namespace orbdex::test
