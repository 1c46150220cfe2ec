// The table of modes: a row for every mode, each complete.

#include "support/program.h"

namespace orbdex::test {
namespace {

TEST(ModeTable, EveryModeHasItsRow) {
  const ModeTable& modes = ProgramModes();
  for (Mode m :
       {Mode::Browse, Mode::Layout, Mode::Placing, Mode::Edit, Mode::Util, Mode::Import, Mode::Help}) {
    SCOPED_TRACE(static_cast<int>(m));
    const ModeRow& row = modes[m];
    EXPECT_EQ(row.mode, m);
    EXPECT_NE(row.key, nullptr);
    // A mode that offers F1 names its section; Help comes back to it.
    EXPECT_EQ(row.keys[0] == "Help", !row.helpSection.empty());
    if (row.resumeKey != 0) {
      EXPECT_NE(row.enter, nullptr);
    }
  }
  EXPECT_EQ(modes.rows().size(), 7u);
}

}  // namespace
}  // namespace orbdex::test
