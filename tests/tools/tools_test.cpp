// The companion tools: export and check.

#include <chrono>
#include <filesystem>
#include <random>
#include <sstream>

#include "support/program.h"
#include "tools/check.h"
#include "tools/export.h"
#include "util/sort_oracle.h"

namespace orbdex::test {
namespace {

class ToolsTest : public ProgramTest {
 protected:
  struct Result {
    int code;
    std::string out, err;
  };
  template <typename Main>
  Result Call(Main main, std::vector<std::string> args) {
    std::ostringstream out, err;
    int code = main(args, out, err);
    return {code, out.str(), err.str()};
  }
  std::string Header(const std::vector<std::string>& names) {
    std::string h;
    for (int k = 1; k <= 10; ++k)
      h += Rec({"10", std::to_string(k + 3), "1", std::to_string(k + 3),
                names[static_cast<std::size_t>(k - 1)]}) +
           "\r\n";
    return h;
  }
};

TEST_F(ToolsTest, ExportInEveryFormat) {
  WriteFile("e.dat", Header({"Name:", "Note:", "Name:", "", "F5", "F6", "F7", "F8", "F9", "F10"}) +
                         Rec({"Ada, Countess", "said \"hi\"", "\x82t\xE9", ""}) + "\r\n" +
                         Rec({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"}) + "\r\n" +
                         Rec({std::string(45, 'x'), "a\tb"}) + "\r\n");
  std::string path = Path("e.dat");
  Result tsv = Call(ExportMain, {path});
  EXPECT_EQ(tsv.code, 0);
  EXPECT_EQ(tsv.out,
            "Ada, Countess\tsaid \"hi\"\t\xC3\xA9t\xCE\x98\t\t\t\t\t\t\t\n"
            "1\t2\t3\t4\t5\t6\t7\t8\t9\t10\n" +
                std::string(40, 'x') +
                "\ta\xE2\x97\x8B"
                "b\t\t\t\t\t\t\t\t\n");
  Result csv = Call(ExportMain, {"--format", "csv", path});
  EXPECT_EQ(csv.out,
            "Name,Note,Name,,F5,F6,F7,F8,F9,F10\r\n"
            "\"Ada, Countess\",\"said \"\"hi\"\"\",\xC3\xA9t\xCE\x98,,,,,,,\r\n"
            "1,2,3,4,5,6,7,8,9,10\r\n" +
                std::string(40, 'x') +
                ",a\xE2\x97\x8B"
                "b,,,,,,,,\r\n");
  Result json = Call(ExportMain, {"--format=json", path});
  EXPECT_EQ(json.out.rfind("[\n  {\"Name\": \"Ada, Countess\", \"Note\": \"said \\\"hi\\\"\", \"field3\": "
                           "\"\xC3\xA9t\xCE\x98\", "
                           "\"field4\": \"\", \"F5\": \"\", \"F6\": \"\", \"F7\": \"\"",
                           0),
            0u);
  EXPECT_EQ(json.out.substr(json.out.size() - 4), "}\n]\n");
  Result raw = Call(ExportMain, {"--encoding", "cp437", path});
  EXPECT_EQ(raw.out.rfind("Ada, Countess\tsaid \"hi\"\t\x82t\xE9\t\t\t\t\t\t\t\n1\t", 0), 0u);
  EXPECT_NE(raw.out.find("\ta b\t"), std::string::npos);  // a TAB inside a value
}

TEST_F(ToolsTest, ExportOfAFileLargerThanTheReadBuffer) {
  std::mt19937 rng(8);
  std::vector<std::string> lines;
  std::string expected;
  for (int i = 0; i < 6000; ++i) {
    std::vector<std::string> v;
    for (int k = 0, n = 2 + static_cast<int>(rng() % 11); k < n; ++k)
      v.push_back(rng() % 13 == 0   ? std::string(45, 'w')
                  : rng() % 17 == 0 ? "a,b\x82"
                                    : "v" + std::to_string(rng() % 1000));
    lines.push_back(Rec(v));
    std::vector<std::string> f = OracleFields(lines.back());
    for (std::size_t k = 0; k < 10; ++k) {
      if (k) expected += '\t';
      for (char c : f[k]) expected += c == '\x82' ? std::string("\xC3\xA9") : std::string(1, c);
    }
    expected += '\n';
  }
  WriteFile("big.dat", DataFileBytes(lines));
  Result r = Call(ExportMain, {Path("big.dat")});
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(r.out == expected) << "the export differs from the records";
}

TEST_F(ToolsTest, ExportErrors) {
  EXPECT_EQ(Call(ExportMain, {}).code, 2);
  EXPECT_EQ(Call(ExportMain, {"--format", "xml", "x"}).code, 2);
  EXPECT_EQ(Call(ExportMain, {"--format", "json", "--encoding", "cp437", "x"}).code, 2);
  Result missing = Call(ExportMain, {Path("missing.dat")});
  EXPECT_EQ(missing.code, 2);
  EXPECT_NE(missing.err.find("cannot read"), std::string::npos);
  EXPECT_EQ(Call(ExportMain, {"--help"}).code, 0);
  EXPECT_NE(Call(ExportMain, {"--version"}).out.find("Orbdex V1.0"), std::string::npos);
}

TEST_F(ToolsTest, TsvRoundTripThroughTheTabImport) {
  std::vector<std::string> recs = {Rec({"Ada", "London", "", "x\x82y"}), Rec({"", "", "only third"}),
                                   Rec({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"})};
  WriteFile("src.dat", DataFileBytes(recs));
  Result tsv = Call(ExportMain, {"--encoding", "cp437", Path("src.dat")});
  ASSERT_EQ(tsv.code, 0);
  WriteFile("export.tsv", tsv.out);
  WriteFile("old.dat", DataFileBytes({Rec({"o"})}));
  WriteEnv("old.dat");
  Run(Keys().F(5).F(5).Text("export.tsv").Enter().Text("back.dat").Enter().F(10));
  std::vector<std::string> expected;
  for (const auto& r : recs)
    expected.push_back(r + std::string(9 - std::count(r.begin(), r.end(), '\xFE'), '\xFE'));
  EXPECT_EQ(ReadFile("back.dat"), DataFileBytes(expected));
}

TEST_F(ToolsTest, CheckFindsEveryKindOfTrouble) {
  std::string header =
      Header({"Field 1:", std::string(20, 'L'), "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10"});
  header.replace(header.find(Rec({"10", "6", "1", "6"})), 9, Rec({"$A", "6", "1", "60"}));
  WriteFile("b.dat", header + Rec({"a", "b"}) + "\r\n" + "\r\n" + Rec10({std::string(41, 'v')}) + "\r\n" +
                         Rec10({"end"}) +
                         "\r\n\x1A"
                         "junk");
  WriteFile("orbdex.tmp", "left over");
  // A leftover of a program killed a while ago (a fresh one may be a save
  // about to begin).
  std::filesystem::last_write_time(Path("orbdex.tmp"),
                                   std::filesystem::file_time_type::clock::now() - std::chrono::minutes(1));
  Result r = Call(CheckMain, {Path("b.dat")});
  EXPECT_EQ(r.code, 1);
  const std::string p = Path("b.dat");
  for (const std::string& want : std::vector<std::string>{
           p + ":2: label of 20 characters; only the first 15 are read",
           p + ":3: value column '$A' is not a plain decimal number (reads as 10)",
           p + ":3: the label stands off the 40x16 screen",
           p + ":11: record with 1 separators, not 9",
           p + ":12: an empty line: read as a record of ten empty values",
           p + ":13: value 1 has 41 characters; only the first 40 are read",
           p + ":15: a byte 26 (Ctrl-Z) ends the file here; what follows it is never read",
           p + ": a temporary file of an interrupted save lies beside it: " + work_ + "/orbdex.tmp",
       })
    EXPECT_NE(r.out.find(want + "\n"), std::string::npos) << want << "\n" << r.out;
  EXPECT_EQ(Call(CheckMain, {"--quiet", p}).out, "");
  WriteFile("short.dat",
            "1\xFE"
            "2\xFE"
            "3\xFE"
            "4\xFEn");
  Result s = Call(CheckMain, {Path("short.dat")});
  EXPECT_NE(s.out.find(Path("short.dat") + ":1: the last line has no line end"), std::string::npos);
  EXPECT_NE(s.out.find("fewer than ten lines: not a DataFile (1 lines)"), std::string::npos);
}

TEST_F(ToolsTest, CheckOnACleanFileAndOnErrors) {
  WriteFile("c.dat", DataFileBytes({Rec10({"a"}), Rec10({"b"})}));
  Result r = Call(CheckMain, {Path("c.dat")});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(Call(CheckMain, {Path("none.dat")}).code, 2);
  EXPECT_EQ(Call(CheckMain, {}).code, 2);
  EXPECT_EQ(Call(CheckMain, {"--what"}).code, 2);
  EXPECT_EQ(Call(CheckMain, {"--help"}).code, 0);
}

}  // namespace
}  // namespace orbdex::test
