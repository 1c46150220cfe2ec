/*
 * Plays a script of keys to the program and, while snapshots are on, records the screen at key
 * requests. Keys builds a flat list of entries, keys and marks mixed, and Push adds copies of them
 * to the end of one queue. WaitKey and PendingInterrupt both take from the front of that queue, so
 * a scripted interrupt keeps its place among the keys.
 */
#include "support/headless.h"

namespace orbdex {

Keys& Keys::Text(std::string_view s) {
  for (char c : s) Char(static_cast<unsigned char>(c));
  return *this;
}

Keys& Keys::Add(KeyEvent ev) {
  entries_.push_back({ev, {}});
  return *this;
}

Keys& Keys::Char(unsigned char c) {
  return Add({KeyEvent::Kind::Char, c});
}
Keys& Keys::Ext(unsigned char scan) {
  return Add({KeyEvent::Kind::Extended, scan});
}
Keys& Keys::Break() {
  return Add({KeyEvent::Kind::Interrupted, 0, Interrupt::Break});
}

Keys& Keys::HangUp() {
  return Add({KeyEvent::Kind::Interrupted, 0, Interrupt::HangUp});
}

Keys& Keys::Terminate() {
  return Add({KeyEvent::Kind::Interrupted, 0, Interrupt::Terminate});
}

Keys& Keys::Mark(std::string name) {
  // The name must not be empty, since an empty mark is what makes an entry a key.
  entries_.push_back({{}, std::move(name)});
  return *this;
}

Keys& Keys::Then(const Keys& more) {
  entries_.insert(entries_.end(), more.entries_.begin(), more.entries_.end());
  return *this;
}

void HeadlessFrontEnd::Push(const Keys& keys) {
  queue_.insert(queue_.end(), keys.entries().begin(), keys.entries().end());
}

const HeadlessFrontEnd::Snapshot& HeadlessFrontEnd::AtMark(const std::string& name) const {
  auto it = marks_.find(name);
  if (it == marks_.end()) throw std::out_of_range("the program never reached the mark " + name);
  return it->second;
}

KeyEvent HeadlessFrontEnd::WaitKey(const Console& console) {
  if (onKey) onKey();
  if (!keepSnapshots) {
    while (!queue_.empty() && !queue_.front().mark.empty()) queue_.pop_front();
    if (queue_.empty()) return {KeyEvent::Kind::Interrupted, 0, Interrupt::KeysExhausted};
    KeyEvent ev = queue_.front().key;
    queue_.pop_front();
    return ev;
  }
  Snapshot snap;
  for (int y = 1; y <= Console::kRows; ++y) {
    snap.text.push_back(console.RowText(y, Console::kCols));
    snap.attrs.push_back(console.RowAttrs(y, Console::kCols));
  }
  snap.cursorX = console.CursorX();
  snap.cursorY = console.CursorY();
  snap.beepsSoFar = beeps_;
  snap.clockMs = clockMs_;
  // Marks in a row share one snapshot, and a name used twice keeps the later one. This comes
  // before the check for an empty queue, so a mark that ends the script is still recorded.
  while (!queue_.empty() && !queue_.front().mark.empty()) {
    marks_[queue_.front().mark] = snap;
    queue_.pop_front();
  }
  snapshots_.push_back(std::move(snap));
  if (queue_.empty()) return {KeyEvent::Kind::Interrupted, 0, Interrupt::KeysExhausted};
  KeyEvent ev = queue_.front().key;
  queue_.pop_front();
  return ev;
}

// With a mark at the front, the interrupt behind it is left to WaitKey, which records the mark and
// then returns the interrupt.
Interrupt HeadlessFrontEnd::PendingInterrupt(const Console& console) {
  if (onWrite) onWrite(console);
  // A scripted interrupt fires at the first write after the keys before it.
  if (!queue_.empty() && queue_.front().mark.empty() &&
      queue_.front().key.kind == KeyEvent::Kind::Interrupted) {
    Interrupt i = queue_.front().key.interrupt;
    queue_.pop_front();
    return i;
  }
  return Interrupt::None;
}

}  // namespace orbdex
