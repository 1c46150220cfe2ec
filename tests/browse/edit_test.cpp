// Edit mode: the one-line editor and saving an edited record.

#include "support/program.h"

namespace orbdex::test {
namespace {

// Each test starts from a three-record e.dat that the environment file names, so a run opens on
// record 1 of 3. A test needing other contents overwrites e.dat before Run.
class EditTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    WriteFile("e.dat", Original());
    WriteEnv("e.dat");
  }
  static std::string Original() {
    return DataFileBytes({Rec({"r1", "one"}), Rec({"r2", "two"}), Rec({"r3", "three"})});
  }
  // Reads the file back from disk, so it proves what was saved, whatever the screen shows.
  std::string Data() const { return ReadFile("e.dat"); }
  static std::string Counter(const Snapshot& s) { return RightTrim(s.text[0].substr(17, 16)); }
};

// Field k sits on row k + 3, and the nine characters of "Field 2: " put its value at column 10.
TEST_F(EditTest, EnteringShowsTheValuePlainWithTheCursorOnIt) {
  Run(Keys().Tab().Enter().Mark("edit").F(2).Right().F(9).Mark("f9"));
  const Snapshot& s = At("edit");
  EXPECT_EQ(Row(s, 1), "e.dat            1/3                Edit");
  EXPECT_EQ(Row(s, 15), "  Browse");
  EXPECT_EQ(Row(s, 16), "Help");
  EXPECT_EQ(Row(s, 5), "Field 2: one");
  EXPECT_EQ(Attrs(s, 5), std::string(40, '.'));  // the edited value is not highlighted
  EXPECT_EQ(s.cursorX, 10);
  EXPECT_EQ(s.cursorY, 5);
  EXPECT_EQ(At("f9").cursorY, 4);  // after a record move the current field is 1
}

// A save takes the record out of its place and appends it: r1, r2, r3 becomes r1, r3, r2x, and the
// counter follows it to 3/3. Tab puts the cursor at the start of field 2, so N lands before "two"
// and leaves the cursor at column 11.
TEST_F(EditTest, SavedRecordMovesToTheEnd) {
  Run(Keys().Right().F(9).End().Text("x").Tab().Text("N").Mark("typing").F(2).Mark("saved").F(10));
  EXPECT_EQ(Data(), DataFileBytes({Rec({"r1", "one"}), Rec({"r3", "three"}), Rec10({"r2x", "Ntwo"})}));
  EXPECT_EQ(Row(At("typing"), 4), "Field 1: r2x");
  EXPECT_EQ(Row(At("typing"), 5), "Field 2: Ntwo");
  EXPECT_EQ(At("typing").cursorX, 11);
  const Snapshot& s = At("saved");
  EXPECT_EQ(Row(s, 1), "e.dat            3/3              Browse");
  EXPECT_EQ(Row(s, 4), "Field 1: r2x");
  EXPECT_EQ(Attrs(s, 4).substr(9, 3), "###");
  EXPECT_EQ(Row(s, 15).substr(0, 8), "  Layout");
  EXPECT_TRUE(LeftoverTemps().empty());
}

// None of these keys marks the record as changed, not even Backspace, which here has nothing
// before the cursor. The order in the file and the 1/3 counter would both shift if one did.
TEST_F(EditTest, LeavingWithoutAnEditingKeyWritesNothing) {
  Run(Keys()
          .F(9)
          .Right()
          .Left()
          .End()
          .Home()
          .Tab()
          .ShiftTab()
          .Esc()
          .Backspace()
          .PgUp()
          .F(3)
          .F(10)
          .F(2)
          .Mark("b")
          .F(10));
  EXPECT_EQ(Data(), Original());
  EXPECT_EQ(Counter(At("b")), "1/3");
  EXPECT_EQ(Row(At("b"), 4), "Field 1: r1");
}

// Del removes nothing here and the value stays r1, yet the record is saved and so moves last.
TEST_F(EditTest, DelPastTheEndStillCountsAsAnEdit) {
  Run(Keys().F(9).End().Del().F(2).Mark("b").F(10));
  EXPECT_EQ(Data(), DataFileBytes({Rec({"r2", "two"}), Rec({"r3", "three"}), Rec10({"r1", "one"})}));
  EXPECT_EQ(Counter(At("b")), "3/3");
}

TEST_F(EditTest, LongValuesShowWholeAndAreStoredAsTheirFirst40) {
  std::string fifty;
  for (int i = 0; i < 50; ++i) fifty.push_back(static_cast<char>('a' + i % 26));
  // Two Dels empty "r1" first, so the field holds just the fifty typed characters and the cursor
  // ends at 10 + 50 = 60.
  Run(Keys().F(9).Del().Del().Text(fifty).Mark("typed").Tab().Mark("moved").F(2).F(10));
  // Shown in full: columns 10 to 59 of the console's 80.
  EXPECT_EQ(At("typed").text[3].substr(9, 50), fifty);
  EXPECT_EQ(At("typed").cursorX, 60);
  EXPECT_EQ(Data(),
            DataFileBytes({Rec({"r2", "two"}), Rec({"r3", "three"}), Rec10({fifty.substr(0, 40), "one"})}));
}

// Each case starts in field 1 on "r1" with the cursor at column 10, so cursorX is 10 plus the
// characters before the cursor. Four Rights stop at 12, just after "r1", and the typed z moves it
// to 13.
TEST_F(EditTest, EditingKeys) {
  const struct {
    const char* name;
    Keys keys;
    std::string value;
    int cursorX;  // before the closing F2
    int beeps;
  } cases[] = {
      {"typing at the start inserts", Keys().Text("ab"), "abr1", 12, 0},
      {"End appends", Keys().End().Text("ab"), "r1ab", 14, 0},
      {"Right one past the end, no further", Keys().Right().Right().Right().Right().Text("z"), "r1z", 13, 0},
      {"Left at the start stays", Keys().Left().Text("z"), "zr1", 11, 0},
      {"Backspace removes before the cursor", Keys().End().Backspace().Text("X"), "rX", 12, 0},
      {"Del removes under the cursor", Keys().Del().Text("X"), "X1", 11, 0},
      {"Home", Keys().End().Home().Text("X"), "Xr1", 11, 0},
      {"Esc restores the field", Keys().Text("junk").Esc().End(), "r1", 12, 0},
      {"the field separator is refused", Keys().Char(0xFE).Text("a"), "ar1", 11, 1},
      {"255 and control bytes are ignored", Keys().Char(255).Char(1).Char(26).Text("a"), "ar1", 11, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case's save reordered the file, so it is rebuilt to put r1 first again.
    WriteFile("e.dat", Original());
    WriteEnv("e.dat");
    Keys keys = Keys().F(9);
    keys.Then(c.keys).Mark("before").F(2).Mark("after").F(10);
    Run(keys);
    EXPECT_EQ(At("before").cursorX, c.cursorX);
    EXPECT_EQ(At("before").beepsSoFar, c.beeps);
    EXPECT_EQ(Row(At("after"), 4), "Field 1: " + c.value);
  }
}

// Tab leaves the A in field 1 for good; the later Esc restores only field 2, from "Bone" to "one".
TEST_F(EditTest, EscDropsOnlyTheCurrentFieldsChanges) {
  Run(Keys().F(9).Text("A").Tab().Text("B").Mark("typed").Esc().Mark("esc").F(2).Mark("b").F(10));
  EXPECT_EQ(Row(At("typed"), 5), "Field 2: Bone");
  EXPECT_EQ(Row(At("esc"), 5), "Field 2: one");
  EXPECT_EQ(At("esc").cursorX, 10);
  // Still dirty: saved, with field 1 changed and field 2 as it was.
  EXPECT_EQ(Data(), DataFileBytes({Rec({"r2", "two"}), Rec({"r3", "three"}), Rec10({"Ar1", "one"})}));
}

TEST_F(EditTest, FieldMovesWrapAndEnterStaysInEditMode) {
  // Enter acts as a move to the next field: ShiftTab wraps from 1 to 10 (row 13), Enter wraps back
  // to 1 (row 4), and two Ups reach 9 (row 12).
  Run(Keys().F(9).ShiftTab().Mark("ten").Enter().Mark("one").Up().Up().Mark("nine"));
  EXPECT_EQ(At("ten").cursorY, 13);
  EXPECT_EQ(At("one").cursorY, 4);
  EXPECT_EQ(At("nine").cursorY, 12);
  EXPECT_EQ(Row(At("nine"), 1).substr(36), "Edit");
}

// The save happens before the help question, so Esc there cannot undo it. Editing resumes on the
// record's new place, 3/3, with the cursor back at the start, which is why Y goes in front of Z.
TEST_F(EditTest, F1SavesEvenWhenNoHelpOpensAndComesBackToEditing) {
  // Esc at the help file's question: no Help, after the save.
  Run(Keys().F(9).Text("Z").F(1).Esc().Mark("back").Text("Y").F(2).F(10));
  EXPECT_EQ(Row(At("back"), 1), "e.dat            3/3                Edit");
  EXPECT_EQ(Row(At("back"), 4), "Field 1: Zr1");
  EXPECT_EQ(At("back").cursorX, 10);
  EXPECT_EQ(Data(), DataFileBytes({Rec({"r2", "two"}), Rec({"r3", "three"}), Rec10({"YZr1", "one"})}));
  // Without a change F1 leaves Edit mode as it was.
  WriteFile("e.dat", Original());
  WriteEnv("e.dat");
  Run(Keys().F(9).End().F(1).Esc().Mark("same").F(2).F(10));
  // Column 12 is where End left the cursor, so an F1 with nothing to save does not reset it.
  EXPECT_EQ(At("same").cursorX, 12);
  EXPECT_EQ(Data(), Original());
}

// With only a header the counter reads 1/0, and the save has no old record to take out, so the
// typed one becomes 1/1.
TEST_F(EditTest, EditingInADataFileWithoutRecordsAddsTheRecord) {
  WriteFile("e.dat", DefaultHeader());
  Run(Keys().Mark("empty").F(9).Text("kept").F(2).Mark("b").F(10));
  EXPECT_EQ(Counter(At("empty")), "1/0");
  EXPECT_EQ(ReadFile("e.dat"), DataFileBytes({Rec10({"kept"})}));
  EXPECT_EQ(Counter(At("b")), "1/1");
  EXPECT_EQ(Row(At("b"), 4), "Field 1: kept");
}

TEST_F(EditTest, EditingTheOnlyRecord) {
  // Nine 0xFE separators make one record of ten empty fields. Saving must replace it, leaving
  // neither a blank record behind nor an empty file.
  WriteFile("e.dat", DataFileBytes({Repeat(0xFE, 9)}));
  Run(Keys().F(9).Text("first").F(2).Mark("b").F(10));
  EXPECT_EQ(Data(), DataFileBytes({Rec10({"first"})}));
  EXPECT_EQ(Counter(At("b")), "1/1");
}

}  // namespace
}  // namespace orbdex::test
