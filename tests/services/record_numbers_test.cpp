// The record each command leaves shown: the store's answer, whatever other
// programs did to the file between two keys.

#include <fstream>

#include "support/program.h"

namespace orbdex::test {
namespace {

// Runs the whole program on n.dat with scripted keys and checks which record a command leaves
// shown, by the title bar's counter and by field 1. Open must come before Run, because the program
// finds n.dat through the environment file that Open writes. A hook called between keys plays the
// other program and adds lines while the session is under way. A mark in the key script fixes the
// moment at which the screen is looked at.
class RecordNumbersTest : public ProgramTest {
 protected:
  void Open(const std::vector<std::string>& records) {
    WriteFile("n.dat", DataFileBytes(records));
    WriteEnv("n.dat");
  }
  // Another program appends `lines` records to n.dat after the first key.
  void AppendAfterFirstKey(int lines) {
    betweenKeys = [this, lines](int n) {
      if (n != 1) return;
      std::ofstream out(Path("n.dat"), std::ios::app | std::ios::binary);
      for (int i = 1; i <= lines; ++i) out << Rec10({"other " + std::to_string(i)}) << "\r\n";
    };
  }
  // The counter has 16 columns from column 18 on, after the 17 of the name.
  static std::string Counter(const Snapshot& s) { return RightTrim(s.text[0].substr(17, 16)); }
};

TEST_F(RecordNumbersTest, AfterOtherProgramsAddedLinesTheRecordJustAddedIsShown) {
  const struct {
    const char* name;
    Keys keys;
    std::string shown;  // field 1 of the record shown after
  } commands[] = {
      {"F8", Keys().F(8), ""},
      {"an edit saved", Keys().F(9).Text("mine").F(2), "mineb"},
  };
  for (const auto& c : commands) {
    for (int lines : {1, 2, 5}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(lines) + " lines");
      Open({Rec10({"a"}), Rec10({"b"})});
      AppendAfterFirstKey(lines);
      WatchRow1();
      Run(Keys().End().Then(c.keys).Mark("after").F(10));
      betweenKeys = nullptr;
      ASSERT_NE(std::find(row1Seen.begin(), row1Seen.end(), "DataFile changed: read anew"), row1Seen.end());
      // Two records from the start, the outside lines and the one the command adds: with 5 lines
      // that is 8, so the counter reads 8/8.
      const std::string last = std::to_string(2 + lines + 1);
      EXPECT_EQ(Counter(At("after")), last + "/" + last);
      EXPECT_EQ(state().currentRecord, 2 + lines + 1);
      EXPECT_EQ(state().fields[1].str(), c.shown);
    }
  }
}

TEST_F(RecordNumbersTest, EachCommandShowsTheRecordItAddedOrKept) {
  const struct {
    const char* name;
    Keys keys;
    std::string counter, shown;
  } cases[] = {
      {"F8 shows the new record", Keys().F(8), "4/4", ""},
      {"an edit shows the new version, the last", Keys().Right().F(9).Text("x").F(2), "3/3", "xb"},
      {"F7 shows the record before the one deleted", Keys().Right().Right().F(7).Enter(), "2/2", "b"},
      {"F7 on record 1 shows the next one, now record 1", Keys().F(7).Enter(), "1/2", "b"},
      {"F7 answered no keeps the record", Keys().Right().F(7).Text("n").Enter(), "2/3", "b"},
      {"leaving Layout keeps the record", Keys().Right().F(2).F(10), "2/3", "b"},
      {"the sort shows record 1", Keys().Right().F(6).F(6).Enter(), "1/3", "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Written anew for each case, so a delete or sort does not carry over to the next. The session
    // begins on record 1, which is why one Right leads to b.
    Open({Rec10({"a"}), Rec10({"b"}), Rec10({"c"})});
    Run(Keys().Then(c.keys).Mark("after").F(10));
    EXPECT_EQ(Counter(At("after")), c.counter);
    EXPECT_EQ(state().fields[1].str(), c.shown);
  }
}

}  // namespace
}  // namespace orbdex::test
