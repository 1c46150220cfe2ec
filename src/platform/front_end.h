#pragma once
// What the console needs from the outside world: keys in, the screen out.
// The terminal front end and the headless one of the tests implement it.

#include <cstdint>

namespace orbdex {

struct Cell {
  unsigned char ch = ' ';
  std::uint8_t attr = 0x0F;
};

// Something from outside that stops what the program is doing.
enum class Interrupt {
  None,
  Break,      // Ctrl-C: the user break
  HangUp,     // the terminal went away (hang-up, end of input, an error on it)
  Terminate,  // SIGTERM
  // The keys ran out (a script, as the tests give): a user break with no
  // keyboard left to wait for.
  KeysExhausted,
};

// One key as the keyboard delivers it, or an interrupt instead of one.
struct KeyEvent {
  enum class Kind { Char, Extended, Interrupted };
  Kind kind = Kind::Char;
  unsigned char value = 0;  // the character, or the scan code of an extended key
  Interrupt interrupt = Interrupt::None;
};

class Console;

class FrontEnd {
 public:
  virtual ~FrontEnd() = default;
  // Blocks until a key or an interrupt; the screen is shown first.
  virtual KeyEvent WaitKey(const Console& console) = 0;
  // An interrupt waiting, if any, taken; called at screen writes and in long
  // loops, so it must be cheap.
  virtual Interrupt PendingInterrupt(const Console& console) = 0;
  virtual void Beep() = 0;
  virtual void Delay(const Console& console, int milliseconds) = 0;
  // Shows the screen now, before long work that writes little.
  virtual void Show(const Console&) {}
};

}  // namespace orbdex
