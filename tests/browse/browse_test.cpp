// Browse mode: moving between fields and records.

#include "support/program.h"

namespace orbdex::test {
namespace {

class BrowseTest : public ProgramTest {
 protected:
  void Open(const std::string& bytes) {
    WriteFile("b.dat", bytes);
    WriteEnv("b.dat");
  }
  static std::vector<std::string> Values(const std::string& prefix) {
    std::vector<std::string> v;
    for (int k = 1; k <= 10; ++k) v.push_back(prefix + std::to_string(k));
    return v;
  }
  // The highlighted field of a default-layout screen, 0 when none is.
  static int HighlightedField(const Snapshot& s) {
    int found = 0;
    for (int k = 1; k <= 10; ++k)
      if (Attrs(s, k + 3).find('#') != std::string::npos) {
        EXPECT_EQ(found, 0) << "two fields highlighted";
        found = k;
      }
    return found;
  }
  static std::string Counter(const Snapshot& s) { return RightTrim(s.text[0].substr(17, 16)); }
};

TEST_F(BrowseTest, FieldMovesWrapBothWays) {
  Open(DataFileBytes({Rec(Values("v"))}));
  Keys keys;
  for (int i = 0; i < 10; ++i) keys.Tab();
  keys.ShiftTab().Up().Down();
  Run(keys);
  const auto& s = Snapshots();
  const int expected[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1, 10, 9, 10};
  ASSERT_EQ(s.size(), 14u);
  for (std::size_t i = 0; i < 14; ++i) EXPECT_EQ(HighlightedField(s[i]), expected[i]) << "after key " << i;
  // Only the value's own cells are highlighted, and it is redrawn in place.
  EXPECT_EQ(Attrs(s[1], 5), std::string(9, '.') + "##" + std::string(29, '.'));
  EXPECT_EQ(Row(s[1], 5), "Field 2: v2");
  EXPECT_EQ(Row(s[1], 4), "Field 1: v1");
  EXPECT_EQ(s.back().beepsSoFar, 0);
}

TEST_F(BrowseTest, RecordMovesStopAtTheEndsWithABeepAndLandOnField1) {
  Open(DataFileBytes({Rec(Values("a")), Rec(Values("b")), Rec(Values("c"))}));
  Run(Keys().Tab().Tab().Right().Right().Right().Tab().End().Home().Left().Left().End());
  const auto& s = Snapshots();
  struct Step {
    std::string counter, field1;
    int field, beeps;
  };
  const Step steps[] = {
      {"1/3", "a1", 1, 0},  // start
      {"1/3", "a1", 2, 0},  // Tab
      {"1/3", "a1", 3, 0},  // Tab
      {"2/3", "b1", 1, 0},  // Right
      {"3/3", "c1", 1, 0},  // Right
      {"3/3", "c1", 1, 1},  // Right at the last: beep, redrawn
      {"3/3", "c1", 2, 1},  // Tab
      {"3/3", "c1", 1, 1},  // End: no beep
      {"1/3", "a1", 1, 1},  // Home
      {"1/3", "a1", 1, 2},  // Left at the first: beep
      {"1/3", "a1", 1, 3},  // Left again
      {"3/3", "c1", 1, 3},  // End
  };
  ASSERT_EQ(s.size(), std::size(steps));
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Counter(s[i]), steps[i].counter);
    EXPECT_EQ(Row(s[i], 4), "Field 1: " + steps[i].field1);
    EXPECT_EQ(HighlightedField(s[i]), steps[i].field);
    EXPECT_EQ(s[i].beepsSoFar, steps[i].beeps);
  }
}

TEST_F(BrowseTest, NoRecordsAtAll) {
  Open(DefaultHeader());
  Run(Keys().End().Right().Home().Left());
  const auto& s = Snapshots();
  const char* counters[] = {"1/0", "0/0", "0/0", "1/0", "1/0"};
  const int beeps[] = {0, 0, 1, 1, 2};
  ASSERT_EQ(s.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(Counter(s[i]), counters[i]) << i;
    EXPECT_EQ(s[i].beepsSoFar, beeps[i]) << i;
    EXPECT_EQ(Row(s[i], 4), "Field 1:") << i;
  }
}

TEST_F(BrowseTest, OverlapsAndPositionsOffTheScreen) {
  std::string header = Rec({"5", "4", "1", "4", "Name:"}) + "\r\n" +  // label covers its value
                       Rec({"3", "4", "100", "4", "L2"}) + "\r\n";    // label off-screen: after the value
  header += Rec({"1", "0", "38", "6", "Edge"}) + "\r\n";              // value off-screen: after "L2"
  for (int k = 4; k <= 10; ++k) header += Rec({"0", "0", "0", "0", ""}) + "\r\n";
  Open(header + Rec({"AB", "xy", "ZZ"}) + "\r\n");
  Run(Keys().Tab());
  const auto& s = Snapshots();
  // "Name:" covered "A", "xy" covered "me", "L2" and then "ZZ" went where the
  // cursor stood, and field 1's value was written highlighted last.
  EXPECT_EQ(Row(s[0], 4), "NaxyABZZ");
  EXPECT_EQ(Attrs(s[0], 4), "....##" + std::string(34, '.'));
  EXPECT_EQ(Row(s[0], 6), std::string(37, ' ') + "Edg");
  EXPECT_EQ(s[0].text[5].substr(40, 1), "e");  // the label runs on past column 40
  EXPECT_EQ(Row(s[1], 4), "NaxyABZZ");
  EXPECT_EQ(Attrs(s[1], 4), "..##" + std::string(36, '.'));
}

TEST_F(BrowseTest, FirstValueOffTheScreenLandsWhereTheBodyClearLeftTheCursor) {
  std::string header = Rec({"0", "4", "1", "5", "L1"}) + "\r\n";
  for (int k = 2; k <= 10; ++k) header += Rec({"0", "0", "0", "0", ""}) + "\r\n";
  Open(header + Rec({"top"}) + "\r\n");
  Run(Keys());
  // Written at (1, 1), over the start of the title bar, which was drawn first;
  // the highlighted copy goes where the cursor stood after the last write.
  EXPECT_EQ(Row(Last(), 1), "topat            1/1              Browse");
  EXPECT_EQ(Attrs(Last(), 1).substr(0, 3), "...");
  EXPECT_EQ(Row(Last(), 5), "L1top");
  EXPECT_EQ(Attrs(Last(), 5).substr(0, 6), "..###.");
}

TEST_F(BrowseTest, F10QuitsAndOtherModesComeBack) {
  Open(DataFileBytes({Rec(Values("v"))}));
  // F6 Util and back with F2, F5 Import and back with Esc.
  EXPECT_EQ(Run(Keys().F(6).F(2).F(5).Esc().Tab().F(6).Esc().F(10)), 0);
  const auto& s = Snapshots();
  EXPECT_EQ(Row(s[1], 1), "b.dat            1/1                Util");
  EXPECT_EQ(Row(s[1], 15), "  Browse   Find    Sort");
  EXPECT_EQ(Row(s[1], 16), "Help");
  EXPECT_EQ(Row(s[2], 1), "b.dat            1/1              Browse");
  EXPECT_EQ(Row(s[3], 1), "b.dat            1/1              Import");
  EXPECT_EQ(Row(s[3], 15), "  Browse");
  EXPECT_EQ(Row(s[3], 16), "Help            Tab            .PBK");
  EXPECT_EQ(Row(s[4], 15), kBrowseRow15);
  // Util Esc redraws the record with field 1 highlighted.
  EXPECT_EQ(HighlightedField(s[6]), 2);
  EXPECT_EQ(HighlightedField(s[7]), 1);
}

}  // namespace
}  // namespace orbdex::test
