// The table of modes: a row for every mode, each complete.

#include <utility>
#include <vector>

#include "support/program.h"

namespace orbdex::test {
namespace {

TEST(ModeTable, EveryModeHasItsRow) {
  const ModeTable& modes = ProgramModes();
  for (std::size_t i = 0; i < kModeCount; ++i) {
    const Mode m = static_cast<Mode>(i);
    SCOPED_TRACE(i);
    const ModeRow& row = modes[m];
    EXPECT_EQ(row.mode, m);
    EXPECT_NE(row.key, nullptr);
    // A mode that offers F1 names its section; Help comes back to it.
    EXPECT_EQ(row.keys[0] == "Help", !row.helpSection.empty());
    if (row.resumeKey != 0) {
      EXPECT_NE(row.enter, nullptr);
    }
  }
}

// The check that the build holds the table to refuses every way a table can
// go wrong.
TEST(ModeTable, TheBuildRefusesRowsThatDoNotFollowTheModes) {
  const auto program = ProgramModes().rows();
  EXPECT_TRUE(RowsFollowModes(program));
  using Rows = std::vector<ModeRow>;
  const struct {
    const char* fault;
    void (*make)(Rows&);
  } cases[] = {
      {"a row missing", [](Rows& r) { r.pop_back(); }},
      {"a row too many", [](Rows& r) { r.push_back(r.back()); }},
      {"one mode's row twice, another's not at all", [](Rows& r) { r[1] = r[0]; }},
      {"two rows swapped", [](Rows& r) { std::swap(r[2], r[3]); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    Rows rows(program.begin(), program.end());
    c.make(rows);
    EXPECT_FALSE(RowsFollowModes(rows));
  }
}

}  // namespace
}  // namespace orbdex::test
