#pragma once
// The in-memory text console: 80x25 cells of character byte and attribute,
// with a window, a cursor and a text attribute. The program draws only here;
// a front end mirrors it to a real terminal or keeps it for tests.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/front_end.h"

namespace orbdex {

class Console {
 public:
  static constexpr int kCols = 80;
  static constexpr int kRows = 25;

  explicit Console(FrontEnd& frontEnd);

  // Window in screen coordinates; one larger than the screen is ignored.
  void Window(int x1, int y1, int x2, int y2);
  void FullScreen() { Window(1, 1, kCols, kRows); }
  // Cursor position relative to the window; outside it, ignored.
  void GotoXY(int x, int y);
  void ClrScr();
  void SetAttr(std::uint8_t attr) { attr_ = attr; }
  std::uint8_t Attr() const { return attr_; }

  void Write(std::string_view text);
  void WriteChar(unsigned char c);
  void WriteInt(long long n);
  void WriteLn() { Write("\r\n"); }

  // One byte of a key: an extended key gives 0 first, then its scan code.
  unsigned char ReadKey();
  // Waits for any key and discards it whole; a break counts as a key, and a
  // keyboard that is gone ends the wait at once.
  void WaitAnyKey();
  void Delay(int milliseconds) { frontEnd_.Delay(*this, milliseconds); }
  void Show() { frontEnd_.Show(*this); }

  // A break noticed at a write ends the program; the exit handler turns this off.
  void SetBreakChecks(bool on) { breakChecks_ = on; }
  // Long work calls this between writes: an interrupt waiting ends the
  // program (throws) as it would at a write.
  void CheckInterrupt() { CheckBreak(); }
  // Whether an interrupt is waiting, without ending anything yet: the next
  // write or CheckInterrupt ends the program for it. For work that cannot
  // be left by an exception (threads at a barrier).
  bool InterruptWaiting();

  // Screen inspection, 1-based screen coordinates.
  const Cell& At(int x, int y) const { return cells_[y - 1][x - 1]; }
  int CursorX() const { return curX_; }  // screen column of the cursor
  int CursorY() const { return curY_; }
  int WindowX1() const { return wx1_; }
  int WindowX2() const { return wx2_; }
  // Row text from column 1 to `width`, bytes as stored.
  std::string RowText(int y, int width = 40) const;
  // One character per cell: '.' normal, '#' highlight, '*' blinking highlight, '?' other.
  std::string RowAttrs(int y, int width = 40) const;

 private:
  void LineFeed();
  void CheckBreak();

  FrontEnd& frontEnd_;
  std::array<std::array<Cell, kCols>, kRows> cells_{};
  int wx1_ = 1, wy1_ = 1, wx2_ = kCols, wy2_ = kRows;
  int curX_ = 1, curY_ = 1;
  std::uint8_t attr_ = 0x0F;
  int pendingScan_ = -1;
  bool breakChecks_ = true;
  Interrupt pending_ = Interrupt::None;
};

}  // namespace orbdex
