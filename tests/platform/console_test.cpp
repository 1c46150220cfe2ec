// The console model: windows, cursor, wrapping and scrolling, keys, breaks.

#include "platform/console.h"

#include "platform/exit.h"
#include "support/headless.h"
#include "support/program.h"

namespace orbdex::test {
namespace {

// Gives each test a new console on a headless front end, which supplies the pushed keys and counts
// the beeps.
class ConsoleTest : public ::testing::Test {
 protected:
  ConsoleTest() : con(fe) {}
  std::string Row(int y, int w = 80) { return RightTrim(con.RowText(y, w)); }
  // Declared before con, since members are built in declaration order and con's constructor takes
  // fe.
  HeadlessFrontEnd fe;
  Console con;
};

TEST_F(ConsoleTest, WindowsAndCursor) {
  con.Window(5, 3, 10, 4);
  EXPECT_EQ(con.CursorX(), 5);
  EXPECT_EQ(con.CursorY(), 3);
  // GotoXY counts from the window's corner, CursorX and CursorY from the screen's: 5 + 2 - 1 = 6
  // and 3 + 2 - 1 = 4.
  con.GotoXY(2, 2);
  EXPECT_EQ(con.CursorX(), 6);
  EXPECT_EQ(con.CursorY(), 4);
  con.GotoXY(7, 1);  // outside the window: ignored
  con.GotoXY(0, 1);
  EXPECT_EQ(con.CursorX(), 6);
  con.Window(1, 1, 81, 25);  // larger than the screen: ignored
  EXPECT_EQ(con.WindowX1(), 5);
  con.FullScreen();
  con.GotoXY(80, 25);
  EXPECT_EQ(con.CursorX(), 80);
}

TEST_F(ConsoleTest, WrapInTheLastColumnAndScrollOnTheLastRow) {
  con.Window(1, 1, 5, 2);
  con.Write("abcdefg");
  EXPECT_EQ(Row(1), "abcde");
  EXPECT_EQ(Row(2), "fg");
  con.Write("hij");  // fills row 2, and the wrap scrolls the window
  EXPECT_EQ(Row(1), "fghij");
  EXPECT_EQ(Row(2), "");
  EXPECT_EQ(con.CursorX(), 1);
  EXPECT_EQ(con.CursorY(), 2);
}

TEST_F(ConsoleTest, OneRowWindowScrollsBlank) {
  con.FullScreen();
  con.Write("below");
  con.Window(1, 1, 40, 1);
  con.ClrScr();
  con.Write(std::string(39, 'x'));
  EXPECT_EQ(Row(1, 40), std::string(39, 'x'));
  // The 40th character fills the row, and the wrap at once scrolls the window's only row away.
  con.Write("y");
  EXPECT_EQ(Row(1, 40), "");
  con.Write("z");
  EXPECT_EQ(Row(1, 40), "z");
  EXPECT_EQ(Row(2), "");
}

TEST_F(ConsoleTest, LineEndsBellAndControlBytes) {
  con.FullScreen();
  // The CR returns to column 1 without erasing, so X and \x08 overwrite c and d; BEL takes no
  // cell.
  con.Write("ab\r\ncd\rX\x07\x08\x01");
  EXPECT_EQ(Row(1), "ab");
  EXPECT_EQ(Row(2), "X\x08\x01");  // BEL beeps, other control bytes are glyphs
  EXPECT_EQ(fe.beeps(), 1);
  con.GotoXY(1, 25);
  // The LF on row 25 scrolls the screen by one, so row 2's text moves up to row 1.
  con.Write("last\r\n");
  EXPECT_EQ(Row(24), "last");
  EXPECT_EQ(Row(1), "X\x08\x01");
}

TEST_F(ConsoleTest, ClearUsesTheCurrentAttribute) {
  con.SetAttr(0x70);
  con.Window(2, 2, 3, 2);
  con.ClrScr();
  // Only columns 2 and 3 lie in the window and take 0x70, shown as #; columns 1 and 4 stay as they
  // were.
  EXPECT_EQ(con.RowAttrs(2, 4), ".##.");
  con.SetAttr(0x1E);
  con.Write("q");
  EXPECT_EQ(con.RowAttrs(2, 4), ".?#.");
}

TEST_F(ConsoleTest, ExtendedKeysComeAsZeroThenScanCode) {
  fe.Push(Keys().F(1).Text("a").Up());
  EXPECT_EQ(con.ReadKey(), 0);
  EXPECT_EQ(con.ReadKey(), 59);
  EXPECT_EQ(con.ReadKey(), 'a');
  EXPECT_EQ(con.ReadKey(), 0);
  EXPECT_EQ(con.ReadKey(), 72);
  try {
    // The five reads above emptied the queue: two for F1, one for the letter, two for Up.
    con.ReadKey();
    FAIL() << "no key left must end the program";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.code, 255);
    EXPECT_TRUE(e.inputGone);
  }
}

TEST_F(ConsoleTest, BreakAtAKeyReadOrAtAWrite) {
  fe.Push(Keys().Break());
  EXPECT_THROW(con.ReadKey(), ProgramExit);
  fe.Push(Keys().Break());
  EXPECT_THROW(con.Write("x"), ProgramExit);
  fe.Push(Keys().Break());
  con.SetBreakChecks(false);
  con.Write("x");               // while ending, writes notice no break
  EXPECT_EQ(con.ReadKey(), 3);  // and a break is a key like any other
}

}  // namespace
}  // namespace orbdex::test
