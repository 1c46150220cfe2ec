#pragma once
// The real terminal: mirrors the console to it through ncursesw and turns
// the terminal's keys into the console's key bytes.

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/front_end.h"

namespace orbdex {

class TerminalFrontEnd : public FrontEnd {
 public:
  // Takes over the terminal; null (and a reason) when there is none to take.
  static std::unique_ptr<TerminalFrontEnd> Open(std::string* error);
  ~TerminalFrontEnd() override;
  // Gives the terminal back as it was; safe to call more than once.
  void Close();

  KeyEvent WaitKey(const Console& console) override;
  Interrupt PendingInterrupt(const Console& console) override;
  void Beep() override;
  void Delay(const Console& console, int milliseconds) override;
  void Show(const Console& console) override { Present(console, false); }

 private:
  TerminalFrontEnd() = default;
  void Present(const Console& console, bool force);
  // Takes what the terminal has sent into the key queue, waiting up to
  // `timeoutMs` for something to arrive.
  void Pump(const Console& console, int timeoutMs);
  bool Drain(const Console& console);
  void Translate(int status, unsigned int ch, const Console& console);

  using Clock = std::chrono::steady_clock;
  bool open_ = false;
  bool utf8_ = false;
  bool colors_ = false;
  int colorCount_ = 8;
  std::deque<KeyEvent> queue_;
  bool breakSeen_ = false;
  bool inputGone_ = false;
  std::vector<Cell> shown_;
  int shownRows_ = 0, shownCols_ = 0;
  bool shownValid_ = false;
  std::vector<std::pair<int, short>> pairs_;  // (fg << 8 | bg) -> pair number
  Clock::time_point lastPresent_{};
  Clock::time_point lastPoll_{};
};

}  // namespace orbdex
