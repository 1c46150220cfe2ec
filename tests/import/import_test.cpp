// Import mode: PhoneBook files and tab-separated text files.

#include <cerrno>

#include "support/program.h"

namespace orbdex::test {
namespace {

// Runs whole sessions of the program from scripted keys and then checks three things: the screen
// snapshots taken at the marks, the files left on disk and the program's state. Every test starts
// with old.dat, two records, as the open DataFile. ImportPbk and ImportTab do one complete import
// into new.dat, check the header that was written and hand back only the record part, which tests
// compare with Lines. Tests about cancelling, refusing and replacing build their own key
// sequences, and most of them also check what became of old.dat.
class ImportTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    WriteFile("old.dat", Old());
    WriteEnv("old.dat");
  }
  static std::string Old() { return DataFileBytes({Rec({"o1"}), Rec({"o2"})}); }
  // Browse F5, F9, the PhoneBook's name, the new file's name.
  static Keys Pbk(const std::string& source, const std::string& target = "new.dat") {
    return Keys().F(5).F(9).Text(source).Enter().Text(target).Enter();
  }
  // The first F5 goes from Browse to Import mode. The second is pressed there, where it means Tab,
  // so the same key does two different things in a row.
  static Keys Tab(const std::string& source, const std::string& target = "new.dat") {
    return Keys().F(5).F(5).Text(source).Enter().Text(target).Enter();
  }
  // Imports the PhoneBook bytes; returns the new DataFile's records.
  std::string ImportPbk(const std::string& bytes) {
    // A new.dat left by the previous case would be a target that already exists, and the program
    // then waits for a "y" that these keys do not type. The loops over cases depend on this.
    std::remove(Path("new.dat").c_str());
    WriteFile("p.pbk", bytes);
    // A finished import leaves new.dat as the environment file's DataFile, so a second call in the
    // same test has to put old.dat back before it runs.
    WriteEnv("old.dat");
    Run(Pbk("p.pbk").Mark("done").F(10));
    std::string data = ReadFile("new.dat");
    // EXPECT_EQ lets the function go on after a mismatch, so data may be shorter than the header
    // below. The min keeps substr from throwing out_of_range then, and the caller gets an empty
    // string.
    EXPECT_EQ(data.substr(0, PhoneBookHeader().size()), PhoneBookHeader());
    return data.substr(std::min(data.size(), PhoneBookHeader().size()));
  }
  std::string ImportTab(const std::string& bytes) {
    std::remove(Path("new.dat").c_str());
    WriteFile("t.txt", bytes);
    WriteEnv("old.dat");
    Run(Tab("t.txt").Mark("done").F(10));
    std::string data = ReadFile("new.dat");
    // A text file brings no field names, so the new file gets the default header here, where a
    // PhoneBook import gets the PhoneBook header.
    EXPECT_EQ(data.substr(0, DefaultHeader().size()), DefaultHeader());
    return data.substr(std::min(data.size(), DefaultHeader().size()));
  }
  // Builds the expected record part. An empty inner list still gives a line of its own, which is
  // how a blank line in the middle of a text file is expected.
  static std::string Lines(const std::vector<std::vector<std::string>>& records) {
    std::string s;
    for (const auto& r : records) s += Rec10(r) + "\r\n";
    return s;
  }
};

TEST_F(ImportTest, ModeKeysAndLabels) {
  // The last key is F2 because Import mode ignores F10. Esc and F2 both lead back to Browse, so F5
  // has to enter the mode again between them.
  Run(Keys().F(5).Mark("import").F(10).Mark("f10").Esc().Mark("esc").F(5).F(2).Mark("f2"));
  EXPECT_EQ(Row(At("import"), 1), "old.dat          1/2              Import");
  EXPECT_EQ(Row(At("import"), 15), "  Browse");
  EXPECT_EQ(Row(At("import"), 16), "Help            Tab            .PBK");
  EXPECT_EQ(At("f10").text, At("import").text);  // F10 does nothing here
  // The mode's name starts at offset 34 of row 1, after the file name and the counter.
  EXPECT_EQ(Row(At("esc"), 1).substr(34), "Browse");
  EXPECT_EQ(Row(At("f2"), 1).substr(34), "Browse");
}

TEST_F(ImportTest, PhoneBookEntriesBecomeRecords) {
  // The address holds NUL bytes between its lines, so it is built with an explicit length of 17: 9
  // + 1 + 6 + 1. Without the length the string would end after "12 Street".
  std::string data =
      ImportPbk("HEADR" + PhoneBookEntry("Ada Lovelace", "555-1234", std::string("12 Street\0London\0", 17)) +
                PhoneBookEntry("Alan", "", "") + '\0');
  EXPECT_EQ(data, Lines({{"Ada Lovelace", "555-1234", "12 Street", "London"}, {"Alan"}}));
  const Snapshot& s = At("done");
  EXPECT_EQ(Row(s, 1), "new.dat          1/2              Browse");
  EXPECT_EQ(Row(s, 3), "Name:   Ada Lovelace");
  EXPECT_EQ(Row(s, 4), "Number: 555-1234");
  EXPECT_EQ(Row(s, 5), "Address:");
  EXPECT_EQ(Row(s, 6), "12 Street");
  EXPECT_EQ(Row(s, 7), "London");
  // The value starts after the 8 characters of "Name:   " and is 12 long. The highlight shows that
  // Browse opens on the first value of the first imported record.
  EXPECT_EQ(Attrs(s, 3).substr(8, 12), std::string(12, '#'));
  EXPECT_EQ(state().dataFileName, "new.dat");
  // An import writes to the new file alone; the DataFile that was open before stays byte for byte
  // the same.
  EXPECT_EQ(ReadFile("old.dat"), Old());
}

TEST_F(ImportTest, PhoneBookEdges) {
  // The letters run through the alphabet, so a wrap one byte too early or too late changes the
  // expected pieces. Field 3 takes 39 bytes, field 4 the next 40, and field 5 the 21 that are left
  // from offset 79.
  std::string hundred;
  for (int i = 0; i < 100; ++i) hundred.push_back(static_cast<char>('a' + i % 26));
  // Eight lines fill fields 3 to 10 exactly. The case that adds L9 and L10 therefore has no field
  // left for them, and they end up behind L8 in field 10.
  std::string eight;
  for (int i = 1; i <= 8; ++i) eight += "L" + std::to_string(i) + std::string(1, '\0');
  // In the two cases of a file cut short, each missing byte reads as 26 and becomes a blank. A
  // name count of 3 with only "ab" left gives "ab ". When the counts themselves are missing, name
  // and number are 26 long and the address is 26 * 256 + 26 = 6682, more than enough to fill field
  // 3 with 39 blanks and fields 4 to 10 with 40 each.
  const struct {
    const char* name;
    std::string bytes;
    std::string records;
  } cases[] = {
      {"fewer than six bytes", "HEAD", ""},
      {"another entry type at offset 5", "HEADR\x02" + PhoneBookEntry("a", "b", ""), ""},
      {"no closing type byte", "HEADR" + PhoneBookEntry("a", "1", "") + PhoneBookEntry("b", "2", ""),
       Lines({{"a", "1"}, {"b", "2"}})},
      {"a longer entryLength is read past",
       "HEADR" + PhoneBookEntry("a", "1", "", 5) + PhoneBookEntry("b", "2", ""),
       Lines({{"a", "1"}, {"b", "2"}})},
      {"a shorter entryLength passes nothing",
       "HEADR" + PhoneBookEntry("a", "1", "", 0, -2) + PhoneBookEntry("b", "2", ""),
       Lines({{"a", "1"}, {"b", "2"}})},
      {"a 50-byte name keeps 40",
       "HEADR" + PhoneBookEntry(std::string(50, 'n'), "9", "") + PhoneBookEntry("b", "2", ""),
       Lines({{std::string(40, 'n'), "9"}, {"b", "2"}})},
      {"two address lines",
       "HEADR" + PhoneBookEntry("a", "",
                                std::string("0123456789\0"
                                            "01234567890\0",
                                            23)),
       Lines({{"a", "", "0123456789", "01234567890"}})},
      {"a line of 100 bytes wraps as 39, 40, 21", "HEADR" + PhoneBookEntry("a", "", hundred),
       Lines({{"a", "", hundred.substr(0, 39), hundred.substr(39, 40), hundred.substr(79)}})},
      {"text beyond field 10 joins field 10",
       "HEADR" + PhoneBookEntry("a", "", eight + std::string("L9\0L10", 6)),
       Lines({{"a", "", "L1", "L2", "L3", "L4", "L5", "L6", "L7", "L8L9L10"}})},
      {"an empty address", "HEADR" + PhoneBookEntry("a", "1", ""), Lines({{"a", "1"}})},
      {"a file that ends inside an entry",
       "HEADR" + PhoneBookEntry("a", "1", "") + "\x01" + Le16(20) + std::string("\x03\x00", 2) + Le16(0) +
           "ab",
       Lines({{"a", "1"}, {"ab "}})},
      {"a file that ends at an entry's counts: every missing byte reads as 26", "HEADR\x01",
       Lines({{std::string(26, ' '), std::string(26, ' '), std::string(39, ' '), std::string(40, ' '),
               std::string(40, ' '), std::string(40, ' '), std::string(40, ' '), std::string(40, ' '),
               std::string(40, ' '), std::string(40, ' ')}})},
      {"bytes that would split a record become blanks",
       "HEADR" + PhoneBookEntry("a\xFE"
                                "b\rc\x1A"
                                "d",
                                "1", ""),
       Lines({{"a b c d", "1"}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ImportPbk(c.bytes), c.records);
  }
}

TEST_F(ImportTest, PhoneBookCountsOf32768AndMore) {
  // 40000 fits an unsigned 16-bit count, but read as a signed one it would be -25536. The entry
  // "next" behind it checks that the whole address is passed, not just the part that is kept.
  std::string address(40000, 'a');
  std::string data =
      ImportPbk("HEADR" + PhoneBookEntry("big", "1", address) + PhoneBookEntry("next", "2", "x") + '\0');
  // Of the 40000 bytes 39 + 7 * 40 = 319 are kept, as no field takes more than 40.
  std::vector<std::string> big = {"big", "1", address.substr(0, 39)};
  for (int k = 4; k <= 10; ++k) big.push_back(std::string(40, 'a'));
  EXPECT_EQ(data, Lines({big, {"next", "2", "x"}}));
}

TEST_F(ImportTest, PhoneBookCancelledOrFailing) {
  WriteFile("p.pbk", "HEADR" + PhoneBookEntry("a", "1", ""));
  // Right comes first so that record 2 is current: a cancelled or failed import that reset the
  // position would show 1/2. The script then stops at each question in turn, and gives a missing
  // source and a target in a missing directory. F2 before the last F10 is needed because F10 does
  // not quit from Import mode.
  Run(Keys()
          .Right()
          .Mark("before")
          .F(5)
          .F(9)
          .Mark("ask1")
          .Esc()
          .Mark("esc1")
          .F(9)
          .Text("missing.pbk")
          .Enter()
          .Mark("missing")
          .Esc()
          .F(9)
          .Text("p.pbk")
          .Enter()
          .Mark("ask2")
          .Esc()
          .Mark("esc2")
          .F(9)
          .Text("p.pbk")
          .Enter()
          .Text("nodir/x.dat")
          .Enter()
          .Mark("cannot")
          .Esc()
          .Mark("after")
          .F(2)
          .F(10));
  EXPECT_EQ(Row(At("ask1"), 1), "Filename to Import PhoneBook:");
  EXPECT_EQ(Row(At("esc1"), 1), "old.dat          2/2              Import");
  EXPECT_EQ(Row(At("missing"), 1), "Error 2:File not found-Press <ESC>");
  EXPECT_EQ(Row(At("ask2"), 1), "Filename for New File:");
  EXPECT_EQ(Row(At("esc2"), 1), "old.dat          2/2              Import");
  EXPECT_EQ(Row(At("cannot"), 1), "Error 3:Path not found-Press <ESC>");
  const Snapshot& a = At("after");
  EXPECT_EQ(Row(a, 1), "old.dat          2/2              Import");
  EXPECT_EQ(Row(a, 4), "Field 1: o2");
  // Rows 2 to 14 are compared with the snapshot from Browse. Rows 1, 15 and 16 are left out, since
  // they differ between the modes. The text array counts from 0, hence y - 1.
  for (int y = 2; y <= 14; ++y) EXPECT_EQ(a.text[y - 1], At("before").text[y - 1]) << y;
  EXPECT_EQ(ReadFile("old.dat"), Old());
  // The DataFile's name is the second line of the environment file, so it must start right after
  // the first line end.
  EXPECT_EQ(ReadFile(EnvPath()).find("old.dat"), ReadFile(EnvPath()).find("\r\n") + 2);
}

TEST_F(ImportTest, NamingTheSourceAsTheNewFileIsRefused) {
  std::string pbk = "HEADR" + PhoneBookEntry("a", "1", "");
  WriteFile("p.pbk", pbk);
  // The message is gone again by the time of the mark, so no snapshot holds it. Everything row 1
  // shows is collected instead, which has to be switched on before Run.
  WatchRow1();
  // The target differs from the source in case only, and "./t.txt" below differs in its path.
  // Comparing the typed names as text would miss both, and the import would overwrite its own
  // source.
  Run(Pbk("p.pbk", "P.PBK").Mark("after").F(2).F(10));
  EXPECT_NE(std::find(row1Seen.begin(), row1Seen.end(), "The new file is the file to import"),
            row1Seen.end());
  EXPECT_EQ(ReadFile("p.pbk"), pbk);
  EXPECT_EQ(Row(At("after"), 1), "old.dat          1/2              Import");
  EXPECT_EQ(ReadFile("old.dat"), Old());
  // The same for a TabFile.
  WriteFile("t.txt", "a\tb\r\n");
  WriteEnv("old.dat");
  Run(Tab("t.txt", "./t.txt").Mark("after").F(2).F(10));
  EXPECT_EQ(ReadFile("t.txt"), "a\tb\r\n");
  EXPECT_EQ(Row(At("after"), 1).substr(34), "Import");
}

TEST_F(ImportTest, NamingTheOpenDataFileReplacesIt) {
  WriteFile("p.pbk", "HEADR" + PhoneBookEntry("a", "1", ""));
  // The target exists, so one more question comes after its name, answered by "y" and Enter.
  Run(Pbk("p.pbk", "old.dat").Text("y").Enter().Mark("done").F(10));
  EXPECT_EQ(ReadFile("old.dat"), PhoneBookHeader() + Lines({{"a", "1"}}));
  EXPECT_EQ(Row(At("done"), 1), "old.dat          1/1              Browse");
}

TEST_F(ImportTest, AFullDiskDuringTheImportLeavesTheReplacedFileWhole) {
  WriteFile("p.pbk", "HEADR" + PhoneBookEntry("a", "1", ""));
  // The hook returns the errno an operation is to fail with, or 0 to let it through. Only writes
  // to the temporary file fail, so old.dat can stay whole only if the new contents go there before
  // they replace it.
  faultHook = [](FileOp op, const std::string& path) {
    return op == FileOp::Write && path.find("orbdex.tmp") != std::string::npos ? ENOSPC : 0;
  };
  // Run returns the program's exit code, the same 101 that the message shows.
  EXPECT_EQ(Run(Pbk("p.pbk", "old.dat").Text("y").Enter().Mark("fatal").Esc()), 101);
  EXPECT_EQ(Row(At("fatal"), 1), "Fatal 101:Out of disk space-Press <ESC>");
  EXPECT_EQ(ReadFile("old.dat"), Old());
  EXPECT_TRUE(LeftoverTemps().empty());
}

TEST_F(ImportTest, TabFiles) {
  // CR LF, LF and CR each end a line, and an end at the very end of the file starts no further
  // record: "a\rb\r" gives two, while "a\tb\nc\n\nd" gives four, the third one empty. The literals
  // are split after \xFE and \x1A because a following "b" would be read as another hex digit of
  // the escape.
  const struct {
    const char* name;
    std::string bytes;
    std::string records;
  } cases[] = {
      {"values and an empty one", "a\tb\t\td\r\n", Lines({{"a", "b", "", "d"}})},
      {"eleven values keep ten", "1\t2\t3\t4\t5\t6\t7\t8\t9\t10\t11\r\n",
       Lines({{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}})},
      {"45 characters keep 40", std::string(45, 'v') + "\r\n", Lines({{std::string(40, 'v')}})},
      {"an empty line in the middle", "a\r\n\r\nb\r\n", Lines({{"a"}, {}, {"b"}})},
      {"a trailing TAB adds nothing", "a\t\r\n", Lines({{"a"}})},
      {"no line end on the last line", "a\r\nb", Lines({{"a"}, {"b"}})},
      {"a Ctrl-Z after the last line",
       "a\r\n\x1A"
       "b\r\n",
       Lines({{"a"}})},
      {"an empty file", "", ""},
      {"LF alone ends lines too", "a\tb\nc\n\nd", Lines({{"a", "b"}, {"c"}, {}, {"d"}})},
      {"CR alone ends lines", "a\rb\r", Lines({{"a"}, {"b"}})},
      {"the field separator becomes a blank",
       "a\xFE"
       "b\tc\r\n",
       Lines({{"a b", "c"}})},
      {"quotes are data", "\"a\"\t'b'\r\n", Lines({{"\"a\"", "'b'"}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ImportTab(c.bytes), c.records);
  }
}

TEST_F(ImportTest, ThreeLinesGiveThirteenAndTheCounter) {
  ImportTab("one\r\ntwo\r\nthree\r\n");
  std::string data = ReadFile("new.dat");
  // Ten header lines and three records; counting over the whole file also catches a stray line end
  // between the two parts.
  EXPECT_EQ(std::count(data.begin(), data.end(), '\n'), 13);
  const Snapshot& s = At("done");
  EXPECT_EQ(Row(s, 1), "new.dat          1/3              Browse");
  EXPECT_EQ(Row(s, 4), "Field 1: one");
  EXPECT_EQ(Attrs(s, 4).substr(9, 3), "###");
  // Nine characters are the name and its CR LF, so a longer name that merely starts the same would
  // not pass.
  EXPECT_EQ(ReadFile(EnvPath()).substr(ReadFile(EnvPath()).find("\r\n") + 2, 9), "new.dat\r\n");
}

TEST_F(ImportTest, AnEmptyTabFileGivesNoRecords) {
  ImportTab("");
  // With no records the counter still shows position 1, over a count of 0.
  EXPECT_EQ(Row(At("done"), 1), "new.dat          1/0              Browse");
  EXPECT_EQ(Row(At("done"), 4), "Field 1:");
}

TEST_F(ImportTest, TabFileCancelled) {
  WriteFile("t.txt", "a\r\n");
  Run(Keys()
          .F(5)
          .F(5)
          .Mark("ask1")
          .Esc()
          .Mark("esc1")
          .F(5)
          .Text("t.txt")
          .Enter()
          .Mark("ask2")
          .Esc()
          .Mark("esc2")
          .F(2)
          .F(10));
  EXPECT_EQ(Row(At("ask1"), 1), "Filename to Import Tab File:");
  EXPECT_EQ(Row(At("esc1"), 1).substr(34), "Import");
  EXPECT_EQ(Row(At("ask2"), 1), "Filename for New File:");
  // The whole screen is compared, so nothing of the second question may remain after Esc.
  EXPECT_EQ(At("esc2").text, At("esc1").text);
  EXPECT_EQ(ReadFile("old.dat"), Old());
  EXPECT_FALSE(Exists("new.dat"));
}

}  // namespace
}  // namespace orbdex::test
