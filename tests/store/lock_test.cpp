// Two programs on one DataFile: the second is refused, so that two saves
// can never overwrite each other.

#include "support/program.h"

namespace orbdex::test {
namespace {

using LockTest = ProgramTest;

TEST_F(LockTest, ASecondProgramIsRefusedTheOpenDataFile) {
  WriteFile("a.dat", DataFileBytes({Rec({"mine"})}));
  WriteFile("b.dat", DataFileBytes({Rec({"other"})}));
  WriteEnv("a.dat");
  // The first program keeps a.dat open (its App lives on after F10 here).
  Run(Keys().F(10));
  Second second(*this);
  second.Run(Keys()
                 .Mark("start")
                 .Esc()
                 .Text("b.dat")
                 .Enter()
                 .Text("y")
                 .Enter()
                 .F(4)
                 .Text("a.dat")
                 .Enter()
                 .Mark("open")
                 .Esc()
                 .F(3)
                 .Text("A.DAT")
                 .Enter()
                 .Mark("new")
                 .Esc()
                 .Text("c.dat")
                 .Enter()
                 .F(5)
                 .F(5)
                 .Text("b.dat")
                 .Enter()
                 .Text("a.dat")
                 .Enter()
                 .Mark("import")
                 .Esc()
                 .F(2)
                 .F(10));
  EXPECT_EQ(second.Row("start", 1), "Error 5:No File access-Press <ESC>");
  EXPECT_EQ(second.Row("open", 1), "Error 5:No File access-Press <ESC>");
  EXPECT_EQ(second.Row("new", 1), "Error 5:No File access-Press <ESC>");
  EXPECT_EQ(second.Row("import", 1), "Error 5:No File access-Press <ESC>");
  EXPECT_EQ(ReadFile("a.dat"), DataFileBytes({Rec({"mine"})}));
  EXPECT_EQ(second.app.state.dataFileName, "c.dat");
}

TEST_F(LockTest, TheLockGoesWithTheFileThatIsOpen) {
  WriteFile("a.dat", DataFileBytes({Rec({"a"})}));
  WriteFile("b.dat", DataFileBytes({Rec({"b"})}));
  WriteEnv("a.dat");
  // The first program moves on to b.dat: a.dat is free again.
  Run(Keys().F(4).Text("b.dat").Enter().F(10));
  WriteEnv("a.dat");
  Second second(*this);
  second.Run(Keys().Mark("start").F(10));
  EXPECT_EQ(second.Row("start", 1), "a.dat            1/1              Browse");
  // The first program still has b.dat.
  WriteEnv("b.dat");
  Second third(*this);
  third.Run(Keys().Mark("start").Esc());
  EXPECT_EQ(third.Row("start", 1), "Error 5:No File access-Press <ESC>");
}

}  // namespace
}  // namespace orbdex::test
