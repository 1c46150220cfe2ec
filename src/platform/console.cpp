/*
 * Keeps a text screen in memory and turns waiting interrupts into ProgramExit exceptions. Text
 * passes byte by byte through WriteChar, which checks for an interrupt first, then fills the cell
 * under the cursor or acts on a control byte. Window edges and cursor are held in 1-based screen
 * coordinates, so array indexes are one less. Keys come from the front end, and an interrupt found
 * there ends the program the same way.
 */
#include "platform/console.h"

#include <utility>

#include "platform/exit.h"

namespace orbdex {

Console::Console(FrontEnd& frontEnd) : frontEnd_(frontEnd) {}

void Console::Window(int x1, int y1, int x2, int y2) {
  // A rejected window changes nothing. These bounds keep the cursor and the loops over the window
  // inside cells_.
  if (x1 < 1 || y1 < 1 || x2 > kCols || y2 > kRows || x1 > x2 || y1 > y2) return;
  wx1_ = x1;
  wy1_ = y1;
  wx2_ = x2;
  wy2_ = y2;
  curX_ = x1;
  curY_ = y1;
}

void Console::GotoXY(int x, int y) {
  // With wx1_ = 11, x = 1 gives 11 + 1 - 1 = 11, the window's first column.
  int ax = wx1_ + x - 1;
  int ay = wy1_ + y - 1;
  if (x < 1 || y < 1 || ax > wx2_ || ay > wy2_) return;
  curX_ = ax;
  curY_ = ay;
}

void Console::ClrScr() {
  for (int y = wy1_; y <= wy2_; ++y)
    for (int x = wx1_; x <= wx2_; ++x) cells_[y - 1][x - 1] = Cell{' ', attr_};
  curX_ = wx1_;
  curY_ = wy1_;
}

void Console::LineFeed() {
  if (curY_ < wy2_) {
    ++curY_;
    return;
  }
  // Since row y is stored at index y - 1, cells_[y] is the row below it. Copying from the top down
  // reads each row before it is overwritten.
  for (int y = wy1_; y < wy2_; ++y)
    for (int x = wx1_; x <= wx2_; ++x) cells_[y - 1][x - 1] = cells_[y][x - 1];
  for (int x = wx1_; x <= wx2_; ++x) cells_[wy2_ - 1][x - 1] = Cell{' ', attr_};
}

namespace {

[[noreturn]] void EndFor(Interrupt i) {
  switch (i) {
    case Interrupt::HangUp: throw ProgramExit{kHangUpStatus, true, true};
    case Interrupt::Terminate: throw ProgramExit{kTerminateStatus, true, true};
    case Interrupt::KeysExhausted: throw ProgramExit{exitcode::kUserBreak, true};
    case Interrupt::None:
    case Interrupt::Break: break;
  }
  throw ProgramExit{exitcode::kUserBreak};
}

}  // namespace

bool Console::InterruptWaiting() {
  // What is found stays in pending_, and the front end is not asked again until CheckBreak takes
  // it.
  if (breakChecks_ && pending_ == Interrupt::None) pending_ = frontEnd_.PendingInterrupt(*this);
  return pending_ != Interrupt::None;
}

void Console::CheckBreak() {
  if (!breakChecks_) return;
  // Taken out before the throw, so that the same interrupt is not raised a second time.
  Interrupt i = std::exchange(pending_, Interrupt::None);
  if (i == Interrupt::None) i = frontEnd_.PendingInterrupt(*this);
  if (i != Interrupt::None) EndFor(i);
}

void Console::WriteChar(unsigned char c) {
  CheckBreak();
  switch (c) {
    case 7: frontEnd_.Beep(); return;
    case 13: curX_ = wx1_; return;
    case 10: LineFeed(); return;
    default:
      cells_[curY_ - 1][curX_ - 1] = Cell{c, attr_};
      // The wrap comes at once, not at the next character: filling the window's bottom right cell
      // already scrolls it.
      if (++curX_ > wx2_) {
        curX_ = wx1_;
        LineFeed();
      }
  }
}

void Console::Write(std::string_view text) {
  for (char c : text) WriteChar(static_cast<unsigned char>(c));
}

void Console::WriteInt(long long n) {
  Write(std::to_string(n));
}

unsigned char Console::ReadKey() {
  // Second half of an extended key: the call before returned 0 and left the scan code here.
  if (pendingScan_ >= 0) {
    auto scan = static_cast<unsigned char>(pendingScan_);
    pendingScan_ = -1;
    return scan;
  }
  KeyEvent ev = frontEnd_.WaitKey(*this);
  switch (ev.kind) {
    case KeyEvent::Kind::Interrupted:
      // While the program ends, a break is a key like any other.
      if (ev.interrupt == Interrupt::Break && !breakChecks_) return 3;
      EndFor(ev.interrupt);
    case KeyEvent::Kind::Extended: pendingScan_ = ev.value; return 0;
    case KeyEvent::Kind::Char: break;
  }
  return ev.value;
}

void Console::WaitAnyKey() {
  // A scan code still owed belongs to an earlier key and must not reach the next ReadKey.
  pendingScan_ = -1;
  KeyEvent ev = frontEnd_.WaitKey(*this);
  (void)ev;  // any key, a break or the end of input: the wait is over
}

std::string Console::RowText(int y, int width) const {
  std::string s;
  for (int x = 1; x <= width; ++x) s.push_back(static_cast<char>(At(x, y).ch));
  return s;
}

std::string Console::RowAttrs(int y, int width) const {
  std::string s;
  for (int x = 1; x <= width; ++x) {
    switch (At(x, y).attr) {
      case 0x0F: s.push_back('.'); break;
      case 0x70: s.push_back('#'); break;
      case 0xF0: s.push_back('*'); break;
      default: s.push_back('?');
    }
  }
  return s;
}

}  // namespace orbdex
