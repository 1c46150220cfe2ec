// The prompt line's editing keys.

#include "screen/prompt.h"

#include <tuple>

#include "platform/exit.h"
#include "screen/screen.h"
#include "support/program.h"

namespace orbdex::test {
namespace {

// What one question left behind, gathered so that a test can compare it after the program objects
// inside Ask are gone.
struct PromptRun {
  std::string answer;
  std::string row;    // row 1 while the last key was awaited, trailing blanks removed
  // The trailing blanks matter to tests that require column 40 to be blank, which the trimmed row
  // cannot show.
  std::string cells;  // the same, all 40 columns
  std::string attrs;
  // Columns and rows count from 1: with the caption "Q:" the answer's first character is at
  // cursorX 3.
  int cursorX = 0, cursorY = 0;
  int beeps = 0;
};

// Asks one question with the keys given, Enter appended unless the keys end
// it themselves; the row and cursor are those before the closing key.
PromptRun Ask(const std::string& caption, const std::string& def, Keys keys) {
  // The keys go in exactly as given, so the caller has to end them with Enter or Esc.
  HeadlessFrontEnd fe;
  fe.Push(keys);
  Console con(fe);
  FileSystem files(DriveMap{}, "/");
  App app(con, files, ProgramModes());
  // Set to a known mode before the question, so that the check of ModeTitle at the end shows that
  // Prompt left the title's mode as it found it, however it ended.
  app.state.titleMode = Mode::Browse;
  PromptRun r;
  // A ProgramExit out of Prompt becomes an answer that no test expects. The case then fails on a
  // comparison, and the screen can still be read below.
  try {
    r.answer = Prompt(app, caption, def);
  } catch (const ProgramExit&) {
    r.answer = "<no answer>";
  }
  // A snapshot belongs to a request for a key, so the last one shows the row before the closing
  // key took effect. That is why a question ended by Esc still has its typed text in the row.
  const auto& last = fe.snapshots().back();
  r.cells = last.text[0].substr(0, 40);
  r.row = RightTrim(r.cells);
  r.attrs = last.attrs[0].substr(0, 40);
  r.cursorX = last.cursorX;
  r.cursorY = last.cursorY;
  // Unlike the row and cursor, this is the total after the question has ended, closing key
  // included.
  r.beeps = fe.beeps();
  EXPECT_EQ(ModeTitle(app), "Browse");
  return r;
}

// The first key decides what becomes of the default: a typed character replaces it, while a cursor
// key keeps it for editing. With "abc", End puts the cursor at column 6, Left at 5 on the "c", and
// Backspace then removes the "b", leaving "ac" and column 4. At the first position Left beeps but
// Backspace is silent.
TEST(Prompt, Keys) {
  const struct {
    const char* name;
    std::string def;
    Keys keys;
    std::string answer, row;
    int cursorX, beeps;
  } cases[] = {
      {"Enter keeps the default", "y", Keys().Enter(), "y", "Q:y", 3, 0},
      {"Esc gives nothing", "y", Keys().Text("abc").Esc(), "", "Q:abc", 6, 0},
      {"typing replaces the default", "y", Keys().Text("n").Enter(), "n", "Q:n", 4, 0},
      {"Home then typing inserts in front", "yes", Keys().Home().Text("ab").Enter(), "abyes", "Q:abyes", 5,
       0},
      {"End then typing appends", "yes", Keys().End().Text("ab").Enter(), "yesab", "Q:yesab", 8, 0},
      {"empty default, Enter", "", Keys().Enter(), "", "Q:", 3, 0},
      {"Backspace at the first position", "ab", Keys().Backspace().Enter(), "ab", "Q:ab", 3, 0},
      {"Left at the first position beeps", "ab", Keys().Left().Enter(), "ab", "Q:ab", 3, 1},
      {"Right one past the end, then beeps", "ab", Keys().Right().Right().Right().Enter(), "ab", "Q:ab", 5,
       1},
      {"Del past the end removes nothing", "ab", Keys().End().Del().Enter(), "ab", "Q:ab", 5, 0},
      {"Del under the cursor", "abc", Keys().Right().Del().Enter(), "ac", "Q:ac", 4, 0},
      {"Backspace in the middle", "abc", Keys().End().Left().Backspace().Enter(), "ac", "Q:ac", 4, 0},
      {"function keys and Tab do nothing", "ab", Keys().F(1).F(10).Tab().Up().PgDn().Enter(), "ab", "Q:ab", 3,
       0},
      {"a cursor key keeps the default for editing", "ab", Keys().Right().Text("X").Enter(), "aXb", "Q:aXb",
       5, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PromptRun r = Ask("Q:", c.def, c.keys);
    EXPECT_EQ(r.answer, c.answer);
    EXPECT_EQ(r.row, c.row);
    EXPECT_EQ(r.cursorX, c.cursorX);
    EXPECT_EQ(r.beeps, c.beeps);
  }
}

// The second question has a default of 11 characters and only 2 typed over it, so a row that was
// not cleared would still show the default's tail behind "ab".
TEST(Prompt, FirstTypedKeyClearsTheOldDefaultFromTheRow) {
  PromptRun r = Ask("Confirm: Delete record #3 (y/n)? ", "y", Keys().Text("n").Esc());
  EXPECT_EQ(r.row, "Confirm: Delete record #3 (y/n)? n");
  r = Ask("Find:", "LONGDEFAULT", Keys().Text("ab").Esc());
  EXPECT_EQ(r.row, "Find:ab");
}

// Gives an empty key list for zero or a negative n; Then joins the result to other keys.
Keys Rights(int n) {
  Keys k;
  while (n-- > 0) k.Right();
  return k;
}

// Caption and answer past column 40 are shown as a view of 39 columns over
// both, around the cursor: never the blank row a write into column 40
// would leave.
TEST(Prompt, ALineLongerThanTheRowShowsTheViewAroundTheCursor) {
  const std::string caption = "Filename for New File:";       // 22 characters
  const std::string path = "/home/someone/cards/people.dat";  // 30
  std::string longPath;
  // The folder numbers run on from 0 to 12 and reach 107 characters, which the resize cuts to
  // exactly 100. Together with the caption that makes a line of 122.
  for (int i = 0; longPath.size() < 100; ++i) longPath += "/folder" + std::to_string(i);
  longPath.resize(100);
  // In a line of 52 the view at the end starts at offset 13, so Home, at offset 22, is still
  // inside it and lands on column 22 - 13 + 1 = 10. In the line of 122 it starts at 83, so Home
  // falls outside and the view moves to offset 3, with the cursor at column 20.
  const std::string line = caption + path, longLine = caption + longPath;
  // With the one-character default the line is 40 long here and 41 for tenMillion, so the views
  // start at offsets 1 and 2. Taking the character back leaves 39, which fits without a view, but
  // 40 for tenMillion, which still needs one from offset 1.
  const std::string million = "Confirm: Delete record #1000000 (y/n)? ";      // 39
  const std::string tenMillion = "Confirm: Delete record #10000000 (y/n)? ";  // 40
  const struct {
    const char* name;
    std::string caption, def;
    Keys keys;  // Esc appended
    std::string cells;
    int cursorX;
  } cases[] = {
      {"typed at the end: the last 39 characters, the cursor after them", caption, "", Keys().Text(path),
       line.substr(13) + " ", 40},
      {"Home within the view moves only the cursor", caption, "", Keys().Text(path).Home(),
       line.substr(13) + " ", 10},
      {"Home outside it: the caption's end before the answer", caption, "", Keys().Text(longPath).Home(),
       longLine.substr(3, 39) + " ", 20},
      {"Right to the view's edge, then it moves on by one", caption, "",
       Keys().Text(longPath).Home().Then(Rights(20)), longLine.substr(4, 39) + " ", 39},
      {"Left from the end stays in the view", caption, "", Keys().Text(longPath).Left(),
       longLine.substr(longLine.size() - 39) + " ", 39},
      {"a character put in before the answer", caption, "", Keys().Text(path).Home().Text("X"),
       (caption + "X" + path).substr(13, 39) + " ", 11},
      {"Backspace at the end leaves no blank column before the cursor", caption, "",
       Keys().Text(path).Backspace(), line.substr(12, 39) + " ", 40},
      {"a long default opens on its first character", caption, path, Keys(), line.substr(0, 39) + " ", 23},
      {"shortened to fit, the row is the plain one again", caption, path, Keys().End().Backspace(13).Home(),
       line.substr(0, 39) + " ", 23},
      // The delete question fills the row itself from record 1,000,000 on.
      {"1,000,000: the default under the cursor", million, "y", Keys(), million.substr(1) + "y ", 39},
      {"1,000,000: n typed", million, "y", Keys().Text("n"), million.substr(1) + "n ", 40},
      {"1,000,000: n typed and taken back", million, "y", Keys().Text("n").Backspace(), million + " ", 40},
      {"10,000,000: the default under the cursor", tenMillion, "y", Keys(), tenMillion.substr(2) + "y ", 39},
      {"10,000,000: n typed", tenMillion, "y", Keys().Text("n"), tenMillion.substr(2) + "n ", 40},
      {"10,000,000: n typed and taken back", tenMillion, "y", Keys().Text("n").Backspace(),
       tenMillion.substr(1) + " ", 40},
      {"10,000,000: End, then Home within the view", tenMillion, "yes", Keys().End().Home(),
       tenMillion.substr(4) + "yes ", 37},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Guards the table itself: an expected row of the wrong width stops the test before any
    // comparison.
    ASSERT_EQ(c.cells.size(), 40u);
    // The case is const, so its keys are copied into a fresh list that Esc can be added to.
    PromptRun r = Ask(c.caption, c.def, Keys().Then(c.keys).Esc());
    EXPECT_EQ(r.cells, c.cells);
    EXPECT_EQ(r.attrs, std::string(40, '.'));
    EXPECT_EQ(r.cursorX, c.cursorX);
    EXPECT_EQ(r.cursorY, 1);
    EXPECT_EQ(r.beeps, 0);
  }
  // The answer is all that was typed, whatever the row showed of it.
  EXPECT_EQ(Ask(caption, "", Keys().Text(longPath).Home().Text("X").Enter()).answer, "X" + longPath);
  // The default was only partly a matter of the view: Enter returns it without the caption, and a
  // typed "n" replaces it as in a short line.
  EXPECT_EQ(Ask(tenMillion, "y", Keys().Enter()).answer, "y");
  EXPECT_EQ(Ask(tenMillion, "y", Keys().Text("n").Enter()).answer, "n");
}

TEST(Prompt, AnswerHoldsAtMost255Characters) {
  // The first 255 characters are kept and each of the 5 beyond them beeps; Enter still gives the
  // answer.
  PromptRun r = Ask("Q:", "", Keys().Text(std::string(260, 'x')).Enter());
  EXPECT_EQ(r.answer, std::string(255, 'x'));
  EXPECT_EQ(r.beeps, 5);
}

// Adds nothing to ProgramTest; it gives these tests a suite name of their own.
class PromptInProgramTest : public ProgramTest {};

// The questions as the program asks them: the delete question of a record
// numbered in the millions (a DataFile of empty lines, quick to make), and
// a long name at the new-file question.
TEST_F(PromptInProgramTest, RowOneShowsTheQuestionWhateverItsLength) {
  for (const int records : {1000000, 10000000}) {
    SCOPED_TRACE(records);
    const std::string number = std::to_string(records);
    std::string bytes = DefaultHeader();
    // Each record is just a line end of two bytes, so the larger file takes 20 million bytes
    // beyond the header; reserving them avoids repeated regrowth.
    bytes.reserve(bytes.size() + 2 * static_cast<std::size_t>(records));
    for (int i = 0; i < records; ++i) bytes += "\r\n";
    WriteFile("big.dat", bytes);
    WriteEnv("big.dat");
    // End goes to the last record, so that its number, the largest, stands in the question. The
    // marks catch the row before "n", after it, and once Enter has declined the deletion.
    EXPECT_EQ(Run(Keys().End().F(7).Mark("asked").Text("n").Mark("n").Enter().Mark("kept").F(10)), 0);
    const std::string line = "Confirm: Delete record #" + number + " (y/n)? ";
    // For 1,000,000 the question is 39 characters, giving 39 + 1 - 39 = 1; for 10,000,000 it is
    // 40, giving 2.
    const std::size_t from = line.size() + 1 - 39;  // the answer's character in column 39
    for (const auto& [mark, cells, x] :
         {std::tuple{"asked", line.substr(from) + "y ", 39}, std::tuple{"n", line.substr(from) + "n ", 40}}) {
      SCOPED_TRACE(mark);
      EXPECT_EQ(At(mark).text[0].substr(0, 40), cells);
      EXPECT_EQ(Attrs(At(mark), 1), std::string(40, '.'));
      EXPECT_EQ(At(mark).cursorX, x);
      EXPECT_EQ(At(mark).cursorY, 1);
    }
    // The mode starts at column 35. The larger number fills the 34 columns before it exactly (17 +
    // 17), the smaller needs two blanks more.
    std::string title = "big.dat          " + number + "/" + number;
    title.resize(34, ' ');
    EXPECT_EQ(At("kept").text[0].substr(0, 40), title + "Browse");
    // The length alone is compared: a deleted record would have shortened the file.
    EXPECT_EQ(ReadFile("big.dat").size(), bytes.size());
  }

  const std::string caption = "Filename for New File:";
  const std::string name = "a-rather-long-name-for-a-new-file-of-cards.dat";
  // 22 + 46 = 68 characters, so the view at the end starts at offset 29 and Home, at offset 22,
  // has to move it.
  const std::string line = caption + name;
  WriteFile("a.dat", DataFileBytes({Rec({"x"})}));
  WriteEnv("a.dat");
  EXPECT_EQ(Run(Keys().F(3).Text(name).Mark("typed").Home().Mark("home").Enter().F(10)), 0);
  EXPECT_EQ(At("typed").text[0].substr(0, 40), line.substr(line.size() - 39) + " ");
  EXPECT_EQ(At("typed").cursorX, 40);
  EXPECT_EQ(At("home").text[0].substr(0, 40), line.substr(3, 39) + " ");
  EXPECT_EQ(At("home").cursorX, 20);
  for (const char* mark : {"typed", "home"}) EXPECT_EQ(Attrs(At(mark), 1), std::string(40, '.')) << mark;
  // Enter was pressed with the cursor at the front and part of the name out of view, yet the file
  // is made under the whole name.
  EXPECT_EQ(ReadFile(name), DataFileBytes({Rec10({})}));
}

}  // namespace
}  // namespace orbdex::test
