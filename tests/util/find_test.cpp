// Find: from the current record on, case-blind for a to z.

#include "util/find.h"

#include "support/program.h"

namespace orbdex::test {
namespace {

// Plays keystrokes into the program and compares screen snapshots, sound and clock with what a
// search should give. SetUp writes six records whose places the expected counters rely on, and
// names the file in the environment so that Run opens it. Find supplies the keys of one search,
// Counter and Highlighted read the record and field it ended on, and marks in the key sequence say
// when a snapshot is taken. Further tests call the byte functions directly, and the last one sets
// the program against a plain search over 4000 records.
class FindTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    WriteFile("f.dat", DataFileBytes({
                           Rec({"Smith", "a"}),                   // 1
                           Rec({"x", "y", "SMITH"}),              // 2
                           Rec({"smith", "smith"}),               // 3
                           Rec({"\x82mile", "ab", "cd"}),         // 4: a small e acute
                           Rec({std::string(45, 'z') + "tail"}),  // 5: "tail" past the 40th byte
                           Rec({"last", "", "", "", "", "", "", "", "", "", "smith"}),  // 6: an 11th piece
                       }));
    WriteEnv("f.dat");
  }
  // Util F4, the text, Enter.
  static Keys Find(const std::string& text) { return Keys().F(6).F(4).Text(text).Enter(); }
  // In row 1 the file name fills the first 17 columns, the counter the next 16, and the title ends
  // at the right edge; the tests take "Browse" from offset 34.
  static std::string Counter(const Snapshot& s) { return RightTrim(s.text[0].substr(17, 16)); }
  // Field k is drawn on row k + 3, and '#' marks highlighted cells. Returns the first such field,
  // or 0 if none is highlighted.
  static int Highlighted(const Snapshot& s) {
    for (int k = 1; k <= 10; ++k)
      if (Attrs(s, k + 3).find('#') != std::string::npos) return k;
    return 0;
  }
};

// The search begins at field 1 of the current record, whichever field is highlighted. In the last
// case Tab has left field 1 of record 3, yet the hit is field 1 and not the equal value in field
// 2.
TEST_F(FindTest, Hits) {
  const struct {
    const char* name;
    Keys keys;
    std::string counter;
    int field;
  } cases[] = {
      {"the current record itself", Find("smith"), "1/6", 1},
      {"a later record, case-blind", Keys().Right().Then(Find("SmItH")), "2/6", 3},
      {"the lowest-numbered field", Keys().Right().Right().Then(Find("smith")), "3/6", 1},
      {"accented letters in the same case", Keys().Then(Find("\x82MILE")), "4/6", 1},
      {"a hit in the current record moves only the highlight",
       Keys().Right().Right().Tab().Then(Find("SMITH")), "3/6", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The table is const and Mark extends the sequence it is called on, so each case works on a
    // copy.
    Keys keys = c.keys;
    Run(keys.Mark("hit").F(10));
    const Snapshot& s = At("hit");
    EXPECT_EQ(Counter(s), c.counter);
    EXPECT_EQ(Highlighted(s), c.field);
    EXPECT_EQ(Row(s, 1).substr(34), "Browse");
    EXPECT_EQ(Row(s, 15), kBrowseRow15);
    EXPECT_EQ(s.beepsSoFar, 0);
  }
}

// A failed search shows its message for two seconds of the program's clock with one beep, then
// leaves record and highlight as they were. By the "after" mark the title is back, so the message
// is looked for among the rows seen on the way. In the case from the last record, "smith" also
// stands there as an eleventh piece, which must not be found.
TEST_F(FindTest, NotFound) {
  const struct {
    const char* name;
    Keys keys;
    std::string message, counter;
  } cases[] = {
      {"absent text", Find("jones"), "\"jones\" not found", "1/6"},
      {"records before the current one are not searched", Keys().End().Then(Find("smith")),
       "\"smith\" not found", "6/6"},
      {"an accented letter in the other case", Find("\x90MILE"), "\"\x90MILE\" not found", "1/6"},
      {"past the 40th byte of a value", Find("tail"), "\"tail\" not found", "1/6"},
      {"longer than 40 characters", Find(std::string(41, 'z')), "\"" + std::string(38, 'z'), "1/6"},
      {"across two fields",
       Keys().Right().Right().Right().Then(Find("ab\xFE"
                                                "cd")),
       "\"ab\xFE"
       "cd\" not found",
       "4/6"},
      {"the text as typed", Find("JoNeS"), "\"JoNeS\" not found", "1/6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WatchRow1();
    Keys keys = c.keys;
    Run(keys.Mark("after").F(10));
    EXPECT_NE(std::find(row1Seen.begin(), row1Seen.end(), c.message), row1Seen.end());
    EXPECT_EQ(Counter(At("after")), c.counter);
    EXPECT_EQ(Highlighted(At("after")), 1);
    EXPECT_EQ(Row(At("after"), 1).substr(34), "Browse");
    EXPECT_EQ(At("after").clockMs, 2000);
    EXPECT_EQ(At("after").beepsSoFar, 1);
  }
}

// The first search keeps its text in upper case, and the second prompt offers that as its default,
// taken by Enter alone. The two messages therefore differ: "jones" as typed, then "JONES" as
// offered.
TEST_F(FindTest, ThePromptAndItsDefault) {
  WatchRow1();
  Run(Keys().F(6).F(4).Mark("ask").Text("jones").Enter().F(6).F(4).Mark("again").Enter().F(10));
  EXPECT_EQ(Row(At("ask"), 1), "Find:");
  EXPECT_EQ(Row(At("ask"), 15), "");  // the Util labels are emptied while Find asks
  EXPECT_EQ(Row(At("ask"), 16), "");
  EXPECT_EQ(Row(At("again"), 1), "Find:JONES");
  EXPECT_EQ(state().find.text, "JONES");
  EXPECT_FALSE(state().find.active);
  // While the scan runs the title is "Wait".
  EXPECT_NE(std::find(row1Seen.begin(), row1Seen.end(), "f.dat            1/6                Wait"),
            row1Seen.end());
  EXPECT_EQ(std::count(row1Seen.begin(), row1Seen.end(), "\"jones\" not found"), 1);
  EXPECT_EQ(std::count(row1Seen.begin(), row1Seen.end(), "\"JONES\" not found"), 1);
}

TEST_F(FindTest, EmptyAnswerOrEscSearchesNothing) {
  Run(Keys().F(6).F(4).Esc().Mark("esc").F(6).F(4).Enter().Mark("empty").F(10));
  for (const char* m : {"esc", "empty"}) {
    EXPECT_EQ(Row(At(m), 1), "f.dat            1/6              Browse") << m;
    EXPECT_EQ(At(m).clockMs, 0) << m;
  }
  EXPECT_EQ(state().find.text, "");
}

// The first hit is record 1, and Right leads to record 2. The second search starts there and hits
// that same record in field 3, so the next Right must show record 3 from its first field on.
TEST_F(FindTest, AfterAHitTheNextMoveReadsFromTheStart) {
  Run(Find("SMITH").Right().Mark("r2").Then(Find("smith")).Right().Mark("r3"));
  EXPECT_EQ(Row(At("r2"), 4), "Field 1: x");
  EXPECT_EQ(Row(At("r3"), 4), "Field 1: smith");
  EXPECT_EQ(Counter(At("r3")), "3/6");
}

TEST_F(FindTest, AFileWithoutRecords) {
  WriteFile("f.dat", DefaultHeader());
  Run(Find("x").Mark("after").F(10));
  EXPECT_EQ(At("after").clockMs, 2000);
  EXPECT_EQ(Counter(At("after")), "1/0");
}

TEST(UpperCase, OnlyAToZ) {
  // The backquote and the opening brace are the neighbours of a and z, so a range that is off by
  // one at either end would show.
  EXPECT_EQ(UpperCase("az AZ 09 \x82\x90\xE1{}`@"), "AZ AZ 09 \x82\x90\xE1{}`@");
}

}  // namespace
}  // namespace orbdex::test

#include <random>

#include "platform/byte_scan.h"

namespace orbdex::test {
namespace {

TEST(FoldedSearch, MatchesANaiveSearch) {
  std::mt19937 rng(3);
  // The pairs [ {, and @ ` differ in bit 0x20 just as the two cases of a letter do, so a search
  // that merely ignores that bit would find false matches. The 14 in the draws below is the number
  // of characters without the closing zero.
  const char alphabet[] = "aAbBzZ[{@`\x82\x90\r\xFE";
  for (int round = 0; round < 3000; ++round) {
    std::string hay, text;
    for (std::size_t i = rng() % 70; i > 0; --i) hay.push_back(alphabet[rng() % 14]);
    for (std::size_t i = 1 + rng() % 4; i > 0; --i) text.push_back(alphabet[rng() % 14]);
    // The text is folded before FoldedSearch gets it, while the searched bytes go in as they are.
    // Folding keeps the length, so an offset in `folded` is also one in `hay`.
    text = UpperCase(text);
    std::string folded = UpperCase(hay);
    std::size_t expected = folded.find(text);
    const char* got = FoldedSearch(text).FirstIn(hay.data(), hay.data() + hay.size());
    ASSERT_EQ(got ? static_cast<std::size_t>(got - hay.data()) : std::string::npos, expected)
        << "round " << round;
  }
}

TEST(CountByte, CountsEveryOccurrence) {
  std::string s;
  for (int i = 0; i < 1000; ++i) s.push_back(i % 7 == 0 ? '\r' : 'x');
  // Starts at and around 16 bytes test unaligned beginnings. CR stands at the multiples of 7: 143
  // from offset 0, 142 from offset 1, and 140 from 15, 16 or 17.
  for (std::size_t from : {0, 1, 15, 16, 17})
    EXPECT_EQ(CountByte(s.data() + from, s.data() + s.size(), '\r'),
              static_cast<std::size_t>(std::count(s.begin() + from, s.end(), '\r')));
}

// The fast scan finds what a plain record-by-record search finds, in a file
// larger than the read buffer, from many starting records.
TEST_F(FindTest, AgreesWithAPlainSearchOnALargeFile) {
  std::mt19937 rng(11);
  const char* words[] = {"smith", "SMITHY", "jones", "Sm", "ith", "x", ""};
  std::vector<std::vector<std::string>> recs;
  std::vector<std::string> lines;
  for (int i = 0; i < 4000; ++i) {
    std::vector<std::string> v;
    for (int k = 0, n = 2 + static_cast<int>(rng() % 10); k < n; ++k) {  // never an empty line
      std::string w = words[rng() % 7];
      // Puts words across the 40-character limit. After 38 or 39 p's the s of "smith" is still
      // within it and "ppps" matches; after 40 or more the value is cut before the s.
      if (rng() % 9 == 0) w = std::string(38 + rng() % 6, 'p') + w;  // past the 40th byte, or not
      v.push_back(w);
    }
    lines.push_back(Rec(v));
    recs.push_back({});
    for (std::size_t k = 0; k < 10; ++k) recs.back().push_back(k < v.size() ? v[k].substr(0, 40) : "");
  }
  WriteFile("f.dat", DataFileBytes(lines));
  for (int round = 0; round < 12; ++round) {
    int start = 1 + static_cast<int>(rng() % 4000);
    std::string text = round % 3 == 0 ? "SMITHY" : round % 3 == 1 ? "ppps" : "ones";
    // The plain search.
    int wantRecord = 0, wantField = 0;
    // `break` leaves only the loop over fields; the test of wantRecord then ends the outer one.
    // The result is the first record from `start` on and its lowest field, the order the program
    // must keep.
    for (int j = start; j <= 4000 && !wantRecord; ++j)
      for (int k = 1; k <= 10; ++k)
        if (UpperCase(recs[static_cast<std::size_t>(j - 1)][static_cast<std::size_t>(k - 1)])
                .find(UpperCase(text)) != std::string::npos) {
          wantRecord = j;
          wantField = k;
          break;
        }
    WriteEnv("f.dat");
    Keys keys;
    keys.End();
    // From the last record, 4000 - start steps to the left reach the starting record. The counter
    // at "before" confirms that before the search is judged.
    for (int i = 4000; i > start; --i) keys.Left();
    Run(keys.Mark("before").Then(Find(text)).Mark("after").F(10));
    EXPECT_EQ(Counter(At("before")), std::to_string(start) + "/4000");
    SCOPED_TRACE("start " + std::to_string(start) + " text " + text);
    if (wantRecord) {
      EXPECT_EQ(state().currentRecord, wantRecord);
      EXPECT_EQ(state().currentField, wantField);
      EXPECT_EQ(Highlighted(At("after")), wantField);
    } else {
      EXPECT_EQ(state().currentRecord, start);
      EXPECT_EQ(At("after").clockMs, 2000);
    }
  }
}

}  // namespace
}  // namespace orbdex::test
