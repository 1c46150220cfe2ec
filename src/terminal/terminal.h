#pragma once
// The real terminal: mirrors the console to it through ncursesw, reads the
// bytes it sends itself and turns them into the console's keys (KeyDecoder).

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/front_end.h"
#include "terminal/key_decoder.h"

namespace orbdex {

// Interrupts, as the front end reports them:
// - Break (Ctrl-C, SIGINT, SIGQUIT) once for each, dropping the keys typed
//   before it.
// - HangUp (end of input, an error or hang-up on the terminal, SIGHUP) and
//   Terminate (SIGTERM) end the program: PendingInterrupt reports the first
//   of them once, and from then on WaitKey returns it at once, every time,
//   before any key still queued.
class TerminalFrontEnd : public FrontEnd {
 public:
  // Takes over the terminal; null (and a reason) when there is none to take
  // or it cannot place the cursor. Nothing is read or written before that.
  static std::unique_ptr<TerminalFrontEnd> Open(std::string* error);
  // Whether there is a terminal that can place the cursor, looked at
  // without writing to it; the reason when not.
  static bool Usable(std::string* error);
  ~TerminalFrontEnd() override;
  // Gives the terminal back as it was; safe to call more than once.
  void Close();

  KeyEvent WaitKey(const Console& console) override;
  Interrupt PendingInterrupt(const Console& console) override;
  void Beep() override;
  void Delay(const Console& console, int milliseconds) override;
  void Show(const Console& console) override { Present(console, false); }

 private:
  TerminalFrontEnd(bool utf8, int escDelayMs) : utf8_(utf8), decoder_(utf8, escDelayMs) {}
  void Present(const Console& console, bool force);
  // Takes the signals seen and what the terminal has sent, waiting up to
  // `timeoutMs` (0: not at all) for something to arrive.
  void Pump(const Console& console, int timeoutMs);
  void ReadInput();
  void TakeSignals(const Console& console);
  void Take(const std::vector<KeyEvent>& keys);
  void End(Interrupt why) {
    if (final_ == Interrupt::None) final_ = why;
  }

  using Clock = std::chrono::steady_clock;
  KeyDecoder::Millis Now() const;

  bool open_ = false;
  bool utf8_ = false;
  bool colors_ = false;
  int colorCount_ = 8;
  KeyDecoder decoder_;
  std::deque<KeyEvent> queue_;
  bool breakSeen_ = false;
  Interrupt final_ = Interrupt::None;  // HangUp or Terminate: no key comes any more
  bool finalReported_ = false;
  std::vector<Cell> shown_;
  int shownRows_ = 0, shownCols_ = 0;
  std::vector<std::pair<int, short>> pairs_;  // (fg << 8 | bg) -> pair number
  Clock::time_point start_ = Clock::now();
  Clock::time_point lastPresent_{};
  Clock::time_point lastPoll_{};
};

}  // namespace orbdex
