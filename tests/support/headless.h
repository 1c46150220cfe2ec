#pragma once
// The front end for tests: scripted keys in, a virtual clock, counted beeps,
// and a copy of the screen each time the program asks for a key.

#include <deque>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"

namespace orbdex {

// A script of keys, written as a chain: Keys().Text("abc").F(3).Enter().
class Keys {
 public:
  Keys& Text(std::string_view s);
  Keys& Char(unsigned char c);
  Keys& Ext(unsigned char scan);
  Keys& F(int n) { return Ext(static_cast<unsigned char>(58 + n)); }
  Keys& Enter() { return Char(13); }
  Keys& Esc() { return Char(27); }
  Keys& Tab() { return Char(9); }
  Keys& Backspace(int times = 1) {
    while (times-- > 0) Char(8);
    return *this;
  }
  Keys& ShiftTab() { return Ext(15); }
  Keys& Home() { return Ext(71); }
  Keys& Up(int times = 1) {
    while (times-- > 0) Ext(72);
    return *this;
  }
  Keys& PgUp() { return Ext(73); }
  Keys& Left() { return Ext(75); }
  Keys& Right() { return Ext(77); }
  Keys& End() { return Ext(79); }
  Keys& Down() { return Ext(80); }
  Keys& PgDn() { return Ext(81); }
  Keys& Del() { return Ext(83); }
  Keys& Break();
  // The terminal closed, and SIGTERM: at this point of the keys, or at the
  // first write or long work after the keys before it.
  Keys& HangUp();
  Keys& Terminate();
  // Names the screen as it stands when the key after the mark is asked for.
  Keys& Mark(std::string name);
  Keys& Then(const Keys& more);

  struct Entry {
    KeyEvent key;
    std::string mark;  // not empty: a mark, no key
  };
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  Keys& Add(KeyEvent ev);
  std::vector<Entry> entries_;
};

class HeadlessFrontEnd : public FrontEnd {
 public:
  void Push(const Keys& keys);

  KeyEvent WaitKey(const Console& console) override;
  Interrupt PendingInterrupt(const Console& console) override;
  void Beep() override { ++beeps_; }
  void Delay(const Console&, int milliseconds) override { clockMs_ += milliseconds; }

  // Called at every write to the console, to watch long work as it runs.
  std::function<void(const Console&)> onWrite;
  // Called whenever the program asks for a key.
  std::function<void()> onKey;
  // Off: no snapshots (marks then hold none either), for speed.
  bool keepSnapshots = true;

  int beeps() const { return beeps_; }
  long long clockMs() const { return clockMs_; }
  std::size_t keysLeft() const { return queue_.size(); }

  // The screen as it stood at each key request, oldest first; the last one is
  // the request that found the script empty, when there was one.
  struct Snapshot {
    std::vector<std::string> text;   // rows 1..25, 80 bytes each
    std::vector<std::string> attrs;  // rows 1..25, see Console::RowAttrs
    int cursorX = 0, cursorY = 0;
    int beepsSoFar = 0;
    long long clockMs = 0;
  };
  const std::vector<Snapshot>& snapshots() const { return snapshots_; }
  // The snapshot taken at a mark of the script; fails the lookup loudly.
  const Snapshot& AtMark(const std::string& name) const;

 private:
  std::deque<Keys::Entry> queue_;
  std::vector<Snapshot> snapshots_;
  std::map<std::string, Snapshot> marks_;
  int beeps_ = 0;
  long long clockMs_ = 0;
};

}  // namespace orbdex
