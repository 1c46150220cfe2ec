// The help viewer: sections, paging, the About box, and the way back.

#include <fstream>
#include <sstream>

#include "support/program.h"

namespace orbdex::test {
namespace {

// The smallest section the viewer accepts in full: a header line, the numbered lines and a line
// holding just the byte 254. Section("Browse", 2) gives Browse, L1, L2 and the terminator, each
// ended by CR LF; with 0 lines the terminator follows the header at once.
std::string Section(const std::string& header, int lines, const std::string& prefix = "L") {
  std::string s = header + "\r\n";
  for (int i = 1; i <= lines; ++i) s += prefix + std::to_string(i) + "\r\n";
  return s + "\xFE\r\n";
}

class HelpTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    // Two records, so that row 1 reads 1/2 and a test can move to the second one to see whether
    // help comes back to it.
    WriteFile("h.dat", DataFileBytes({Rec({"r1", "one"}), Rec({"r2", "two"})}));
    WriteEnv("h.dat");
  }
  // Written under the name the question offers by default, so a bare Enter finds it.
  void Help(const std::string& bytes) { WriteFile("orbdex.hlp", bytes); }
  // F1 and Enter at the question for the file.
  static Keys F1() { return Keys().F(1).Enter(); }
  // The body rows 3 to 14 as text.
  static std::vector<std::string> Body(const Snapshot& s) {
    std::vector<std::string> rows;
    for (int y = 3; y <= 14; ++y) rows.push_back(Row(s, y));
    return rows;
  }
  static std::vector<std::string> Page(int from, int to) {
    std::vector<std::string> rows;
    for (int i = from; i <= to; ++i) rows.push_back("L" + std::to_string(i));
    // A short page is filled up with empty rows to the twelve that Body returns, so the two
    // compare directly: Page(25, 30) is six lines and six blanks, Page(1, 0) a blank page.
    rows.resize(12);
    return rows;
  }
};

TEST_F(HelpTest, TheFirstPageAndTheFrame) {
  // The line before the header must not show: the viewer has to search for its section, not start
  // at the top of the file.
  Help("intro\r\n" + Section("Browse", 3));
  Run(Keys().F(1).Mark("ask").Enter().Mark("help"));
  EXPECT_EQ(Row(At("ask"), 1), "Location of Help file:orbdex.hlp");
  const Snapshot& s = At("help");
  EXPECT_EQ(Row(s, 1), "h.dat            1/2              Browse");
  // The frame fills the 40 columns: 9 bars, the 20 characters of the title with its blanks, 11
  // bars.
  EXPECT_EQ(s.text[1].substr(0, 40), Repeat(0xCD, 9) + " Orbdex Browse Help " + Repeat(0xCD, 11));
  EXPECT_EQ(Body(s), Page(1, 3));
  EXPECT_EQ(Row(s, 15), "                                   Exit");
  EXPECT_EQ(Row(s, 16), "About...      Prev(\x18) Next(\x19)");
  EXPECT_EQ(s.cursorX, 1);
  EXPECT_EQ(s.cursorY, 15);
  EXPECT_EQ(state().helpFileName, "orbdex.hlp");
}

TEST_F(HelpTest, Paging) {
  // Entry i of pages and beeps is what the mark named i must show; the beeps are a running total.
  // With 30 lines the pages are 1-12, 13-24 and 25-30: the third step forward beeps and stays, two
  // steps back reach the first page, and one more brings the total to 2. Exactly 12 lines make one
  // page, not a second blank one.
  const struct {
    int lines;
    Keys keys;  // after F1
    std::vector<std::vector<std::string>> pages;
    std::vector<int> beeps;
  } cases[] = {
      {0, Keys().Mark("0").F(7).Mark("1").F(5).Mark("2"), {Page(1, 0), Page(1, 0), Page(1, 0)}, {0, 1, 2}},
      {12,
       Keys().Mark("0").F(7).Mark("1").Down().Mark("2"),
       {Page(1, 12), Page(1, 12), Page(1, 12)},
       {0, 1, 2}},
      {24,
       Keys().Mark("0").F(7).Mark("1").F(5).Mark("2"),
       {Page(1, 12), Page(13, 24), Page(1, 12)},
       {0, 0, 0}},
      {30,
       Keys()
           .Mark("0")
           .F(7)
           .Mark("1")
           .Down()
           .Mark("2")
           .F(7)
           .Mark("3")
           .F(5)
           .Mark("4")
           .Up()
           .Mark("5")
           .F(5)
           .Mark("6"),
       {Page(1, 12), Page(13, 24), Page(25, 30), Page(25, 30), Page(13, 24), Page(1, 12), Page(1, 12)},
       {0, 0, 0, 1, 1, 1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    Help(Section("Browse", c.lines));
    // These runs end with help still open, which removes the environment file, so every case has
    // to write it anew.
    WriteEnv("h.dat");
    Keys keys = F1();
    keys.Then(c.keys);
    Run(keys);
    for (std::size_t i = 0; i < c.pages.size(); ++i) {
      const Snapshot& s = At(std::to_string(i));
      EXPECT_EQ(Body(s), c.pages[i]) << "page " << i;
      EXPECT_EQ(s.beepsSoFar, c.beeps[i]) << "page " << i;
    }
  }
}

TEST_F(HelpTest, AnLfHelpFileShowsWhatItsCrLfCopyShows) {
  // The same file as an editor or git may leave it: LF line ends, paging
  // on and back included.
  const std::string crlf = "intro\r\n" + Section("Browse", 30);
  std::string lf;
  for (char c : crlf)
    if (c != '\r') lf.push_back(c);
  std::vector<std::vector<std::string>> pages[2];
  for (int i = 0; i < 2; ++i) {
    Help(i == 0 ? crlf : lf);
    WriteEnv("h.dat");  // a run that ends by a break takes it away
    Run(F1().Mark("1").F(7).Mark("2").F(7).Mark("3").F(5).Mark("4").Esc());
    for (const char* m : {"1", "2", "3", "4"}) pages[i].push_back(Body(At(m)));
  }
  EXPECT_EQ(pages[0], pages[1]);
  // Equal results could still be equally wrong, so two pages of the LF run are also held to the
  // known text.
  EXPECT_EQ(pages[1][0], Page(1, 12));
  EXPECT_EQ(pages[1][2], Page(25, 30));
}

TEST_F(HelpTest, HeaderLines) {
  // The cases fit a match on a line's first six characters: "Browse and more" is cut to "Browse"
  // and matches, while "Edit:" is shorter than six, stays whole and differs from "Edit". The
  // search takes the first match in the file, even one inside another section.
  const struct {
    const char* name;
    std::string file;
    Keys toMode;  // reaches the mode whose help is asked for
    std::string firstLine;
  } cases[] = {
      {"a line that begins with Browse", "Browse and more\r\nB1\r\n\xFE\r\n", Keys(), "B1"},
      {"Edit followed by a colon is no header", "Edit:\r\nX1\r\n\xFE\r\nEdit\r\nE1\r\n\xFE\r\n", Keys().F(9),
       "E1"},
      {"an Edit line in the Browse section comes first",
       "Browse\r\nB1\r\nEdit\r\nB3\r\n\xFE\r\nEdit\r\nE1\r\n\xFE\r\n", Keys().F(9), "B3"},
      {"a line of more than the byte 254 is text", "Browse\r\n\xFEno\r\nB2\r\n\xFE\r\n", Keys(), "\xFEno"},
      {"no header for the title", "Browse\r\nB1\r\n\xFE\r\n", Keys().F(6), "No help for Util in this file"},
      {"no terminator: to the end of the file", "Browse\r\nB1\r\nB2", Keys(), "B1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Help(c.file);
    // Also drops the help file's name that the run before stored; otherwise F1 would open help
    // without the question, and its Enter would go to the viewer.
    WriteEnv("h.dat");
    Keys keys = c.toMode;
    keys.Then(F1()).Mark("help").Esc().F(2).F(10);
    Run(keys);
    EXPECT_EQ(Row(At("help"), 3), c.firstLine);
  }
  // The section without a terminator shows its last line too.
  Help("Browse\r\nB1\r\nB2");
  WriteEnv("h.dat");
  Run(F1().Mark("help"));
  EXPECT_EQ(Row(At("help"), 4), "B2");
}

TEST_F(HelpTest, AboutAndThenTheNextPage) {
  Help(Section("Browse", 30));
  Run(F1().F(7).F(1).Mark("about").F(7).Mark("next"));
  const Snapshot& a = At("about");
  EXPECT_EQ(Row(a, 2), BodyLine());
  EXPECT_EQ(Row(a, 5), "    \xC9" + Repeat(0xCD, 30) + "\xBB");
  EXPECT_EQ(Row(a, 6), "    \xBA          Orbdex V1.0         \xBA");
  EXPECT_EQ(Row(a, 7), "    \xBA  A card-file database        \xBA");
  EXPECT_EQ(Row(a, 9), "    \xBA" + std::string(30, ' ') + "\xBA");
  EXPECT_EQ(Row(a, 12), "    \xC8" + Repeat(0xCD, 30) + "\xBC");
  EXPECT_EQ(Row(a, 1).substr(34), "Browse");
  EXPECT_EQ(Body(At("next")), Page(25, 30));
}

TEST_F(HelpTest, LeavingComesBackToTheCallingMode) {
  Help(Section("Browse", 1) + Section("Layout", 1) + Section("Edit", 1) + Section("Util", 1) +
       Section("Import", 1));
  const struct {
    const char* name;
    Keys toMode;
    // The title is set right in the last six columns of row 1, hence the two blanks before Util
    // and Edit.
    std::string title, row15;
  } cases[] = {
      {"Browse", Keys().Tab(), "Browse", "  Layout   Open..  Util.. NewRec   Quit"},
      {"Util", Keys().F(6), "  Util", "  Browse   Find    Sort"},
      {"Import", Keys().F(5), "Import", "  Browse"},
      {"Layout", Keys().F(2).Down().Down(), "Layout", "  Browse  MvLabel Rename           Exit"},
      {"Edit", Keys().Right().Tab().F(9), "  Edit", "  Browse"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteEnv("h.dat");
    Keys keys = c.toMode;
    keys.Then(F1()).Mark("help").Esc().Mark("back");
    Run(keys);
    // The frame names the mode that asked, so a section opened for the wrong mode fails here even
    // though all of them hold the same text.
    EXPECT_NE(Row(At("help"), 2).find(std::string(" Orbdex ") + c.name + " Help "), std::string::npos);
    const Snapshot& b = At("back");
    EXPECT_EQ(Row(b, 1).substr(34), c.title);
    EXPECT_EQ(Row(b, 15), c.row15);
  }
  // Layout: the box again, field 1 selected; Edit: field 1 of the same record.
  WriteEnv("h.dat");
  // The two Downs first take the selection off field 1; without them the check would also pass if
  // help merely kept the selection where it was.
  Run(Keys().F(2).Down().Down().Then(F1()).Esc().Mark("layout"));
  EXPECT_EQ(Attrs(At("layout"), 4).substr(25, 8), "########");
  EXPECT_EQ(Attrs(At("layout"), 6).substr(25, 8), "........");
  WriteEnv("h.dat");
  // F10 leaves help just as Esc does. The X typed next shows where input goes: the file must end
  // up with Xr2, the first field of record 2, and with record 1 unchanged.
  Run(Keys().Right().Tab().F(9).Then(F1()).F(10).Mark("edit").Text("X").F(2).F(10));
  EXPECT_EQ(Row(At("edit"), 1), "h.dat            2/2                Edit");
  EXPECT_EQ(At("edit").cursorY, 4);
  EXPECT_EQ(ReadFile("h.dat"), DataFileBytes({Rec({"r1", "one"}), Rec10({"Xr2", "two"})}));
}

TEST_F(HelpTest, AFileThatCannotBeOpened) {
  // Must come before the run: the hint to try again is gone by the next mark, so it can be found
  // only among the row 1 texts collected on the way.
  WatchRow1();
  Run(Keys()
          .F(1)
          .Text("nowhere.hlp")
          .Enter()
          .Mark("error")
          .Esc()
          .Mark("after")
          .F(1)
          .Mark("again")
          .Esc()
          .F(10));
  EXPECT_EQ(Row(At("error"), 1), "Error 2:File not found-Press <ESC>");
  EXPECT_NE(std::find(row1Seen.begin(), row1Seen.end(), "Try Help again to locate HelpFile"), row1Seen.end());
  // The hint accounts for the whole two seconds on the clock; nothing before it waits.
  EXPECT_EQ(At("after").clockMs, 2000);
  EXPECT_EQ(Row(At("after"), 1), "h.dat            1/2              Browse");
  // The name that failed is not kept: the question offers the default again, and the state still
  // holds no help file.
  EXPECT_EQ(Row(At("again"), 1), "Location of Help file:orbdex.hlp");
  EXPECT_EQ(state().helpFileName, "");
}

TEST_F(HelpTest, TheLocationIsAskedOnceAndRemembered) {
  Help(Section("Browse", 1));
  Run(F1().Esc().F(1).Mark("second").Esc().F(10));
  EXPECT_EQ(Row(At("second"), 3), "L1");  // no question the second time
  EXPECT_EQ(ReadFile(EnvPath()), "Orbdex V1.0 (c) 2026 The Orbdex developers\r\nh.dat\r\norbdex.hlp\r\n");
  // No WriteEnv before this run: it has to start from the file the first run left, whose third
  // line is the help file's name.
  Run(Keys().F(1).Mark("next run").Esc().F(10));
  EXPECT_EQ(Row(At("next run"), 3), "L1");
}

TEST_F(HelpTest, TheDefaultAnswerFindsTheInstalledHelpFile) {
  WriteFile(root_ + "/installed.hlp", Section("Browse", 2));
  // There is no orbdex.hlp in this test, so the default answer goes through these paths; the first
  // does not exist and the second is taken, and its full path is what the state remembers.
  helpFallbacks = {root_ + "/nothing-here.hlp", root_ + "/installed.hlp"};
  Run(F1().Mark("help").Esc().F(10));
  EXPECT_EQ(Row(At("help"), 3), "L1");
  EXPECT_EQ(state().helpFileName, root_ + "/installed.hlp");
  // A name of the user's own is never looked for elsewhere.
  WriteEnv("h.dat");
  Run(Keys().F(1).Text("mine.hlp").Enter().Mark("error").Esc().F(10));
  EXPECT_EQ(Row(At("error"), 1), "Error 2:File not found-Press <ESC>");
}

// The help file that ships with the program.
TEST(ShippedHelpFile, HasEverySectionAndFitsTheScreen) {
  // Binary, so that the CR LF pairs checked below arrive as they are in the file.
  std::ifstream in(ORBDEX_SOURCE_DIR "/orbdex.hlp", std::ios::binary);
  std::stringstream buf;
  buf << in.rdbuf();
  std::string file = buf.str();
  ASSERT_FALSE(file.empty());
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < file.size();) {
    std::size_t end = file.find("\r\n", at);
    // Stops the test before npos + 2 could wrap round and send the loop back to the start of the
    // file.
    ASSERT_NE(end, std::string::npos) << "every line ends with CR LF";
    lines.push_back(file.substr(at, end - at));
    at = end + 2;
  }
  for (const auto& l : lines) EXPECT_LE(l.size(), 40u) << l;
  // Every section a mode's F1 asks for.
  for (const ModeRow& row : ProgramModes().rows()) {
    // A mode with an empty section name has no help section to look for.
    if (row.helpSection.empty()) continue;
    const std::string title(row.helpSection);
    // The first line that matches is the section's own header, and its
    // section ends with a terminator and holds some text.
    std::size_t header = 0;
    while (header < lines.size() && lines[header].substr(0, 6) != title) ++header;
    // An assertion rather than an expectation, since the next line indexes with header, which
    // equals lines.size() when nothing matched.
    ASSERT_LT(header, lines.size()) << title;
    // The search compared six characters only; here the whole line must be the title.
    EXPECT_EQ(lines[header], title);
    std::size_t end = header + 1;
    while (end < lines.size() && lines[end] != "\xFE") ++end;
    ASSERT_LT(end, lines.size()) << title;
    // The lines strictly between header and terminator: a header at 4 and a terminator at 17 leave
    // 12, one full page.
    EXPECT_GE(end - header - 1, 12u) << title;
  }
}

}  // namespace
}  // namespace orbdex::test
