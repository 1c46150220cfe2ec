// DataFiles whose line end is LF (a file that went through git, dos2unix
// or an editor): read by the LF rule, and every line written to them ends
// in LF, so the file stays as its user keeps it. Files of any other shape
// keep the CR rule.

#include <algorithm>

#include "store/datafile.h"
#include "support/program.h"

namespace orbdex::test {
namespace {

class LfDataFileTest : public ProgramTest {
 protected:
};

TEST_F(LfDataFileTest, WhichRuleAFileIsReadBy) {
  struct Case {
    const char* what;
    std::string bytes;
    std::int64_t records;
    LineEnd end;
  };
  std::string crHeader = DefaultHeader();
  std::string mixedHeader = DefaultLfHeader();
  mixedHeader.replace(mixedHeader.find('\n'), 1, "\r\n");  // one header line in CR LF
  const Case cases[] = {
      {"LF header, LF records", DefaultLfHeader() + "a\nb\n", 2, LineEnd::Lf},
      {"LF header, a CR LF record and a lone CR in a value", DefaultLfHeader() + "a\r\nb\rc\n", 2,
       LineEnd::Lf},
      {"LF header, a last record without its end", DefaultLfHeader() + "a\nb", 2, LineEnd::Lf},
      {"CR LF header, LF in records", crHeader + "a\nb\r\n", 1, LineEnd::Cr},
      // By the CR rule these have fewer than ten lines.
      {"one header line in CR LF", mixedHeader + "a\n", -1, LineEnd::Cr},
      {"a CR alone in the header", DefaultLfHeader().insert(3, "\r") + "a\n", -1, LineEnd::Cr},
      {"nine lines in LF", DefaultLfHeader().substr(DefaultLfHeader().find('\n') + 1), -1, LineEnd::Lf},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile("c.dat", c.bytes);
    TextFile f(Fs());
    ASSERT_TRUE(f.OpenRead("c.dat"));
    RecordReader reader(f);
    EXPECT_EQ(f.lineEnd(), c.end);
    DataFile data(Fs());
    int code = data.Open("c.dat");
    if (c.records < 0) {
      EXPECT_EQ(code, kNotADataFile);
      continue;
    }
    ASSERT_EQ(code, 0);
    EXPECT_EQ(data.recordCount(), c.records);
  }
}

TEST_F(LfDataFileTest, ReadFindSortAndRewritesKeepLf) {
  const std::string records =
      "Smith\xFEJohn\nJones\r\nb\rc\xFE"
      "x\n\nAdams";
  WriteFile("lf.dat", DefaultLfHeader() + records);
  DataFile data(Fs());
  ASSERT_EQ(data.Open("lf.dat"), 0);
  ASSERT_EQ(data.recordCount(), 5);
  FieldValues f;
  const char* first[] = {"Smith", "Jones", "b\rc", "", "Adams"};
  for (int n = 5; n >= 1; --n) {
    data.Read(n, &f);
    EXPECT_EQ(f[1].str(), first[n - 1]) << n;
  }
  data.Read(1, &f);
  FoldedSearch adams("ADAMS");
  auto anyValue = [](const FieldValues& v) {
    for (int k = 1; k <= 10; ++k)
      if (v[k].str().find("Adams") != std::string::npos) return true;
    return false;
  };
  EXPECT_EQ(data.FindForward(1, 5, adams, anyValue, &f), 5);

  MappedRecords mapped = data.MapRecords();
  ASSERT_EQ(mapped.lines.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(FieldOf(mapped.lines[i], 1), first[i]) << i;
  mapped = MappedRecords{};

  // A rewrite: lines copied as they stand, the new ones in LF.
  FieldValues add;
  add[1] = "New";
  data.Rewrite(data.layout(), 2, &add);
  const std::string kept =
      "Smith\xFEJohn\nb\rc\xFE"
      "x\n\nAdams\n";
  EXPECT_EQ(ReadFile("lf.dat"), DefaultLfHeader() + kept + RecordLine(add) + "\n");
  EXPECT_EQ(data.recordCount(), 5);

  FieldValues more;
  more[1] = "Appended";
  data.Append(more);
  EXPECT_EQ(ReadFile("lf.dat"), DefaultLfHeader() + kept + RecordLine(add) + "\n" + RecordLine(more) + "\n");

  // The sort's ordered copy: every record a line of its own, in LF.
  MappedRecords all = data.MapRecords();
  std::vector<std::uint32_t> order(all.lines.size());
  for (std::uint32_t i = 0; i < order.size(); ++i)
    order[i] = static_cast<std::uint32_t>(order.size() - 1 - i);
  ASSERT_TRUE(data.RewriteInOrder(data.layout(), all, order, [](std::int64_t, std::int64_t) {}));
  std::string sorted = ReadFile("lf.dat");
  EXPECT_EQ(sorted.find('\r'), sorted.find("b\rc") + 1);  // the value's CR is the only one
  EXPECT_EQ(std::count(sorted.begin(), sorted.end(), '\n'), 10 + 6);
}

TEST_F(LfDataFileTest, AnAppendEndsAnUnendedLastLineInLf) {
  WriteFile("u.dat", DefaultLfHeader() + "a");
  DataFile data(Fs());
  ASSERT_EQ(data.Open("u.dat"), 0);
  FieldValues v;
  v[1] = "b";
  data.Append(v);
  EXPECT_EQ(ReadFile("u.dat"), DefaultLfHeader() + "a\n" + RecordLine(v) + "\n");
}

}  // namespace
}  // namespace orbdex::test
