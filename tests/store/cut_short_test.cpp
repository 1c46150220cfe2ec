// Another program cuts the open DataFile short, below a LayoutHeader, and
// writes on: the file is no DataFile any more. No command may write it
// anew over what it now holds; it is said so, and a new file asked for.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "support/program.h"

namespace orbdex::test {
namespace {

class CutShortTest : public ProgramTest {};

TEST_F(CutShortTest, NoCommandRewritesAFileThatIsNoDataFileAnyMore) {
  // Five lines of its own: no DataFile.
  const std::string theirs = "their 1\r\ntheir 2\r\ntheir 3\r\ntheir 4\r\ntheir 5\r\n";
  const struct {
    const char* name;
    Keys keys;
    bool appends;  // the command adds a line of its own (F8, an edit)
  } commands[] = {
      {"F7", Keys().F(7).Enter(), false},
      {"F8", Keys().F(8), true},
      {"an edit", Keys().F(9).Text("x").F(2), true},
      {"leaving Layout", Keys().F(2).Down().F(6).Text("New:").Enter().F(10), false},
      {"the sort", Keys().F(6).F(6).Enter(), false},
  };
  int tried = 0, lost = 0;
  for (const auto& c : commands) {
    SCOPED_TRACE(c.name);
    WriteFile("d.dat", DataFileBytes({Rec10({"b"}), Rec10({"a"})}));
    WriteEnv("d.dat");
    std::filesystem::remove(Path("fresh.dat"));  // a new name: no question to replace it
    betweenKeys = [&](int n) {
      if (n == 1) std::ofstream(Path("d.dat"), std::ios::binary | std::ios::trunc) << theirs;
    };
    WatchRow1();
    Run(Keys().Home().Then(c.keys).Mark("after").Text("fresh.dat").Enter().Mark("new").F(10));
    betweenKeys = nullptr;
    onWrite = nullptr;
    const std::string now = ReadFile("d.dat");
    ++tried;
    for (std::size_t at = 0; at < theirs.size(); at = theirs.find('\n', at) + 1) {
      const std::string line = theirs.substr(at, theirs.find('\n', at) + 1 - at);
      lost += now.find(line) == std::string::npos;
    }
    // Their lines, all of them, in their place; at most a record added.
    EXPECT_EQ(now.substr(0, std::min(now.size(), theirs.size())), theirs);
    if (!c.appends) {
      EXPECT_EQ(now, theirs);
    }
    EXPECT_NE(std::find(row1Seen.begin(), row1Seen.end(), "Not a DataFile: fewer than 10 lines"),
              row1Seen.end());
    EXPECT_EQ(Row(At("after"), 1), "Filename for New File:");
    EXPECT_EQ(Row(At("new"), 1), "fresh.dat        1/1              Browse");
    EXPECT_TRUE(LeftoverTemps().empty());
  }
  std::cout << "external changes tried: " << tried << ", records lost " << lost << "\n";
}

}  // namespace
}  // namespace orbdex::test
