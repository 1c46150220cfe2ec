// A closed terminal and SIGTERM end the session as Quit does, whatever is
// under way: work in progress undone, an open question dropped, unsaved
// changes dropped, the open DataFile remembered; Ctrl-C stays a fatal end.

#include "support/program.h"

namespace orbdex::test {
namespace {

class SessionEndTest : public ProgramTest {
 protected:
  const std::string kEnvAtQuit = "Orbdex V1.0 (c) 2026 The Orbdex developers\r\na.dat\r\n\r\n";
  std::string Three() { return DataFileBytes({Rec({"r1"}), Rec({"r2"}), Rec({"r3"})}); }
};

TEST_F(SessionEndTest, EndsAsQuitWithItsOwnStatusWhateverIsOpen) {
  const struct {
    const char* name;
    Keys keys;
  } cases[] = {
      {"in Browse", Keys().Right()},
      {"in Edit, a change not saved", Keys().F(9).Text("changed")},
      {"in Layout, a name not saved", Keys().F(2).F(6).Text("X").Enter()},
      {"at the delete question", Keys().F(7)},
      {"at a prompt's answer", Keys().F(4).Text("b.d")},
      {"in Help", Keys().F(1).Enter()},
      {"in the field list of the sort", Keys().F(6).F(6).Down()},
  };
  for (const auto& c : cases) {
    for (bool hangUp : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (hangUp ? ", hang-up" : ", SIGTERM"));
      WriteFile("a.dat", Three());
      WriteEnv("a.dat");
      Keys keys = c.keys;
      if (hangUp)
        keys.HangUp();
      else
        keys.Terminate();
      keys.Char('z');
      int code = Run(keys);
      EXPECT_EQ(code, hangUp ? 129 : 143);
      EXPECT_EQ(ReadFile("a.dat"), Three());
      EXPECT_EQ(ReadFile(EnvPath()), kEnvAtQuit);
      EXPECT_EQ(frontEnd().keysLeft(), 1u);  // nothing waited for a key
      EXPECT_TRUE(LeftoverTemps().empty());
      EXPECT_EQ(RightTrim(console().RowText(24, 80)), "Orbdex V1.0 (c) 2026 The Orbdex developers");
    }
  }
}

TEST_F(SessionEndTest, WorkInProgressIsUndone) {
  // The interrupt arrives while the temporary file is being written.
  const struct {
    const char* name;
    const char* temp;
    Keys keys;
  } cases[] = {
      {"a delete", "orbdex.tmp", Keys().Right().F(7).Enter()},
      {"an edit save", "orbdex.tmp", Keys().F(9).Text("new").F(2)},
      {"leaving Layout", "orbdex.tmp", Keys().F(2).F(10)},
      {"a sort", "obsort.tmp", Keys().F(6).F(6).Enter()},
      {"a tab import", "orbdex.tmp", Keys().F(5).F(5).Text("in.txt").Enter().Text("new.dat").Enter()},
  };
  // Held at a pause point of the file layer: right after the temporary
  // file is made, and once its copy is complete, at its flush to disk right
  // before the rename.
  for (const auto& c : cases) {
    for (const auto& at : {std::pair{FileOp::Create, true},
                           {FileOp::Create, false},
                           {FileOp::Sync, true},
                           {FileOp::Sync, false}}) {
      // Plain variables, not a structured binding: the hook below captures
      // them, which Clang 14 does not allow of a binding.
      const FileOp pause = at.first;
      const bool hangUp = at.second;
      SCOPED_TRACE(std::string(c.name) + (hangUp ? ", hang-up" : ", SIGTERM") +
                   (pause == FileOp::Create ? ", temporary file made" : ", copy complete"));
      WriteFile("a.dat", Three());
      WriteFile("in.txt", "x\ty\r\n");
      WriteEnv("a.dat");
      std::string temp = c.temp;
      faultHook = [&, hangUp, pause](FileOp op, const std::string& path) {
        if (op == pause && path.find(temp) != std::string::npos)
          frontEnd().Push(hangUp ? Keys().HangUp() : Keys().Terminate());
        return 0;
      };
      int code = Run(c.keys);
      faultHook = nullptr;
      EXPECT_EQ(code, hangUp ? 129 : 143);
      EXPECT_EQ(ReadFile("a.dat"), Three());
      EXPECT_FALSE(Exists("new.dat"));
      EXPECT_TRUE(LeftoverTemps().empty());
      EXPECT_EQ(ReadFile(EnvPath()), kEnvAtQuit);
    }
  }
}

TEST_F(SessionEndTest, NoDataFileOpenYetLeavesTheEnvironmentFileAsItIs) {
  // The EnvironmentFile names a file that is gone: the new-file question.
  WriteEnv("gone.dat", "my.hlp");
  const std::string before = ReadFile(EnvPath());
  EXPECT_EQ(Run(Keys().Esc().Text("half").HangUp()), 129);
  EXPECT_EQ(ReadFile(EnvPath()), before);
  EXPECT_FALSE(Exists("half"));
  // No EnvironmentFile at all: none is made.
  std::remove(EnvPath().c_str());
  EXPECT_EQ(Run(Keys().Esc().Terminate()), 143);
  EXPECT_FALSE(Exists(EnvPath()));
}

TEST_F(SessionEndTest, CtrlCStaysTheUserBreak) {
  WriteFile("a.dat", Three());
  WriteEnv("a.dat");
  EXPECT_EQ(Run(Keys().F(9).Text("x").Break().Esc()), 255);
  EXPECT_EQ(Row(Last(), 1), "Fatal 255:Other-Press <ESC>");
  EXPECT_FALSE(Exists(EnvPath()));
  EXPECT_EQ(ReadFile("a.dat"), Three());
}

TEST_F(SessionEndTest, ABreakInLongWorkIsSeenBetweenWrites) {
  // A long rewrite writes nothing to the screen while it copies: the break
  // is seen by the copy itself, and the DataFile stays as it was.
  std::vector<std::string> recs;
  for (int i = 0; i < 60000; ++i) recs.push_back(Rec({"record " + std::to_string(i)}));
  const std::string big = DataFileBytes(recs);
  WriteFile("a.dat", big);
  WriteEnv("a.dat");
  int writes = 0;
  faultHook = [&](FileOp op, const std::string& path) {
    if (op == FileOp::Write && path.find("orbdex.tmp") != std::string::npos && ++writes == 3)
      frontEnd().Push(Keys().Break());
    return 0;
  };
  EXPECT_EQ(Run(Keys().F(7).Enter()), 255);
  EXPECT_EQ(writes, 3);  // no write after the one that saw the break
  EXPECT_TRUE(ReadFile("a.dat") == big);
  EXPECT_TRUE(LeftoverTemps().empty());
}

}  // namespace
}  // namespace orbdex::test
