// New file (F3) and Open file (F4).

#include "support/program.h"

namespace orbdex::test {
namespace {

class NewOpenTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    WriteFile("a.dat", DataFileBytes({Rec({"a1"}), Rec({"a2"}), Rec({"a3"})}));
    WriteFile("b.dat", DataFileBytes({Rec({"b1"}), Rec({"b2"})}));
    WriteEnv("a.dat");
  }
};

TEST_F(NewOpenTest, NewFileAsksUntilANameIsGiven) {
  Run(Keys().F(3).Mark("1").Esc().Mark("2").Enter().Mark("3").Esc().Mark("4").Text("n.dat").Enter().F(10));
  for (const char* m : {"1", "2", "3", "4"}) EXPECT_EQ(Row(At(m), 1), "Filename for New File:") << m;
  EXPECT_EQ(At("4").beepsSoFar, 3);
  EXPECT_EQ(Row(Last(), 1), "n.dat            1/1              Browse");
  EXPECT_EQ(ReadFile("n.dat"), DataFileBytes({Repeat(0xFE, 9)}));
  EXPECT_EQ(ReadFile("a.dat"), DataFileBytes({Rec({"a1"}), Rec({"a2"}), Rec({"a3"})}));
  EXPECT_EQ(state().dataFileName, "n.dat");
}

TEST_F(NewOpenTest, NewFileThatCannotBeMadeAsksAgain) {
  Run(Keys()
          .F(3)
          .Text("nodir/n.dat")
          .Enter()
          .Mark("path")
          .Esc()
          .Mark("again")
          .Text("Q:\\x.dat")
          .Enter()
          .Mark("drive"));
  EXPECT_EQ(Row(At("path"), 1), "Error 3:Path not found-Press <ESC>");
  EXPECT_EQ(Row(At("again"), 1), "Filename for New File:");
  EXPECT_EQ(Row(At("drive"), 1), "Error 15:Invalid Drive No-Press <ESC>");
}

TEST_F(NewOpenTest, NewFileUnderTheOpenFilesNameEmptiesIt) {
  // Only with the user's consent.
  Run(Keys().F(3).Text("a.dat").Enter().Text("y").Enter().F(10));
  EXPECT_EQ(ReadFile("a.dat"), DataFileBytes({Repeat(0xFE, 9)}));
}

TEST_F(NewOpenTest, NewFileOnDriveC) {
  Run(Keys().F(3).Text("c:\\_dat\\cards.dat").Enter().F(10));
  // Case-blind: the existing _DAT folder is used, the new name kept as given.
  EXPECT_EQ(ReadFile(driveC_ + "/_DAT/cards.dat"), DataFileBytes({Repeat(0xFE, 9)}));
  EXPECT_EQ(Row(Last(), 1), "c:\\_dat\\cards.dat1/1              Browse");
}

TEST_F(NewOpenTest, OpenCancelledOrFailingChangesNothing) {
  Run(Keys()
          .Right()
          .Mark("before")
          .F(4)
          .Mark("prompt")
          .Esc()
          .Mark("cancelled")
          .F(4)
          .Text("none.dat")
          .Enter()
          .Mark("error")
          .Esc()
          .Mark("after"));
  EXPECT_EQ(Row(At("prompt"), 1), "Filename to Open:");
  EXPECT_EQ(At("cancelled").text, At("before").text);
  EXPECT_EQ(Row(At("error"), 1), "Error 2:File not found-Press <ESC>");
  EXPECT_EQ(At("after").text, At("before").text);
  EXPECT_EQ(At("after").attrs, At("before").attrs);
  EXPECT_EQ(Row(At("after"), 1), "a.dat            2/3              Browse");
}

TEST_F(NewOpenTest, OpenAnotherFileAndTheSameOneAgain) {
  Run(Keys()
          .Right()
          .F(4)
          .Text("B.DAT")
          .Enter()
          .Mark("opened")
          .Right()
          .Mark("moved")
          .F(4)
          .Text("B.DAT")
          .Enter()
          .Mark("again")
          .F(10));
  EXPECT_EQ(Row(At("opened"), 1), "B.DAT            1/2              Browse");
  EXPECT_EQ(Row(At("opened"), 4), "Field 1: b1");
  EXPECT_EQ(Row(At("moved"), 4), "Field 1: b2");
  EXPECT_EQ(Row(At("again"), 1), "B.DAT            1/2              Browse");
  EXPECT_EQ(Row(At("again"), 4), "Field 1: b1");
  // The name as typed reaches the file b.dat, and is remembered as typed.
  EXPECT_EQ(ReadFile(EnvPath()), "Orbdex V1.0 (c) 2026 The Orbdex developers\r\nB.DAT\r\n\r\n");
  EXPECT_FALSE(Exists("B.DAT"));  // and no second file beside it
}

}  // namespace
}  // namespace orbdex::test
