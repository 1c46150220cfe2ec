// Reading DataFiles: lines, pieces, cuts, the number reader, positioning.

#include "store/datafile.h"

#include <random>

#include "support/program.h"

namespace orbdex::test {
namespace {

// Checks how the bytes of a DataFile become numbers, layout, fields, record counts and a position.
// The number reader is called directly. The other tests run the whole program on a file made for
// the case and then look at the state it left, at the screen or at the number of reads. Ten header
// lines come before the first record, so the record tests put a full header in front of their own
// bytes.
TEST(ReadLayoutNumber, Table) {
  // The result is the low 16 bits taken as a signed number: 70000 - 65536 = 4464, and 32768 turns
  // into -32768. Leading blanks are skipped and a sign may stand before the $, but one wrong
  // character makes the whole text 0, so "5a" is not read as 5.
  const struct {
    const char* text;
    int value;
  } cases[] = {
      {"12", 12},         {"+7", 7},         {"-3", -3},        {"$1F", 31},       {"$1f", 31},
      {"  5", 5},         {"5 ", 0},         {"5a", 0},         {"", 0},           {"-", 0},
      {"+", 0},           {"$", 0},          {"-$10", -16},     {"x", 0},          {" ", 0},
      {"65535", -1},      {"65536", 0},      {"32768", -32768}, {"70000", 4464},   {"-70000", -4464},
      {"2147483647", -1}, {"2147483648", 0}, {"$FFFFFFFF", -1}, {"$100000000", 0}, {"$FFFF0005", 5},
      {"007", 7},         {"1 2", 0},        {"\t1", 0},        {"--1", 0},        {"$-1", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadLayoutNumber(c.text), c.value) << '"' << c.text << '"';
}

class DataFileTest : public ProgramTest {
 protected:
  // Opens the bytes as the DataFile and returns after start-up.
  void Load(const std::string& bytes, const Keys& keys = Keys()) {
    // Both files are written anew, so Load can be called repeatedly in one test. With no keys the
    // run ends at the first wait, with the first record already read.
    WriteFile("d.dat", bytes);
    WriteEnv("d.dat");
    Run(keys);
  }
};

TEST_F(DataFileTest, RecordPieces) {
  const struct {
    const char* name;
    std::string line;
    std::vector<std::string> fields;
  } cases[] = {
      {"twelve pieces",
       Rec({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"}),
       {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
      {"three pieces", Rec({"a", "b", "c"}), {"a", "b", "c", "", "", "", "", "", "", ""}},
      {"trailing separator", Rec({"a", "b", ""}), {"a", "b", "", "", "", "", "", "", "", ""}},
      {"two separators in a row", Rec({"a", "", "c"}), {"a", "", "c", "", "", "", "", "", "", ""}},
      {"fifty characters",
       std::string(50, 'x') + "\xFE"
                              "y",
       {std::string(40, 'x'), "y", "", "", "", "", "", "", "", ""}},
      {"empty line... as the only record", "", {"", "", "", "", "", "", "", "", "", ""}},
      {"lone LF is a byte",
       "a\nb\xFE"
       "c",
       {"a\nb", "c", "", "", "", "", "", "", "", ""}},
  };
  // Pieces past the tenth are dropped. A piece longer than 40 characters is cut, and its rest does
  // not spill into the next field: after the fifty x's, field 2 is still "y".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Load(DefaultHeader() + c.line + "\r\n");
    for (int k = 1; k <= 10; ++k) EXPECT_EQ(state().fields[k], c.fields[k - 1]) << "field " << k;
  }
}

TEST_F(DataFileTest, RecordCounting) {
  const struct {
    const char* name;
    std::string tail;
    int count;
  } cases[] = {
      {"header only", "", 0},
      {"two records", Rec({"a"}) + "\r\n" + Rec({"b"}) + "\r\n", 2},
      {"last line without line end", Rec({"a"}) + "\r\n" + Rec({"b"}), 2},
      {"Ctrl-Z after the last line end", Rec({"a"}) + "\r\n\x1A", 1},
      {"Ctrl-Z ends the file early", Rec({"a"}) + "\r\n\x1A" + Rec({"b"}) + "\r\n", 1},
      {"CR alone ends lines", Rec({"a"}) + "\r" + Rec({"b"}) + "\r", 2},
      {"LF alone does not", Rec({"a"}) + "\n" + Rec({"b"}) + "\n", 1},
  };
  // CR ends a line, and a last line without one still counts if it holds anything. The LF case
  // therefore gives 1: both records form a single unended line. Ctrl-Z hides everything after it
  // and is no line itself.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Load(DefaultHeader() + c.tail);
    EXPECT_EQ(state().recordCount, c.count);
  }
}

TEST_F(DataFileTest, LayoutHeaderIsReadAndCut) {
  std::string header = Rec({"$A", " 3", "-2", "70000", std::string(20, 'N'), "ignored"}) + "\r\n";
  // Nine more lines bring the header to ten; with fewer the file would be refused.
  for (int k = 2; k <= 10; ++k) header += Rec({"1", "1", "1", "1", "n"}) + "\r\n";
  Load(header + Rec({"v"}) + "\r\n");
  const FieldLayout& f = state().layout[1];
  EXPECT_EQ(f.valueX, 10);
  EXPECT_EQ(f.valueY, 3);
  EXPECT_EQ(f.labelX, -2);
  EXPECT_EQ(f.labelY, 4464);
  EXPECT_EQ(f.name, std::string(15, 'N'));
}

TEST_F(DataFileTest, ForwardMovesReadOnAndOthersRewind) {
  std::vector<std::string> recs;
  for (int i = 1; i <= 8; ++i) recs.push_back(Rec({"r" + std::to_string(i)}));
  std::string bytes = DataFileBytes(recs);
  // Each refill of the read buffer after the start shows a rewind: the file
  // is small enough to come whole with the first read.
  int reads = 0;
  faultHook = [&](FileOp op, const std::string& path) {
    // Reads of other files, such as the EnvironmentFile, must not enter the count.
    if (op == FileOp::Read && path.find("d.dat") != std::string::npos) ++reads;
    return 0;
  };
  Load(bytes, Keys().Right().Right().Right().Right().Right());  // records 2..6, reading on
  // The reads of start-up are in both runs, so they cancel out and the difference is the cost of
  // Home alone.
  int forward = reads;
  reads = 0;
  Load(bytes, Keys().Right().Right().Right().Right().Right().Home());
  EXPECT_EQ(reads, forward + 1);  // the same, and one rewind for Home
  EXPECT_EQ(data().position(), 1);
  EXPECT_EQ(state().fields[1], "r1");
}

TEST_F(DataFileTest, ShortFileIsRefusedByOpen) {
  WriteFile("d.dat", DataFileBytes({Rec({"kept"})}));
  WriteEnv("d.dat");
  WriteFile("short.txt", "just a note\r\n");
  Run(Keys().F(4).Text("short.txt").Enter());
  const auto& s = Snapshots();
  // A refused file leaves the open one in use: same name, same record, and no prompt for a new
  // file.
  EXPECT_EQ(Row(s.back(), 1), "d.dat            1/1              Browse");
  EXPECT_EQ(Row(s.back(), 4), "Field 1: kept");
  EXPECT_EQ(frontEnd().clockMs(), 2000);
  EXPECT_EQ(ReadFile("short.txt"), "just a note\r\n");
  EXPECT_EQ(state().dataFileName, "d.dat");
}

}  // namespace
}  // namespace orbdex::test
