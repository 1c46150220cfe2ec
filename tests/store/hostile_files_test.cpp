// The whole program on DataFiles that no well-behaved writer makes: it
// counts their records by the line rule, and a delete, an edit or a sort
// keeps every line it does not change.

#include "store/hostile_files.h"

#include <algorithm>
#include <filesystem>
#include <iostream>

namespace orbdex::test {
namespace {

// Each file from HostileFiles goes through the program by scripted keys, and what is left on disk
// is compared with a model worked out from the same bytes by LinesByRule and TenValues. Check
// picks the case by the number of lines, and After writes the file anew for each step, so no step
// builds on the one before. Counter reads the screen marked by the latest After, so it has to be
// called after it.
class HostileFilesTest : public ProgramTest {
 protected:
  // Runs the keys on a fresh copy of the file; the lines afterwards.
  std::vector<std::string> After(const HostileFile& f, const Keys& keys) {
    WriteFile("h.dat", f.bytes);
    WriteEnv("h.dat");
    EXPECT_EQ(Run(Keys().Home().Then(keys).Mark("after").F(10)), 0);
    EXPECT_TRUE(LeftoverTemps().empty());
    // Split by the rule, the lines say nothing of their ends: a line end added to an unended last
    // line does not count as a change.
    return LinesByRule(ReadFile("h.dat"));
  }

  std::string Counter() const { return RightTrim(At("after").text[0].substr(17, 16)); }

  void Check(const HostileFile& f) {
    SCOPED_TRACE(f.name);
    const std::vector<std::string> lines = LinesByRule(f.bytes);
    // An empty file gives 0 lines and so comes here, as does one whose header a byte 26 cuts
    // short.
    if (lines.size() < 10) {
      // No DataFile: said so, and a new one asked for; the file untouched.
      WriteFile("h.dat", f.bytes);
      WriteEnv("h.dat");
      std::filesystem::remove(Path("new.dat"));  // a new name: no question to replace it
      WatchRow1();
      EXPECT_EQ(Run(Keys().Mark("start").Text("new.dat").Enter().Mark("new").F(10)), 0);
      onWrite = nullptr;
      EXPECT_NE(std::find(row1Seen.begin(), row1Seen.end(), "Not a DataFile: fewer than 10 lines"),
                row1Seen.end());
      EXPECT_EQ(Row(At("start"), 1), "Filename for New File:");
      EXPECT_EQ(Row(At("new"), 1), "new.dat          1/1              Browse");
      EXPECT_TRUE(ReadFile("h.dat") == f.bytes);
      return;
    }
    const std::vector<std::string> records(lines.begin() + 10, lines.end());
    const std::size_t n = records.size();
    // The delete and the edit below index records 1 and 2. A failure here leaves only Check, so
    // the caller's loop goes on to the next file.
    ASSERT_GE(n, 2u);
    auto recordsOf = [](const std::vector<std::string>& now) {
      return now.size() < 10 ? std::vector<std::string>{}
                             : std::vector<std::string>(now.begin() + 10, now.end());
    };
    {
      SCOPED_TRACE("moving through every record");
      std::vector<std::string> now = After(f, Keys().End().Left().Home().Right().Tab().ShiftTab());
      // Compared inside EXPECT_TRUE so that a failure does not print both sides, where one line
      // may be 50 MB.
      EXPECT_TRUE(now == lines) << "the file changed";
    }
    {
      SCOPED_TRACE("the count");
      After(f, Keys());
      EXPECT_EQ(Counter(), "1/" + std::to_string(n));
    }
    {
      SCOPED_TRACE("deleting record 2");
      std::vector<std::string> want = records;
      want.erase(want.begin() + 1);
      EXPECT_TRUE(recordsOf(After(f, Keys().Right().F(7).Enter())) == want);
      EXPECT_EQ(Counter(), "1/" + std::to_string(n - 1));
    }
    {
      SCOPED_TRACE("editing record 1");
      std::vector<std::string> want(records.begin() + 1, records.end());
      std::string edited = TenValues(records[0]);
      std::size_t first = edited.find('\xFE');
      // The edited record moves to the end in ten-value form: "plain" becomes "plainx" and nine
      // separators. A first value already 40 bytes long takes no more.
      edited.insert(first, first < 40 ? "x" : "");
      want.push_back(edited);
      std::vector<std::string> now = recordsOf(After(f, Keys().F(9).End().Text("x").F(2)));
      EXPECT_EQ(now.size(), want.size());
      EXPECT_TRUE(now == want) << (now.empty() ? std::string() : now.back().substr(0, 200));
      EXPECT_EQ(Counter(), std::to_string(n) + "/" + std::to_string(n));
    }
    {
      SCOPED_TRACE("sorting");
      std::vector<std::string> want;
      for (const auto& r : records) want.push_back(TenValues(r));
      std::vector<std::string> now = recordsOf(After(f, Keys().F(6).F(6).Enter()));
      EXPECT_TRUE(std::is_sorted(now.begin(), now.end(), [](const std::string& a, const std::string& b) {
        return a.substr(0, a.find('\xFE')) < b.substr(0, b.find('\xFE'));
      }));
      // Records with equal first values may stand in either order, so both sides are sorted whole
      // and only their contents compared.
      std::sort(want.begin(), want.end());
      std::sort(now.begin(), now.end());
      EXPECT_TRUE(now == want);
      EXPECT_EQ(Counter(), "1/" + std::to_string(n));
    }
  }
};

TEST_F(HostileFilesTest, EveryKindThroughTheProgram) {
  int tried = 0;
  for (const HostileFile& f : HostileFiles(false)) {
    Check(f);
    ++tried;
  }
  std::cout << "hostile files tried through the program: " << tried << "\n";
}

TEST_F(HostileFilesTest, ALineOf50MegabytesThroughTheProgram) {
  const std::vector<HostileFile> all = HostileFiles(true);
  // HostileFiles adds the 50 MB file last, so back() is that one.
  Check(all.back());
  std::cout << "hostile files tried through the program: 1\n";
}

}  // namespace
}  // namespace orbdex::test
