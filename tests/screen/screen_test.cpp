// The screen frame drawn piece by piece.

#include "screen/screen.h"

#include "screen/record_view.h"
#include "support/program.h"

namespace orbdex::test {
namespace {

// Draws parts of the screen through a Console on a headless front end and compares the resulting
// cells, as text and as one attribute mark per column. A test sets fields of app.state, calls a
// drawing function with app, then reads the rows back through Row and Attrs. Where a call waits
// for a key, the key has to be pushed beforehand, and the row shown during the wait is read from
// the front end's snapshot, because the title bar has been drawn over it by the time the call
// returns.
class ScreenTest : public ::testing::Test {
 protected:
  ScreenTest() : con(fe), files(DriveMap{}, "/"), app(con, files, ProgramModes()) {}
  std::string Row(int y) { return RightTrim(con.RowText(y)); }
  // One mark for a column: '.' is plain, '#' highlighted, '*' blinking.
  std::string Attrs(int y) { return con.RowAttrs(y); }

  // The order of these members matters: con is built on fe, and app on con and files, and C++
  // constructs them in the order declared here.
  HeadlessFrontEnd fe;
  Console con;
  FileSystem files;
  App app;
};

// The name goes in from column 1, the counter over it from column 18, and the mode name last,
// ending at column 40. So the 22-character name loses columns 18 to 21 to "-1/7" and its last s
// shows again in column 22, while the 21 characters of the big counter are cut to 17 by Browse.
TEST_F(ScreenTest, TitleBar) {
  const struct {
    std::string name;
    Mode title;
    std::int64_t current, count;
    std::string row, attrs;
  } cases[] = {
      {"cards.dat", Mode::Browse, 3, 12, "cards.dat        3/12             Browse",
       std::string(34, '.') + std::string(6, '#')},
      {"cards.dat", Mode::Edit, 0, 0, "cards.dat        0/0                Edit",
       std::string(36, '.') + "####"},
      {"a-name-of-twenty-chars", Mode::Browse, -1, 7, "a-name-of-twenty--1/7s            Browse",
       std::string(34, '.') + std::string(6, '#')},
      // Counts past 32 bits (a file of more than 2^31 lines) show as they are.
      {"big.dat", Mode::Browse, 3000000000LL, 5000000000LL, "big.dat          3000000000/500000Browse",
       std::string(34, '.') + std::string(6, '#')},
      {std::string(60, 'n'), Mode::Util, 1, 1, std::string(17, 'n') + "1/1" + std::string(16, 'n') + "Util",
       std::string(36, '.') + "####"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    app.state.dataFileName = c.name;
    app.state.titleMode = c.title;
    app.state.currentRecord = c.current;
    app.state.recordCount = c.count;
    ShowTitleBar(app);
    EXPECT_EQ(Row(1), c.row);
    EXPECT_EQ(Attrs(1), c.attrs);
    EXPECT_EQ(con.CursorX(), 1);
    EXPECT_EQ(con.CursorY(), 15);
    EXPECT_EQ(con.WindowX2(), 80);
  }
}

// While busy is set, the mode name gives way to a blinking Wait and a box stands in rows 7 to 11.
// It spans columns 9 to 33: a border, 23 inner columns, a border.
TEST_F(ScreenTest, WaitBoxAndBlinkingTitle) {
  app.state.busy = true;
  app.state.dataFileName = "w.dat";
  ShowTitleBar(app);
  EXPECT_EQ(Row(1), "w.dat            0/0                Wait");
  EXPECT_EQ(Attrs(1), std::string(36, '.') + "****");
  const std::string h = Repeat(0xC4, 23);
  EXPECT_EQ(Row(7), "        \xDA" + h + "\xBF");
  EXPECT_EQ(Row(8), "        \xB3" + std::string(23, ' ') + "\xB3");
  EXPECT_EQ(Row(9), "        \xB3     Please Wait...    \xB3");
  EXPECT_EQ(Row(10), "        \xB3" + std::string(23, ' ') + "\xB3");
  EXPECT_EQ(Row(11), "        \xC0" + h + "\xD9");
  EXPECT_EQ(Attrs(9), std::string(40, '.'));
}

TEST_F(ScreenTest, KeyBarForEveryMode) {
  const struct {
    Mode mode;
    std::string row15, row16;
  } cases[] = {
      {Mode::Browse, kBrowseRow15, kBrowseRow16},
      {Mode::Layout, "  Browse  MvLabel Rename           Exit", "Help          MvField"},
      {Mode::Edit, "  Browse", "Help"},
      {Mode::Util, "  Browse   Find    Sort", "Help"},
      {Mode::Import, "  Browse", "Help            Tab            .PBK"},
      {Mode::Help, "                                   Exit", "About...      Prev(\x18) Next(\x19)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    SetMode(app, c.mode);
    EXPECT_EQ(Row(15), c.row15);
    EXPECT_EQ(Row(16), c.row16);
    // Row trims trailing blanks, so only the attributes show that the highlight runs through
    // column 40, even where Help stands alone.
    EXPECT_EQ(Attrs(15), std::string(40, '#'));
    EXPECT_EQ(Attrs(16), std::string(40, '#'));
  }
}

// Placing and Help change the mode but not the title, which still names the mode they were entered
// from.
TEST_F(ScreenTest, PlacingAndHelpKeepTheTitle) {
  SetMode(app, Mode::Layout);
  SetMode(app, Mode::Placing);
  EXPECT_EQ(ModeTitle(app), "Layout");
  EXPECT_EQ(Row(15), "                                  Cancel");
  EXPECT_EQ(Row(16), "                              Accept");
  SetMode(app, Mode::Edit);
  SetMode(app, Mode::Help);
  EXPECT_EQ(ModeTitle(app), "Edit");
  EXPECT_EQ(app.state.mode, Mode::Help);
}

TEST_F(ScreenTest, BodyHeadings) {
  ClearBody(app, false);
  EXPECT_EQ(Row(2), BodyLine());
  app.state.titleMode = Mode::Browse;
  ClearBody(app, true);
  // The heading fills the 40 columns: 9 + 20 + 11 here and 10 + 18 + 12 for Edit, one column left
  // of the middle.
  EXPECT_EQ(con.RowText(2), Repeat(0xCD, 9) + " Orbdex Browse Help " + Repeat(0xCD, 11));
  app.state.titleMode = Mode::Edit;
  ClearBody(app, true);
  EXPECT_EQ(con.RowText(2), Repeat(0xCD, 10) + " Orbdex Edit Help " + Repeat(0xCD, 12));
}

TEST_F(ScreenTest, CheckIoReportsAndWaitsForAKey) {
  app.state.dataFileName = "x.dat";
  app.state.titleMode = Mode::Browse;
  EXPECT_TRUE(CheckIo(app));
  EXPECT_EQ(fe.snapshots().size(), 0u);
  const struct {
    int code;
    const char* row;
  } cases[] = {
      {2, "Error 2:File not found-Press <ESC>"},      {3, "Error 3:Path not found-Press <ESC>"},
      {5, "Error 5:No File access-Press <ESC>"},      {15, "Error 15:Invalid Drive No-Press <ESC>"},
      {100, "Error 100:Disk read error-Press <ESC>"}, {101, "Error 101:Disk write error-Press <ESC>"},
      {152, "Error 152:Drive not ready-Press <ESC>"}, {4, "Error 4:Other-Press <ESC>"},
  };
  for (const auto& c : cases) {
    fe.Push(Keys().F(1));  // an extended key is read whole
    files.SetResult(c.code);
    EXPECT_FALSE(CheckIo(app));
    // This is row 1 as it stood at the key wait. A code without a text of its own, such as 4, is
    // reported as Other.
    EXPECT_EQ(RightTrim(fe.snapshots().back().text[0].substr(0, 40)), c.row);
    EXPECT_EQ(Row(1), "x.dat            0/0              Browse");  // the title bar again
    EXPECT_EQ(fe.keysLeft(), 0u);
  }
  // The count runs on through the loop, since fe is shared: eight codes, one beep for each.
  EXPECT_EQ(fe.beeps(), 8);
}

TEST_F(ScreenTest, FlashMessageStandsTwoSecondsWithoutReadingKeys) {
  app.state.titleMode = Mode::Browse;
  fe.Push(Keys().Text("k"));
  FlashMessage(app, "\"smith\" not found");
  EXPECT_EQ(fe.clockMs(), 2000);
  EXPECT_EQ(fe.beeps(), 1);
  // The queued k must outlast the pause, so that a key typed meanwhile goes to whatever reads
  // next.
  EXPECT_EQ(fe.keysLeft(), 1u);
  EXPECT_EQ(Row(1), "                 0/0              Browse");
}

TEST_F(ScreenTest, RecordWithEmptyCurrentFieldHighlightsNothing) {
  for (int k = 1; k <= 10; ++k)
    app.state.layout[k] =
        FieldLayout{10, static_cast<std::int16_t>(k + 3), 1, static_cast<std::int16_t>(k + 3), "L"};
  app.state.fields[2] = "two";
  app.state.currentField = 2;
  app.state.find.active = true;
  ShowRecord(app);
  // Field 2 has its value at column 10 of row 2 + 3, so "two" is highlighted in columns 10 to 12.
  EXPECT_EQ(Attrs(5), std::string(9, '.') + "###" + std::string(28, '.'));
  app.state.find.active = false;
  ShowRecord(app);
  // Without an active find, ShowRecord goes back to field 1, which is empty here and gives nothing
  // to highlight.
  EXPECT_EQ(app.state.currentField, 1);
  for (int y = 2; y <= 14; ++y) EXPECT_EQ(Attrs(y), std::string(40, '.')) << y;
  app.state.titleMode = Mode::Layout;
  app.state.currentField = 2;
  ShowRecord(app);
  // Layout keeps the current field, yet shows no highlight although field 2 has a value.
  EXPECT_EQ(app.state.currentField, 2);
  EXPECT_EQ(Attrs(5), std::string(40, '.'));
}

}  // namespace
}  // namespace orbdex::test

namespace orbdex::test {
namespace {

TEST_F(ScreenTest, NothingStaysOutsideTheScreenWhenTheBodyIsCleared) {
  // What a long value or a field placed off the screen leaves there.
  con.GotoXY(38, 5);
  con.Write("a value running on past the edge");
  con.GotoXY(3, 20);
  con.Write("below the key bar");
  con.GotoXY(70, 25);
  con.Write("corner");
  ShowRecord(app);
  for (int y = 1; y <= 25; ++y) {
    EXPECT_EQ(RightTrim(con.RowText(y, 80).substr(40)), "") << "row " << y;
    // Above row 17 the left half belongs to the title bar, body and key bar, so only its right
    // half has to be blank.
    if (y >= 17) {
      EXPECT_EQ(RightTrim(con.RowText(y, 40)), "") << "row " << y;
    }
  }
  EXPECT_EQ(con.WindowX1(), 1);
  EXPECT_EQ(con.WindowX2(), 80);
}

}  // namespace
}  // namespace orbdex::test
