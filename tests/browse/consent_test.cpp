// "Filename for New File:" never empties or replaces a file that holds
// anything without the user's consent: at start-up, F3 and both imports.

#include <filesystem>
#include <functional>

#include "store/lock.h"
#include "support/new_file_places.h"
#include "support/program.h"

namespace orbdex::test {
namespace {

// Each test runs the same steps at every place in NewFilePlaces(), and sets the files up again on
// each pass because a run may have changed them.
class ConsentTest : public ProgramTest {
 protected:
  // One record with a value in it, so the file is not empty and any change to its bytes shows.
  const std::string kKeep = DataFileBytes({Rec10({"precious"})});
  // What a newly made DataFile holds: one record of nine 0xFE separators, which is ten empty
  // fields.
  const std::string kNew = DataFileBytes({Repeat(0xFE, 9)});
  void SetUpOpen() {
    WriteFile("open.dat", DataFileBytes({Rec10({"open"})}));
    WriteFile("in.txt", "tab\tline\r\n");
    // The length 14 is given because the bytes include NULs: 5 for HEADR, 7 escaped, 2 for xy.
    // Without it the string would end after 7 bytes, at the first NUL.
    WriteFile("in.pbk", std::string("HEADR\x01\x08\x00\x01\x01\x00\x00xy", 14));
    WriteEnv("open.dat");
  }
};

// Only y or Y is consent: a bare Enter takes the n already shown, and x counts as no too.
TEST_F(ConsentTest, TheDefaultAnswerKeepsTheFileByteForByte) {
  for (const NewFilePlace& p : NewFilePlaces()) {
    for (const char* answer : {"", "n", "x"}) {
      SCOPED_TRACE(std::string(p.name) + ", answer '" + answer + "'");
      SetUpOpen();
      // Must follow SetUpOpen, which points the environment at open.dat. The tests never create
      // gone.dat, so the program has to ask for a name as it starts.
      if (std::string(p.name) == "start-up") WriteEnv("gone.dat");
      WriteFile("cards.dat", kKeep);
      Keys keys = p.before;
      keys.Text("cards.dat").Enter().Mark("question");
      if (*answer) keys.Text(answer);
      keys.Enter().Mark("after");
      Run(keys.Esc());
      EXPECT_EQ(Row(At("question"), 1), "Confirm: Replace existing file (y/n)? n");
      EXPECT_EQ(ReadFile("cards.dat"), kKeep);
      EXPECT_TRUE(LeftoverTemps().empty());
      // An import is left as it was, in Import mode; the others ask again.
      if (p.import)
        EXPECT_EQ(Row(At("after"), 1).substr(34), "Import");
      else
        EXPECT_EQ(Row(At("after"), 1), "Filename for New File:");
    }
  }
}

TEST_F(ConsentTest, YesReplacesIt) {
  for (const NewFilePlace& p : NewFilePlaces()) {
    for (const char* yes : {"y", "Y"}) {
      SCOPED_TRACE(std::string(p.name) + ", " + yes);
      SetUpOpen();
      if (std::string(p.name) == "start-up") WriteEnv("gone.dat");
      WriteFile("cards.dat", kKeep);
      Run(Keys(p.before).Then(Keys().Text("cards.dat").Enter().Text(yes).Enter().Mark("after").F(10)));
      EXPECT_EQ(Row(At("after"), 1).substr(0, 9), "cards.dat");
      EXPECT_NE(ReadFile("cards.dat"), kKeep);
      // An import goes on to put its own records in the file, so only the other places leave
      // exactly kNew.
      if (!p.import) {
        EXPECT_EQ(ReadFile("cards.dat"), kNew);
      }
    }
  }
}

// No answer is typed after the name, so a question would still stand on row 1 at "after" and fail
// the title check.
TEST_F(ConsentTest, AnEmptyFileIsReplacedWithoutAQuestion) {
  for (const NewFilePlace& p : NewFilePlaces()) {
    SCOPED_TRACE(p.name);
    SetUpOpen();
    if (std::string(p.name) == "start-up") WriteEnv("gone.dat");
    WriteFile("empty.dat", "");
    Run(Keys(p.before).Then(Keys().Text("empty.dat").Enter().Mark("after").F(10)));
    EXPECT_EQ(Row(At("after"), 1).substr(0, 9), "empty.dat");
    EXPECT_NE(ReadFile("empty.dat"), "");
  }
}

TEST_F(ConsentTest, ANameThatCannotBeReplacedIsRefusedBeforeAnyQuestion) {
  // A folder, and a DataFile another program has open: refused with code 5
  // first, and no question.
  std::filesystem::create_directories(work_ + "/folder.dat");
  // Written once, outside the loops, because the lock below is held on it until the test ends.
  WriteFile("held.dat", kKeep);
  FileSystem other(DriveMap{}, work_);
  DataFileLock held(other);
  ASSERT_TRUE(held.Take("held.dat"));
  for (const NewFilePlace& p : NewFilePlaces()) {
    for (const char* name : {"folder.dat", "held.dat"}) {
      SCOPED_TRACE(std::string(p.name) + ", " + name);
      SetUpOpen();
      if (std::string(p.name) == "start-up") WriteEnv("gone.dat");
      Run(Keys(p.before).Then(Keys().Text(name).Enter().Mark("refused").Esc().Mark("then")));
      EXPECT_EQ(Row(At("refused"), 1), "Error 5:No File access-Press <ESC>");
      EXPECT_NE(Row(At("then"), 1), "Confirm: Replace existing file (y/n)? n");
      EXPECT_EQ(ReadFile("held.dat"), kKeep);
    }
  }
}

}  // namespace
}  // namespace orbdex::test
