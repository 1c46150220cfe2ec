// The whole program on a DataFile whose line end is LF: every command that
// writes keeps the file in LF, line for line, and what it shows is read by
// the LF rule.

#include <algorithm>

#include "support/program.h"

namespace orbdex::test {
namespace {

class LfFilesTest : public ProgramTest {};

TEST_F(LfFilesTest, EveryWritingCommandKeepsLf) {
  struct Case {
    const char* what;
    Keys keys;
    std::vector<std::string> firstValues;  // of the records after it, in order
  };
  const Case cases[] = {
      // Edits and new records go last.
      {"edit save", Keys().F(9).Text("X").F(2), {"b\rb", "a", "Xc"}},
      {"delete", Keys().Right().F(7).Enter(), {"c", "a"}},
      {"F8", Keys().F(8), {"c", "b\rb", "a", ""}},
      {"leaving Layout", Keys().F(2).Esc(), {"c", "b\rb", "a"}},
      {"sort", Keys().F(6).F(6).Enter(), {"a", "b\rb", "c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A value with a CR of its own, and one record in CR LF.
    WriteFile("lf.dat", DefaultLfHeader() +
                            "c\nb\rb\xFE"
                            "2\r\na\n");
    WriteEnv("lf.dat");
    Keys keys = c.keys;
    Run(keys.Mark("after").F(10));
    std::string bytes = ReadFile("lf.dat");
    // Ten header lines and the records, each ended by LF; no CR but the value's.
    ASSERT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), static_cast<long>(10 + c.firstValues.size()))
        << bytes;
    std::string header = bytes.substr(0, DefaultLfHeader().size());
    EXPECT_EQ(header.find('\r'), std::string::npos);
    std::vector<std::string> firsts;
    std::size_t at = header.size();
    while (at < bytes.size()) {
      std::size_t lf = bytes.find('\n', at);
      std::string line = bytes.substr(at, lf - at);
      if (!line.empty() && line.back() == '\r') line.pop_back();  // CR LF as another program left it
      firsts.push_back(line.substr(0, line.find('\xFE')));
      at = lf + 1;
    }
    EXPECT_EQ(firsts, c.firstValues);
    EXPECT_EQ(Row(At("after"), 4).substr(0, 8), "Field 1:");
  }
}

}  // namespace
}  // namespace orbdex::test
