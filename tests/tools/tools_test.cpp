// The companion tools: export and check.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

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
  // Main is deduced from the function passed, so one helper serves both tools: anything that takes
  // the arguments and two output streams and returns an exit code. The arguments have a fixed
  // type, which is what lets callers write them as a braced list, or {} for none.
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
  // The names and records carry the edge cases: a repeated name, an empty one, a comma, quotes,
  // two bytes above 127, a record of 12 values and one of 2, a value of 45 characters, and a TAB
  // inside a value.
  WriteFile("e.dat", Header({"Name:", "Note:", "Name:", "", "F5", "F6", "F7", "F8", "F9", "F10"}) +
                         Rec({"Ada, Countess", "said \"hi\"", "\x82t\xE9", ""}) + "\r\n" +
                         Rec({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"}) + "\r\n" +
                         Rec({std::string(45, 'x'), "a\tb"}) + "\r\n");
  std::string path = Path("e.dat");
  Result tsv = Call(ExportMain, {path});
  EXPECT_EQ(tsv.code, 0);
  // TSV has no line of names. Short records are filled up to ten values, values 11 and 12 are
  // dropped, and the 45 characters are cut to 40. Bytes 0x82 and 0xE9 come out as the UTF-8 of
  // their code page 437 characters, and the TAB as its glyph, so it cannot pass for a column
  // break. The literal is split before "b" because a hex escape would take that letter in as
  // another digit.
  EXPECT_EQ(tsv.out,
            "Ada, Countess\tsaid \"hi\"\t\xC3\xA9t\xCE\x98\t\t\t\t\t\t\t\n"
            "1\t2\t3\t4\t5\t6\t7\t8\t9\t10\n" +
                std::string(40, 'x') +
                "\ta\xE2\x97\x8B"
                "b\t\t\t\t\t\t\t\t\n");
  Result csv = Call(ExportMain, {"--format", "csv", path});
  // CSV starts with the names, without their colons, and ends its lines in CR LF. Only the values
  // with a comma or a quote are quoted here, and a quote inside is doubled.
  EXPECT_EQ(csv.out,
            "Name,Note,Name,,F5,F6,F7,F8,F9,F10\r\n"
            "\"Ada, Countess\",\"said \"\"hi\"\"\",\xC3\xA9t\xCE\x98,,,,,,,\r\n"
            "1,2,3,4,5,6,7,8,9,10\r\n" +
                std::string(40, 'x') +
                ",a\xE2\x97\x8B"
                "b,,,,,,,,\r\n");
  Result json = Call(ExportMain, {"--format=json", path});
  // JSON keys must differ within an object, so the second "Name" becomes "field3" after its
  // position, and the empty fourth name becomes "field4".
  EXPECT_EQ(json.out.rfind("[\n  {\"Name\": \"Ada, Countess\", \"Note\": \"said \\\"hi\\\"\", \"field3\": "
                           "\"\xC3\xA9t\xCE\x98\", "
                           "\"field4\": \"\", \"F5\": \"\", \"F6\": \"\", \"F7\": \"\"",
                           0),
            0u);
  // No comma follows the last object, which JSON would reject.
  EXPECT_EQ(json.out.substr(json.out.size() - 4), "}\n]\n");
  // With cp437 the bytes pass through as stored, except that a TAB inside a value becomes a space:
  // no glyph can stand for it here, and a TAB would add a column.
  Result raw = Call(ExportMain, {"--encoding", "cp437", path});
  EXPECT_EQ(raw.out.rfind("Ada, Countess\tsaid \"hi\"\t\x82t\xE9\t\t\t\t\t\t\t\n1\t", 0), 0u);
  EXPECT_NE(raw.out.find("\ta b\t"), std::string::npos);  // a TAB inside a value
}

TEST_F(ToolsTest, ExportOfAFileLargerThanTheReadBuffer) {
  // A fixed seed gives the same file on every run, so a failure can be repeated.
  std::mt19937 rng(8);
  std::vector<std::string> lines;
  std::string expected;
  for (int i = 0; i < 6000; ++i) {
    std::vector<std::string> v;
    // Between 2 and 12 values per record, so some fall short of the ten exported and others go
    // past them.
    for (int k = 0, n = 2 + static_cast<int>(rng() % 11); k < n; ++k)
      v.push_back(rng() % 13 == 0   ? std::string(45, 'w')
                  : rng() % 17 == 0 ? "a,b\x82"
                                    : "v" + std::to_string(rng() % 1000));
    lines.push_back(Rec(v));
    // The expected text comes from the oracle's split of the line, not from the tool. It has to
    // give at least ten values, as the loop below indexes that many.
    std::vector<std::string> f = OracleFields(lines.back());
    for (std::size_t k = 0; k < 10; ++k) {
      if (k) expected += '\t';
      // 0x82 is the one byte above 127 among the generated values, so it alone needs translating.
      for (char c : f[k]) expected += c == '\x82' ? std::string("\xC3\xA9") : std::string(1, c);
    }
    expected += '\n';
  }
  WriteFile("big.dat", DataFileBytes(lines));
  Result r = Call(ExportMain, {Path("big.dat")});
  EXPECT_EQ(r.code, 0);
  // EXPECT_TRUE rather than EXPECT_EQ, so that a mismatch does not print two very long texts.
  EXPECT_TRUE(r.out == expected) << "the export differs from the records";
}

TEST_F(ToolsTest, ExportErrors) {
  EXPECT_EQ(Call(ExportMain, {}).code, 2);
  EXPECT_EQ(Call(ExportMain, {"--format", "xml", "x"}).code, 2);
  // Each option is accepted elsewhere; it is the pair that is refused, since JSON text is Unicode
  // and raw code page 437 bytes would not fit in it.
  EXPECT_EQ(Call(ExportMain, {"--format", "json", "--encoding", "cp437", "x"}).code, 2);
  Result missing = Call(ExportMain, {Path("missing.dat")});
  // An unreadable file shares exit code 2 with wrong arguments, so the message is checked as well.
  EXPECT_EQ(missing.code, 2);
  EXPECT_NE(missing.err.find("cannot read"), std::string::npos);
  EXPECT_EQ(Call(ExportMain, {"--help"}).code, 0);
  EXPECT_NE(Call(ExportMain, {"--version"}).out.find("orbdex-export (Orbdex) V1.0\n"), std::string::npos);
}

TEST_F(ToolsTest, TsvRoundTripThroughTheTabImport) {
  std::vector<std::string> recs = {Rec({"Ada", "London", "", "x\x82y"}), Rec({"", "", "only third"}),
                                   Rec({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"})};
  WriteFile("src.dat", DataFileBytes(recs));
  // Raw bytes, not UTF-8, so that the 0x82 in the first record comes back from the import as the
  // same single byte.
  Result tsv = Call(ExportMain, {"--encoding", "cp437", Path("src.dat")});
  ASSERT_EQ(tsv.code, 0);
  WriteFile("export.tsv", tsv.out);
  WriteFile("old.dat", DataFileBytes({Rec({"o"})}));
  WriteEnv("old.dat");
  Run(Keys().F(5).F(5).Text("export.tsv").Enter().Text("back.dat").Enter().F(10));
  std::vector<std::string> expected;
  // The export writes ten columns for every record, so the import stores nine separators even
  // where the source had fewer: the record with only a third value has 2 and gains 7.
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
  // The first 20 bytes of a layout, as a save cut short would leave them.
  WriteFile("orbdex.tmp.k1lled00", DefaultHeader().substr(0, 20));
  // A leftover of a program killed a while ago (a fresh one may be a save
  // about to begin).
  std::filesystem::last_write_time(Path("orbdex.tmp.k1lled00"),
                                   std::filesystem::file_time_type::clock::now() - std::chrono::minutes(1));
  Result r = Call(CheckMain, {Path("b.dat")});
  EXPECT_EQ(r.code, 1);
  const std::string p = Path("b.dat");
  // After the ten layout lines come the two-value record at 11, the empty line at 12, the 41
  // characters at 13, a sound record at 14 and the Ctrl-Z at 15.
  for (const std::string& want : std::vector<std::string>{
           p + ":2: label of 20 characters; only the first 15 are read",
           p + ":3: value column '$A' is not a plain decimal number (reads as 10)",
           p + ":3: the label stands off the 40x16 screen",
           p + ":11: record with 1 separator, not 9",
           p + ":12: an empty line: read as a record of ten empty values",
           p + ":13: value 1 has 41 characters; only the first 40 are read",
           p + ":15: a byte 26 (Ctrl-Z) ends the file here; what follows it is never read",
           p + ": a temporary file of an interrupted save lies where its saves go: " + work_ +
               "/orbdex.tmp.k1lled00",
       })
    EXPECT_NE(r.out.find(want + "\n"), std::string::npos) << want << "\n" << r.out;
  EXPECT_EQ(Call(CheckMain, {"--quiet", p}).out, "");
  // One unended line with five values. The literal is split after each separator because "\xFE2"
  // would be read as one longer hex escape.
  WriteFile("short.dat",
            "1\xFE"
            "2\xFE"
            "3\xFE"
            "4\xFEn");
  Result s = Call(CheckMain, {Path("short.dat")});
  EXPECT_NE(s.out.find(Path("short.dat") + ":1: the last line has no line end"), std::string::npos);
  EXPECT_NE(s.out.find("fewer than ten lines: not a DataFile (1 line)"), std::string::npos);
}

// The same findings, at the same lines, in a file whose lines end in LF;
// that they do is said, and is no finding.
TEST_F(ToolsTest, CheckReadsAnLfFileByItsOwnLineEnd) {
  std::string crlf = DataFileBytes({Rec10({"a"}), Rec10({"b"})});
  auto lf = [](std::string s) {
    std::string t;
    for (char c : s)
      if (c != '\r') t.push_back(c);
    return t;
  };
  WriteFile("clean.dat", lf(crlf));
  Result r = Call(CheckMain, {Path("clean.dat")});
  // The note on LF line ends is printed, yet the exit code stays 0: only findings make it 1.
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(r.out,
            Path("clean.dat") +
                ": its lines end in LF (as git, dos2unix or an editor leave them): Orbdex reads them so, "
                "and ends every line it writes to this file in LF\n");
  EXPECT_EQ(Call(CheckMain, {"--quiet", Path("clean.dat")}).out, "");
  // An empty line, a record of one separator, a Ctrl-Z before more lines;
  // a CR LF ends a line of an LF file too.
  WriteFile("bad.dat", lf(DefaultHeader()) + Rec10({"a"}) + "\r\n\n" + Rec({"x", "y"}) + "\n\x1A" + "z\n");
  Result b = Call(CheckMain, {Path("bad.dat")});
  EXPECT_EQ(b.code, 1);
  const std::string p = Path("bad.dat");
  for (const std::string& want : std::vector<std::string>{
           p + ":12: an empty line: read as a record of ten empty values",
           p + ":13: record with 1 separator, not 9",
           p + ":14: a byte 26 (Ctrl-Z) ends the file here; what follows it is never read",
       })
    EXPECT_NE(b.out.find(want + "\n"), std::string::npos) << want << "\n" << b.out;
  EXPECT_EQ(b.out.find(":11:"), std::string::npos) << b.out;
}

// An LF DataFile exports as its CR LF twin does, in every format; a CR
// alone in it is a byte of its value.
TEST_F(ToolsTest, ExportOfAnLfFileIsThatOfItsCrLfTwin) {
  const std::string crlf = DataFileBytes({Rec10({"Ada", "x"}), Rec10({"Bob"})});
  std::string lf;
  for (char c : crlf)
    if (c != '\r') lf.push_back(c);
  WriteFile("crlf.dat", crlf);
  WriteFile("lf.dat", lf);
  for (const char* format : {"tsv", "csv", "json", "vcard"}) {
    SCOPED_TRACE(format);
    Result a = Call(ExportMain, {"--format", format, Path("crlf.dat")});
    Result b = Call(ExportMain, {"--format", format, Path("lf.dat")});
    EXPECT_EQ(a.code, 0) << a.err;
    EXPECT_EQ(b.code, 0) << b.err;
    // The line ends of the output follow the format, not the input, so even the CSV, with its CR
    // LF, is equal byte for byte.
    EXPECT_EQ(b.out, a.out);
  }
  std::string withCr = lf;
  // This CR has no LF right after it, so it does not belong to a line end.
  withCr.insert(withCr.find("Bob"), "\r");
  WriteFile("cr.dat", withCr);
  Result c = Call(ExportMain, {"--format", "csv", Path("cr.dat")});
  EXPECT_NE(c.out.find("\n\"\u266ABob\","), std::string::npos) << c.out;  // its code page 437 glyph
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

// No byte of the file reaches the terminal as a control: ESC, BEL and the
// rest are shown escaped, in the file's values and in its name.
TEST_F(ToolsTest, CheckShowsControlBytesEscaped) {
  std::string header = DefaultHeader();
  // Takes the place of the first line's value column, which the tool quotes in its finding. 0x9B
  // is a control to some terminals as a raw byte; it has to come out as the cent sign, its code
  // page 437 character, in UTF-8.
  header.replace(0, 2, "\x1B]0;owned\x07\x1B[2J\x9B");
  const std::string name = "a\x1B[31mb.dat";
  WriteFile(name, header + Rec10({"x"}) + "\r\n");
  Result r = Call(CheckMain, {Path(name)});
  EXPECT_EQ(r.code, 1);
  const std::string shown = work_ + "/a\\e[31mb.dat";
  EXPECT_NE(
      r.out.find(shown + ":1: value column '\\e]0;owned\\x07\\e[2J\xC2\xA2' is not a plain decimal number"),
      std::string::npos)
      << r.out;
  // The cast matters: where char is signed, the UTF-8 bytes above 127 are negative and would fail
  // the comparison.
  for (char c : r.out + r.err) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << int(c);
  Result missing = Call(CheckMain, {Path("gone\x07.dat")});
  EXPECT_NE(missing.err.find("gone\\x07.dat"), std::string::npos) << missing.err;
}

TEST_F(ToolsTest, CheckReportsOtherHardLinks) {
  WriteFile("c.dat", DataFileBytes({Rec10({"a"})}));
  std::filesystem::create_hard_link(Path("c.dat"), Path("other.dat"));
  Result r = Call(CheckMain, {Path("c.dat")});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out,
            Path("c.dat") +
                ": the DataFile has 1 other name (hard links): a save gives this name a file of its own, and "
                "the other names keep the old contents\n");
}

// --clean removes what a save cut short left, and nothing that only looks
// like it: a user's files of similar names, a file of another content, a
// save under way (locked, or just made), a symlink.
TEST_F(ToolsTest, CleanRemovesOnlyTheProgramsLeftovers) {
  namespace fs = std::filesystem;
  fs::create_directories(Path("real"));
  WriteFile("real/cards.dat", DataFileBytes({Rec10({"a"})}));
  // The tool is given the symlink, but saves go to the directory of its target, so leftovers are
  // looked for in real/ and not beside the link.
  fs::create_symlink(Path("real/cards.dat"), Path("link.dat"));
  const std::string layout = DefaultHeader(),
                    env = "Orbdex V1.0 (c) 2026 The Orbdex developers\r\nX.DAT\r\n\r\n";
  // The flag stands for three results at once: listed by a plain run, reported as removed by
  // --clean, and gone from the disk afterwards.
  const struct {
    const char* name;
    std::string bytes;
    bool removed;
  } files[] = {
      {"real/orbdex.tmp.k1lled00", layout.substr(0, 30), true},
      {"real/obsort.tmp.q0q0q0q1", "", true},
      {"real/ORBDEX.ENV.x1y2z3a4", env, true},
      {"real/orbdex.tmp.lfline07",
       "10\xFE"
       "4\xFE"
       "1\xFE"
       "4\xFEName:\n",
       true},
      {"real/ORBDEX.ENV.bak", env, false},
      {"real/ORBDEX.ENV.original", env, false},
      {"real/orbdex.tmp.notes", layout, false},
      {"real/orbdex.tmp.abcdefgh", layout, false},   // no digit at the end: not a random ending
      {"real/orbdex.tmp.abcdefg12", layout, false},  // nine
      {"real/orbdex.tmp.Abcdefg1", layout, false},   // a capital
      {"real/orbdex.tmp.zzzzzzz1", "my own notes\r\n", false},
      {"real/ORBDEX.ENV.zzzzzzz2", layout, false},  // a layout line where the EnvironmentFile's belongs
      {"real/orbdex.tmp.held0001", layout, false},
      {"real/orbdex.tmp.fresh001", layout, false},
      {"orbdex.tmp.beside01", layout, false},  // beside the symlink: no save goes there
  };
  const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(1);
  for (const auto& f : files) {
    WriteFile(f.name, f.bytes);
    // The "fresh" file keeps its present time and is spared for its age alone; the others are a
    // minute old, so age does not protect them.
    if (std::string(f.name).find("fresh") == std::string::npos) fs::last_write_time(Path(f.name), old);
  }
  // The link points to a true leftover and its own name fits too, so only its being a symlink
  // spares it.
  fs::create_symlink(Path("real/orbdex.tmp.k1lled00"), Path("real/orbdex.tmp.symlnk01"));
  // A fitting name, a full layout as content and the old time it shares with the notes file: what
  // sets it apart is its second hard link.
  fs::create_hard_link(Path("real/orbdex.tmp.notes"), Path("real/orbdex.tmp.hardln01"));
  // A flock lock belongs to the open file, not to the process, so it also holds against a tool
  // that opens the file anew in this same process. It is kept through both runs.
  const int held = ::open(Path("real/orbdex.tmp.held0001").c_str(), O_RDONLY);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  // The plain run comes first and must leave everything in place, or the second would have nothing
  // to remove.
  Result listed = Call(CheckMain, {Path("link.dat")});
  EXPECT_EQ(listed.code, 1);
  Result cleaned = Call(CheckMain, {"--clean", Path("link.dat")});
  ::close(held);
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    const std::string path = Path(f.name);
    // The line end in the searched text makes the whole path match, not just the start of a longer
    // one.
    EXPECT_EQ(listed.out.find("lies where its saves go: " + path + "\n") != std::string::npos, f.removed)
        << listed.out;
    EXPECT_EQ(cleaned.out.find("removed " + path + "\n") != std::string::npos, f.removed) << cleaned.out;
    EXPECT_EQ(Exists(f.name), !f.removed);
  }
  // Its target has been removed by now, so the test asks about the link itself; a check that
  // followed it would find nothing.
  EXPECT_TRUE(fs::is_symlink(Path("real/orbdex.tmp.symlnk01")));
  EXPECT_TRUE(Exists("real/orbdex.tmp.hardln01"));
  // Leftovers that were removed no longer count as findings, so the code drops from 1 to 0.
  EXPECT_EQ(cleaned.code, 0) << cleaned.out;
  EXPECT_EQ(Call(CheckMain, {"--clean", "-"}).code, 2);
}

}  // namespace
}  // namespace orbdex::test
