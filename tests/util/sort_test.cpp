// Sort: the order of the passes, computed fast, checked against the passes
// done literally.

#include "util/sort.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>

#include "support/program.h"
#include "util/sort_oracle.h"
#include "util/sort_order.h"

namespace orbdex::test {
namespace {

// The generator has a fixed seed, so a failing round comes up again on the next run with the same
// keys. Both orders are built from the same keys and compared place by place, with the length
// checked first so that the indexing below stays in range.
TEST(SortOrder, MatchesThePassesOnRandomKeys) {
  std::mt19937 rng(7);
  // The bytes 0x80 and 0xFF must sort above every ASCII letter, which holds only if bytes are
  // compared as unsigned. "a", "aa", "ab" and "a\x80" check that a key sorts before the longer
  // keys it begins.
  const std::vector<std::string> alphabet = {"",     "a",    "A",     "ab", "b", "B",
                                             "\x80", "\xFF", "a\x80", "aa", "Z"};
  for (int round = 0; round < 400; ++round) {
    std::size_t n = rng() % 40;
    std::vector<std::string> keys;
    // Odd rounds draw from the first three strings alone, so up to 39 records share three keys and
    // the rule for equal keys decides most places. Even rounds draw from all eleven.
    for (std::size_t i = 0; i < n; ++i) keys.push_back(alphabet[rng() % (round % 2 ? 3 : alphabet.size())]);
    // The views point into the strings of keys, so keys must neither change nor go away while they
    // are in use.
    std::vector<std::string_view> views(keys.begin(), keys.end());
    std::vector<std::uint32_t> fast = SortOrder(views);
    std::vector<std::size_t> slow = OracleOrder(keys);
    ASSERT_EQ(fast.size(), slow.size());
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(fast[i], slow[i]) << "round " << round << " at " << i;
  }
}

TEST(SortOrder, TheExamples) {
  // Take B, B, A. Pass 0 starts from record 0 and finds the smaller A, so it writes 2. Pass 1
  // starts from record 1, and record 0 is equal but not smaller, so it writes 1. Pass 2 finds
  // record 2 already written and falls back to the lowest unwritten, 0. The order is 2, 1, 0,
  // which a stable sort would not give.
  const struct {
    std::vector<std::string> keys;
    std::vector<std::uint32_t> order;
  } cases[] = {
      {{"D", "C", "A", "B"}, {2, 3, 1, 0}},
      {{"B", "B", "A"}, {2, 1, 0}},
      {{"A", "C", "A"}, {0, 2, 1}},
      {{"apple", "Zebra"}, {1, 0}},
      {{"Anna", "Ann"}, {1, 0}},
      {{"x", ""}, {1, 0}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string_view> views(c.keys.begin(), c.keys.end());
    EXPECT_EQ(SortOrder(views), c.order);
  }
}

// Keys of the kinds the order is fast for, and the lengths where its
// eight-byte chunks begin and end; each checked with one thread and with
// four splitting even small spans together, as they do at a million records.
TEST(SortOrder, MatchesThePassesForEachKindOfKey) {
  // "Johnston" and "Johnstone" agree in their whole first eight bytes, so names built from them
  // are told apart only in the second chunk.
  const std::vector<std::string> last = {"Johnson",   "Johnston",   "Johnstone",
                                         "MacDonald", "MacDougall", "Van Dijk"};
  // The empty first name gives keys such as "Johnson, ", which are prefixes of other keys in the
  // same set.
  const std::vector<std::string> first = {"Ann", "Anna", "Christopher", "Christina", "Alexandra", ""};
  // Bytes 0, 0x80 and 0xFF, and keys ending at either side of a chunk.
  const std::vector<std::string> edges = {"",
                                          std::string(1, '\0'),
                                          std::string(8, '\0'),
                                          std::string(9, '\0'),
                                          "abcdefg",
                                          "abcdefgh",
                                          std::string("abcdefgh\0", 9),
                                          "abcdefghi",
                                          "abcdefgh\xFF",
                                          "abcdefghijklmno",
                                          "abcdefghijklmnop",
                                          "abcdefghijklmnopq",
                                          "abcdefghijklmnop\x80",
                                          std::string(40, 'z'),
                                          std::string(41, 'z'),
                                          std::string(47, 'z') + "a",
                                          std::string(47, 'z') + "b",
                                          "\x80",
                                          "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"};
  std::mt19937 rng(11);
  std::vector<std::size_t> numbers;  // the records' numbers, shuffled
  auto name = [&] { return last[rng() % last.size()] + ", " + first[rng() % first.size()]; };
  const struct {
    const char* kind;
    std::function<std::string(std::size_t)> key;  // for record i
  } kinds[] = {
      {"few, sharing long prefixes", [&](std::size_t) { return name(); }},
      {"many", [&](std::size_t) { return name() + " " + std::to_string(rng() % 40); }},
      {"unique", [&](std::size_t i) { return "note " + std::to_string(numbers[i]); }},
      {"edge lengths", [&](std::size_t) { return edges[rng() % edges.size()]; }},
      {"random bytes",
       [&](std::size_t) {
         // Lengths run from 0 to 49, so keys may be empty or reach into a seventh chunk of eight
         // bytes.
         std::string k(rng() % 50, '\0');
         // The index stays within the four listed bytes. One of them is zero, so a key may hold
         // zeros anywhere and its length can't be found by looking for a terminator.
         for (char& c : k) c = "ab\0\xFF"[rng() % 4];
         return k;
       }},
  };
  // The order must not depend on how the work is shared out, so each team is held to the same
  // expected result.
  const struct {
    unsigned threads;
    std::size_t largeSpan;
  } teams[] = {{1, 2}, {4, 2}, {4, 20}, {3, 7}};
  for (const auto& kind : kinds) {
    for (int round = 0; round < 30; ++round) {
      std::size_t n = round < 3 ? round : rng() % 400;  // 0, 1 and 2 records too
      numbers.resize(n);
      // The numbers must be filled and shuffled before any key is made, because the "unique" kind
      // reads numbers[i] for record i.
      for (std::size_t i = 0; i < n; ++i) numbers[i] = i;
      std::shuffle(numbers.begin(), numbers.end(), rng);
      std::vector<std::string> keys;
      for (std::size_t i = 0; i < n; ++i) keys.push_back(kind.key(i));
      std::vector<std::size_t> slow = OracleOrder(keys);
      // The oracle returns std::size_t and the fast sort std::uint32_t, and vectors of different
      // element types don't compare, so the order is copied across.
      std::vector<std::uint32_t> expected(slow.begin(), slow.end());
      std::vector<std::string_view> views(keys.begin(), keys.end());
      EXPECT_EQ(SortOrder(views), expected) << kind.kind << ", round " << round;
      for (const auto& team : teams)
        EXPECT_EQ(sortorder::OrderOf(
                      static_cast<std::uint32_t>(n), [&views](std::uint32_t i) { return views[i]; },
                      team.threads, team.largeSpan),
                  expected)
            << kind.kind << ", round " << round << ", " << team.threads << " threads";
    }
  }
}

// Many equal keys: the candidate rule decides, in long runs.
TEST(SortOrder, LongRunsOfEqualKeys) {
  std::mt19937 rng(5);
  // With one distinct key no candidate is ever replaced, so pass p writes record p and the order
  // is 0 to 299. With two or three, the keys differ only in byte 21, after twenty equal ones, so
  // the first two eight-byte chunks decide nothing.
  for (std::size_t distinct : {1, 2, 3}) {
    std::vector<std::string> keys;
    for (int i = 0; i < 300; ++i) keys.push_back(std::string(20, 'k') + std::to_string(rng() % distinct));
    std::vector<std::size_t> slow = OracleOrder(keys);
    std::vector<std::string_view> views(keys.begin(), keys.end());
    EXPECT_EQ(SortOrder(views), std::vector<std::uint32_t>(slow.begin(), slow.end())) << distinct;
    EXPECT_EQ(sortorder::OrderOf(
                  300, [&views](std::uint32_t i) { return views[i]; }, 4, 2),
              std::vector<std::uint32_t>(slow.begin(), slow.end()))
        << distinct;
  }
}

// Files already near their order: many records stand where their own run
// of equal keys is written, so the candidate is often the record itself;
// runs long and short, some reaching across the members' shares.
TEST(SortOrder, RecordsNearTheirPlace) {
  std::mt19937 rng(23);
  const struct {
    unsigned threads;
    std::size_t largeSpan;
  } teams[] = {{1, 2}, {4, 2}, {4, 64}, {3, 7}, {2, 1000}};
  for (int round = 0; round < 40; ++round) {
    const std::size_t n = round < 4 ? 1 + round : 1 + rng() % 3000;
    // Every third round has runs of 1 to 3 equal keys, the others of up to 200.
    const std::size_t run = 1 + rng() % (round % 3 == 0 ? 3 : 200);
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < n; ++i) {
      char key[16];
      // Zero padding makes byte order agree with number order. Odd rounds rise and even rounds
      // fall: with n = 10 and run = 3, an odd round gives 0,0,0,1,1,1,2,2,2,3 and an even one
      // 3,3,2,2,2,1,1,1,0,0. The values never pass 3000, so eight digits and the terminator fit
      // the buffer.
      std::snprintf(key, sizeof key, "%08zu", round % 2 ? i / run : (n - i) / run);
      keys.push_back(key);
    }
    // A few records moved, and a few runs reversed in part.
    for (std::size_t k = rng() % 20; k > 0; --k) std::swap(keys[rng() % n], keys[rng() % n]);
    // The size test comes first because n / 2 is zero for a single record, and the remainder below
    // would then divide by zero.
    if (n > 10 && rng() % 2)
      std::reverse(keys.begin() + static_cast<std::ptrdiff_t>(rng() % (n / 2)), keys.end());
    std::vector<std::size_t> slow = OracleOrder(keys);
    const std::vector<std::uint32_t> expected(slow.begin(), slow.end());
    std::vector<std::string_view> views(keys.begin(), keys.end());
    EXPECT_EQ(SortOrder(views), expected) << "round " << round;
    for (const auto& team : teams)
      EXPECT_EQ(sortorder::OrderOf(
                    static_cast<std::uint32_t>(n), [&views](std::uint32_t i) { return views[i]; },
                    team.threads, team.largeSpan),
                expected)
          << "round " << round << ", " << team.threads << " threads";
  }
}

// Runs the program by key presses on a DataFile, s.dat, and compares the bytes left there with
// those the oracle's order gives.
class SortTest : public ProgramTest {
 protected:
  void Open(const std::string& bytes) {
    WriteFile("s.dat", bytes);
    WriteEnv("s.dat");
  }
  std::string Data() const { return ReadFile("s.dat"); }
  // What the passes make of these record lines, sorted by field `by`.
  static std::string Expected(const std::vector<std::string>& lines, int by) {
    // Field numbers count from 1, so `by` must lie between 1 and 10. The keys are taken after the
    // cut to 40 bytes, so fields that differ only beyond that count as equal.
    std::vector<std::vector<std::string>> recs;
    std::vector<std::string> keys;
    for (const auto& l : lines) {
      recs.push_back(OracleFields(l));
      keys.push_back(recs.back()[static_cast<std::size_t>(by - 1)]);
    }
    // The result starts with the default header, so it suits only files opened with that header.
    std::string out = DefaultHeader();
    for (std::size_t i : OracleOrder(keys)) out += Rec(recs[i]) + "\r\n";
    return out;
  }
  // Util, the sort list, `down` fields down, Enter.
  static Keys SortBy(int field) {
    // The list starts on field 1, so field 4 takes three Downs and field 1 none.
    Keys k = Keys().F(6).F(6);
    for (int i = 1; i < field; ++i) k.Down();
    return k.Enter();
  }
};

TEST_F(SortTest, SetupShowsTheListAndItsKeys) {
  Open(DataFileBytes({Rec({"b"}), Rec({"a"})}));
  Run(Keys().F(6).F(6).Mark("setup").Down().Mark("down"));
  const Snapshot& s = At("setup");
  EXPECT_EQ(Row(s, 1).substr(34), "  Util");
  EXPECT_EQ(Row(s, 15), "                                  Cancel");
  EXPECT_EQ(Row(s, 16), "                              Accept");
  // The title is compared as raw code page 437 bytes, in which 0xC9, 0xCD and 0xBB draw a
  // double-lined frame.
  EXPECT_EQ(s.text[2].substr(24, 15), "\xC9\xCD\xCD SORT BY \xCD\xCD\xBB");
  EXPECT_EQ(Attrs(s, 4).substr(25, 8), "########");
  EXPECT_EQ(Attrs(At("down"), 5).substr(25, 8), "########");
}

TEST_F(SortTest, SortsByTheChosenFieldAndEndsOnRecord1) {
  std::vector<std::string> lines = {Rec({"1", "D"}), Rec({"2", "C"}), Rec({"3", "A"}), Rec({"4", "B"})};
  Open(DataFileBytes(lines));
  // Right comes first so that the browser isn't already on record 1 when the sort starts;
  // otherwise the 1/4 below would prove nothing.
  Run(Keys().Right().Then(SortBy(2)).Mark("sorted").F(10));
  EXPECT_EQ(Data(),
            DataFileBytes({Rec10({"3", "A"}), Rec10({"4", "B"}), Rec10({"2", "C"}), Rec10({"1", "D"})}));
  const Snapshot& s = At("sorted");
  EXPECT_EQ(Row(s, 1), "s.dat            1/4              Browse");
  EXPECT_EQ(Row(s, 4), "Field 1: 3");
  EXPECT_EQ(Attrs(s, 4).substr(9, 1), "#");
  EXPECT_EQ(Row(s, 15), kBrowseRow15);
  EXPECT_TRUE(LeftoverTemps().empty());
}

TEST_F(SortTest, EqualKeysAndTheCandidateRule) {
  const struct {
    std::vector<std::string> keys;
    std::vector<std::string> records;  // field 2 of the records, in the order written
  } cases[] = {
      {{"B", "B", "A"}, {"3", "2", "1"}},
      {{"A", "C", "A"}, {"1", "3", "2"}},
      {{"Zebra", "apple", "", "Anna", "Ann"}, {"3", "5", "4", "1", "2"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> lines, expected;
    // Field 2 holds the record's number, which tells records with equal keys apart in the output.
    for (std::size_t i = 0; i < c.keys.size(); ++i) lines.push_back(Rec({c.keys[i], std::to_string(i + 1)}));
    Open(DataFileBytes(lines));
    Run(SortBy(1).F(10));
    // The file is checked against the oracle and then against the order written out by hand, so a
    // mistake shared by the sort and the oracle would still show.
    EXPECT_EQ(Data(), Expected(lines, 1));
    for (const auto& r : c.records) {
      std::size_t i = static_cast<std::size_t>(std::stoi(r) - 1);
      expected.push_back(Rec10({c.keys[i], r}));
    }
    EXPECT_EQ(Data(), DataFileBytes(expected));
  }
}

TEST_F(SortTest, RecordsAreWrittenAsTenFieldsOfAtMost40) {
  // The first record has twelve fields, of which "10" and "11" are dropped; the second has a field
  // cut from 50 bytes to 40. The third is a bare line without separators, whose control bytes must
  // come through unchanged.
  std::vector<std::string> lines = {Rec({"b", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"}),
                                    Rec({"a", std::string(50, 'x')}), "c\n\x01\x7F"};
  Open(DataFileBytes(lines));
  Run(SortBy(1).F(10));
  EXPECT_EQ(Data(),
            DataFileBytes({Rec10({"a", std::string(40, 'x')}),
                           Rec({"b", "1", "2", "3", "4", "5", "6", "7", "8", "9"}), Rec10({"c\n\x01\x7F"})}));
}

TEST_F(SortTest, ProgressCountsUp) {
  Open(DataFileBytes({Rec({"c"}), Rec({"b"}), Rec({"a"})}));
  std::vector<std::string> seen;
  // Called as the screen is written; a row is kept only when it differs from the last one, so each
  // intermediate state appears once.
  onWrite = [&](const Console& con) {
    std::string row = con.RowText(10, 33).substr(8);
    if (seen.empty() || seen.back() != row) seen.push_back(row);
  };
  Run(SortBy(1).F(10));
  // The figure at column 27 of row 10, digit by digit as it is written.
  std::vector<std::string> figures;
  for (const auto& r : seen) {
    if (r.substr(5, 12) != "% Completed:") continue;
    // The row was cut by 8 above, so index 18 here is index 26 of the full row, which is column 27
    // counting from 1.
    std::string digits = r.substr(18, 3);
    // For "100" no other character is found, and substr with npos keeps all three digits. Before
    // the first digit is written the result is empty.
    digits = digits.substr(0, digits.find_first_not_of("0123456789"));
    if (figures.empty() || figures.back() != digits) figures.push_back(digits);
  }
  // 33, then 66 over it, then 100: each figure written whole over the last.
  EXPECT_EQ(figures, (std::vector<std::string>{"", "3", "33", "63", "66", "16", "10", "100"}));
}

TEST_F(SortTest, EnterWithoutTheListSortsByTheLastSelectedField) {
  // Field 1 is already in order, so sorting by it would change nothing; only a sort by field 2
  // puts record 2 first.
  std::vector<std::string> lines = {Rec({"1", "b"}), Rec({"2", "a"})};
  Open(DataFileBytes(lines));
  // Field 2 selected in Layout mode, then Util Enter at once.
  Run(Keys().F(2).Down().Esc().F(6).Enter().F(10));
  EXPECT_EQ(Data(), Expected(lines, 2));
  EXPECT_EQ(Data(), DataFileBytes({Rec10({"2", "a"}), Rec10({"1", "b"})}));
}

TEST_F(SortTest, AnEmptyDataFile) {
  Open(DefaultHeader());
  Run(SortBy(1).Mark("after").F(10));
  EXPECT_EQ(Data(), DefaultHeader());
  // The position still reads 1 although there are no records.
  EXPECT_EQ(Row(At("after"), 1), "s.dat            1/0              Browse");
}

TEST_F(SortTest, ManyRecordsAgainstThePasses) {
  std::mt19937 rng(99);
  // \201 is byte 0x81, code page 437's u with diaeresis.
  const char* words[] = {"", "ann", "Ann", "anna", "bob", "\201ber", "zed", "Zed", "x"};
  for (int round = 0; round < 6; ++round) {
    std::size_t n = round < 5 ? 1 + rng() % 60 : 1500;
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < n; ++i) {
      // Field 3 is the record's original number, so any wrong order among equal keys changes the
      // file's bytes. Sorted as text, "10" comes before "2".
      std::vector<std::string> v = {words[rng() % 9], words[rng() % 9] + std::to_string(rng() % 3),
                                    std::to_string(i)};
      // These 45 to 54 q's are all cut to the same 40, so they become equal keys when sorting by
      // field 4.
      if (rng() % 7 == 0) v.push_back(std::string(45 + rng() % 10, 'q'));
      // Fills the record up to twelve fields, two more than are written back.
      if (rng() % 11 == 0) v.resize(12, "p");
      lines.push_back(Rec(v));
    }
    int by = 1 + static_cast<int>(rng() % 4);
    Open(DataFileBytes(lines));
    Run(SortBy(by).Mark("after").F(10));
    EXPECT_EQ(Data(), Expected(lines, by)) << "round " << round;
    // The count is padded to eight characters, which with "1/" makes the ten compared: 1500 gives
    // "1/1500" and four spaces.
    EXPECT_EQ(Row(At("after"), 1).substr(17, 10),
              "1/" + std::to_string(n) + std::string(8 - std::to_string(n).size(), ' '));
  }
}

TEST_F(SortTest, AFullDiskLeavesTheDataFileWhole) {
  std::string before = DataFileBytes({Rec({"b"}), Rec({"a"})});
  Open(before);
  // The hook returns an error number to make an operation fail, or 0 to let it go on. Only writes
  // to the sort's temporary file fail here.
  faultHook = [](FileOp op, const std::string& path) {
    return op == FileOp::Write && path.find("obsort.tmp") != std::string::npos ? ENOSPC : 0;
  };
  EXPECT_EQ(Run(SortBy(1).Mark("fatal").Esc()), 101);
  EXPECT_EQ(Row(At("fatal"), 1), "Fatal 101:Out of disk space-Press <ESC>");
  EXPECT_EQ(Data(), before);
  EXPECT_TRUE(LeftoverTemps().empty());
}

// A write that fails part of the way through a large file, while the
// helpers gathering the next lines wait for their slots: the program ends
// with the failure's code and the DataFile as it was.
TEST_F(SortTest, AFailureDuringALargeWriteLeavesTheDataFileWhole) {
  std::vector<std::string> lines;
  // 7919 has no factor in common with 70000, so the products modulo 70000 visit each number once:
  // the keys are all distinct and well out of order. The largest product, about 554 million, fits
  // an int.
  for (int i = 0; i < 70000; ++i)
    lines.push_back(Rec({"k" + std::to_string((i * 7919) % 70000), std::string(30, 'v')}));
  const std::string before = DataFileBytes(lines);
  // About 50 writes in all: the first, one in the middle, and one of the last.
  for (int failAt : {1, 25, 48}) {
    SCOPED_TRACE(failAt);
    Open(before);
    int writes = 0;
    faultHook = [&](FileOp op, const std::string& path) {
      // The count comes last in the condition, so only writes to the temporary file are counted.
      // With >= every write from the chosen one on fails, not just that one.
      return op == FileOp::Write && path.find("obsort.tmp") != std::string::npos && ++writes >= failAt ? EIO
                                                                                                       : 0;
    };
    EXPECT_NE(Run(SortBy(1).Mark("fatal").Esc()), 0);
    EXPECT_EQ(Row(At("fatal"), 1).substr(0, 6), "Fatal ");
    // Compared as a plain truth value, because EXPECT_EQ would print megabytes of data on a
    // mismatch.
    EXPECT_TRUE(Data() == before);
    EXPECT_TRUE(LeftoverTemps().empty());
    // Shows that the chosen write was reached. If the sort came to use fewer, larger writes, 48
    // could lie past the last one and the values of failAt would have to come down.
    EXPECT_GE(writes, failAt);
    // The hook refers to writes and failAt, which end with this turn of the loop, so it must be
    // cleared here.
    faultHook = nullptr;
  }
}

}  // namespace
}  // namespace orbdex::test
