// First start, the EnvironmentFile, and the way back to the same DataFile.

#include <filesystem>

#include "support/program.h"

namespace orbdex::test {
namespace {

// Runs the whole program from scripted keys against files laid out beforehand, then checks the
// recorded screens, the exit code and the bytes left on disk. A snapshot stands for the screen at
// one wait for a key, so what a key did shows in the snapshot after it. A script that runs out
// still leaves a last snapshot of the wait it could not answer, and that run ends with 255 instead
// of 0.
class StartupTest : public ProgramTest {};

TEST_F(StartupTest, FirstStartReportsMissingEnvironmentFileThenAsksForNewFile) {
  int code = Run(Keys().Esc());
  EXPECT_EQ(code, 255);  // the script ran out at the new-file prompt
  const auto& shots = Snapshots();
  // One Esc gives two snapshots: the error row that Esc answers, and the prompt where no key was
  // left.
  ASSERT_EQ(shots.size(), 2u);
  // The error row for code 2, with a beep, waiting for a key.
  EXPECT_EQ(Row(shots[0], 1), "Error 2:File not found-Press <ESC>");
  EXPECT_EQ(Attrs(shots[0], 1), std::string(40, '.'));
  EXPECT_EQ(shots[0].beepsSoFar, 1);
  for (int y = 2; y <= 16; ++y) EXPECT_EQ(Row(shots[0], y), "") << y;
  // Then the prompt, on an otherwise empty screen.
  EXPECT_EQ(Row(shots[1], 1), "Filename for New File:");
  // The prompt text is 22 characters long and columns count from 1, so the cursor waits in column
  // 23, right behind the colon.
  EXPECT_EQ(shots[1].cursorX, 23);
  EXPECT_EQ(shots[1].cursorY, 1);
}

TEST_F(StartupTest, AnEnvironmentFileWithLfLineEndsNamesItsFiles) {
  // Edited by hand with an editor that writes LF.
  WriteFile("e.dat", DataFileBytes({Rec({"kept"})}));
  WriteFile(EnvPath(), "Orbdex V1.0 notice\ne.dat\nmine.hlp\n");
  Run(Keys().Mark("b"));
  EXPECT_EQ(Row(At("b"), 4), "Field 1: kept");
  EXPECT_EQ(state().helpFileName, "mine.hlp");
}

TEST_F(StartupTest, TheEnvironmentFileKeepsItsLineEnds) {
  WriteFile("e.dat", DataFileBytes({Rec({"kept"})}));
  WriteFile("f.dat", DataFileBytes({Rec({"other"})}));
  const std::string notice = "Orbdex V1.0 (c) 2026 The Orbdex developers";
  const struct {
    const char* name;
    std::string env;
    // CR alone is read as a line end but not written back: that case expects CR LF.
    const char* end;  // what the lines written back end in
  } cases[] = {
      {"LF", "Orbdex V1.0 notice\ne.dat\nmine.hlp\n", "\n"},
      {"LF, two lines", "Orbdex V1.0 notice\ne.dat\n", "\n"},
      {"CR LF", "Orbdex V1.0 notice\r\ne.dat\r\nmine.hlp\r\n", "\r\n"},
      {"CR alone", "Orbdex V1.0 notice\re.dat\rmine.hlp\r", "\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // With no third line the help name is empty, yet the file written back still has three lines,
    // the last one empty.
    const std::string help = std::string(c.name) == "LF, two lines" ? "" : "mine.hlp";
    const std::string end = c.end;
    // Quit, and a closed terminal (which ends as Quit does, quietly).
    WriteFile(EnvPath(), c.env);
    EXPECT_EQ(Run(Keys().F(4).Text("f.dat").Enter().F(10)), 0);
    EXPECT_EQ(ReadFile(EnvPath()), notice + end + "f.dat" + end + help + end);
    // The first run has already rewritten the file with f.dat in it, so the case's own bytes must
    // be put back before the hang-up run, which expects e.dat.
    WriteFile(EnvPath(), c.env);
    EXPECT_EQ(Run(Keys().Right().HangUp()), 129);
    EXPECT_EQ(ReadFile(EnvPath()), notice + end + "e.dat" + end + help + end);
    EXPECT_TRUE(LeftoverTemps(driveC_ + "/_DAT").empty());
  }
}

TEST_F(StartupTest, MissingDatFolderIsPathNotFound) {
  RemoveDat();
  Run(Keys());
  EXPECT_EQ(Row(Snapshots()[0], 1), "Error 3:Path not found-Press <ESC>");
}

TEST_F(StartupTest, NoDriveCFolderAtAllIsPathNotFoundToo) {
  std::filesystem::remove_all(driveC_);
  Run(Keys().Esc().Mark("prompt"));
  EXPECT_EQ(Row(Snapshots()[0], 1), "Error 3:Path not found-Press <ESC>");
  EXPECT_EQ(Row(At("prompt"), 1), "Filename for New File:");
}

// Snapshot 0 is the error row with the first beep, and snapshot 1 the prompt. Enter on nothing
// brings the second beep and Esc at the prompt the third, so Esc counts as an empty answer here
// and does not leave the prompt.
TEST_F(StartupTest, EmptyAnswerBeepsAndAsksAgain) {
  Run(Keys().Esc().Enter().Esc());
  const auto& shots = Snapshots();
  ASSERT_EQ(shots.size(), 4u);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(Row(shots[i], 1), "Filename for New File:") << i;
  EXPECT_EQ(shots[2].beepsSoFar, 2);
  EXPECT_EQ(shots[3].beepsSoFar, 3);
}

TEST_F(StartupTest, NewFileIsCreatedShownAndRememberedAtQuit) {
  int code = Run(Keys().Esc().Text("cards.dat").Enter().F(10));
  EXPECT_EQ(code, 0);
  // A new DataFile holds one record of nine 0xFE separators, which makes ten empty fields.
  EXPECT_EQ(ReadFile("cards.dat"), DataFileBytes({Repeat(0xFE, 9)}));
  EXPECT_EQ(ReadFile(EnvPath()), "Orbdex V1.0 (c) 2026 The Orbdex developers\r\ncards.dat\r\n\r\n");

  // The screen at the F10 key.
  const auto& s = Snapshots().back();
  std::vector<std::string> expected = {
      "cards.dat        1/1              Browse",
      BodyLine(),
      "",
      "Field 1:",
      "Field 2:",
      "Field 3:",
      "Field 4:",
      "Field 5:",
      "Field 6:",
      "Field 7:",
      "Field 8:",
      "Field 9:",
      "Field10:",
      "",
      kBrowseRow15,
      kBrowseRow16,
  };
  for (int y = 1; y <= 16; ++y) EXPECT_EQ(Row(s, y), expected[y - 1]) << "row " << y;
  // Row 1 is 40 columns wide: 34 plain ones, then the six letters of "Browse" highlighted in
  // columns 35 to 40.
  EXPECT_EQ(Attrs(s, 1), std::string(34, '.') + std::string(6, '#'));
  EXPECT_EQ(Attrs(s, 15), std::string(40, '#'));
  EXPECT_EQ(Attrs(s, 16), std::string(40, '#'));
  // Field 1 is empty: no highlighted cell in the body.
  for (int y = 2; y <= 14; ++y) EXPECT_EQ(Attrs(s, y), std::string(40, '.')) << y;
  // The sign-off is the last line written.
  EXPECT_EQ(RightTrim(console().RowText(24, 80)), "Orbdex V1.0 (c) 2026 The Orbdex developers");

  // The next start opens the same file without a question.
  code = Run(Keys().F(10));
  EXPECT_EQ(code, 0);
  // A single snapshot, the wait that F10 answers, shows that neither an error row nor a prompt
  // came first.
  ASSERT_EQ(Snapshots().size(), 1u);
  EXPECT_EQ(Row(Snapshots()[0], 1), "cards.dat        1/1              Browse");
  EXPECT_EQ(Snapshots()[0].beepsSoFar, 0);
}

TEST_F(StartupTest, EnvironmentFileLines) {
  struct Case {
    const char* name;
    std::string env;
    std::string dataFile, helpFile;
  };
  WriteFile("a.dat", DataFileBytes({Rec({"x"})}));
  std::string longName = "a.dat" + std::string(300, 'z');
  // In the Ctrl-Z case the escape \x1A ends before the h because h is no hex digit; a text
  // starting with a to f there would be swallowed into the escape. The h after it must not become
  // the help name.
  const Case cases[] = {
      {"three lines", "t\r\na.dat\r\nhelp.hlp\r\n", "a.dat", "help.hlp"},
      {"two lines", "t\r\na.dat\r\n", "a.dat", ""},
      {"no final line end", "t\r\na.dat\r\nh", "a.dat", "h"},
      {"more than three", "t\r\na.dat\r\nh\r\nmore\r\nlines\r\n", "a.dat", "h"},
      {"CR alone ends a line", "t\ra.dat\rh\r", "a.dat", "h"},
      {"Ctrl-Z ends the file", "t\r\na.dat\r\n\x1Ah\r\n", "a.dat", ""},
      {"long first line", std::string(400, 'x') + "\r\na.dat\r\nh\r\n", "a.dat", "h"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(EnvPath(), c.env);
    EXPECT_EQ(Run(Keys().F(10)), 0);
    EXPECT_EQ(state().dataFileName, c.dataFile);
    EXPECT_EQ(ReadFile(EnvPath()),
              "Orbdex V1.0 (c) 2026 The Orbdex developers\r\n" + c.dataFile + "\r\n" + c.helpFile + "\r\n");
  }
}

TEST_F(StartupTest, LongEnvironmentLineKeepsItsFirst255Characters) {
  std::string name(300, 'q');
  WriteFile(EnvPath(), "t\r\n" + name + "\r\nhelp\r\n");
  Run(Keys().Esc());
  // The 255-character name does not exist: its open fails, then the prompt.
  EXPECT_EQ(Row(Snapshots()[0], 1), "Error 2:File not found-Press <ESC>");
  // The 45 characters cut from the name are skipped up to the line end; were they taken as the
  // next line, the help name would be a run of q.
  EXPECT_EQ(state().helpFileName, "help");
}

TEST_F(StartupTest, DataFileNamedInEnvironmentFileMissing) {
  WriteEnv("gone.dat", "x.hlp");
  Run(Keys().Esc().Text("new.dat").Enter().F(10));
  const auto& shots = Snapshots();
  EXPECT_EQ(Row(shots[0], 1), "Error 2:File not found-Press <ESC>");
  EXPECT_EQ(Row(shots[1], 1), "Filename for New File:");
  // Only the DataFile name is replaced; the help name read at the start survives the failed open.
  EXPECT_EQ(ReadFile(EnvPath()), "Orbdex V1.0 (c) 2026 The Orbdex developers\r\nnew.dat\r\nx.hlp\r\n");
}

TEST_F(StartupTest, EmptySecondLineGoesStraightToTheNewFilePrompt) {
  WriteFile(EnvPath(), "t\r\n\r\nh\r\n");
  Run(Keys());
  ASSERT_EQ(Snapshots().size(), 1u);
  EXPECT_EQ(Row(Snapshots()[0], 1), "Filename for New File:");
  // No name means no open is tried, so there is no error row and no beep, unlike a name whose file
  // is missing.
  EXPECT_EQ(Snapshots()[0].beepsSoFar, 0);
}

TEST_F(StartupTest, EnvironmentFileCannotBeWrittenAtQuit) {
  WriteFile("a.dat", DataFileBytes({Rec({"x"})}));
  WriteEnv("a.dat");
  // This takes the EnvironmentFile just written away with its folder. In the script below, the
  // first Esc answers the error row, y agrees to replace the existing a.dat, and the last Esc
  // answers the error at quit, which still ends with 0.
  RemoveDat();
  // Without C:\_DAT the start reports code 3, and so does the end.
  EXPECT_EQ(Run(Keys().Esc().Text("a.dat").Enter().Text("y").Enter().F(10).Esc()), 0);
  const auto& shots = Snapshots();
  EXPECT_EQ(Row(shots.back(), 1), "Error 3:Path not found-Press <ESC>");
  EXPECT_FALSE(Exists(EnvPath()));
}

TEST_F(StartupTest, FileOfFewerThanTenLinesIsNotOpened) {
  // The literal is split after \xFE because a 2 right behind it would be read as part of the hex
  // escape.
  WriteFile("short.dat",
            "1\xFE"
            "2\r\n3\r\n");
  WriteEnv("short.dat");
  // The script has no Esc for the message: it goes away by time and not by a key, so the first
  // snapshot is already the prompt.
  Run(Keys().Text("b.dat").Enter().F(10));
  const auto& shots = Snapshots();
  EXPECT_EQ(Row(shots[0], 1), "Filename for New File:");
  EXPECT_EQ(ReadFile("short.dat"),
            "1\xFE"
            "2\r\n3\r\n");                // untouched
  EXPECT_EQ(frontEnd().clockMs(), 2000);  // the message stood two seconds
  EXPECT_EQ(state().dataFileName, "b.dat");
}

TEST_F(StartupTest, KeysNoModeActsOnChangeNothing) {
  WriteFile("a.dat", DataFileBytes({Rec({"one", "two"})}));
  WriteEnv("a.dat");
  Keys keys;
  keys.Del().PgUp().PgDn().Backspace().Text("x ").Char(255).Char(1).Ext(82).Ext(133).Ext(30).Esc();
  // The script ends without F10, so the last snapshot is taken after the final Esc and shows that
  // key's effect too.
  Run(keys);
  const auto& shots = Snapshots();
  for (std::size_t i = 1; i < shots.size(); ++i) {
    EXPECT_EQ(shots[i].text, shots[0].text) << i;
    EXPECT_EQ(shots[i].attrs, shots[0].attrs) << i;
  }
  EXPECT_EQ(shots.back().beepsSoFar, 0);
}

}  // namespace
}  // namespace orbdex::test
