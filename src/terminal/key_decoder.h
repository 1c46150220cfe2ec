#pragma once
// Turns the bytes a terminal sends into the console's keys: UTF-8 or plain
// bytes, the escape sequences of known keys, Alt (Meta) combinations and the
// lone Esc. It knows nothing of curses: the front end feeds it the bytes it
// read and the time they came, so every byte is accounted for here and the
// tests can drive it with a clock of their own.
//
// What becomes of each byte:
// - Ctrl-C (3) is the user break; Backspace (8, 127) is 8; CR and LF are 13;
//   NUL is dropped; every other byte below 128 is itself.
// - Outside UTF-8 a byte above 127 is the code page 437 byte it is. In UTF-8
//   a character is its code page 437 byte, or dropped when it has none; a
//   byte that is no valid UTF-8 is dropped and the byte after it is read
//   afresh.
// - Esc starts a sequence. With no further byte within the escape delay it
//   is the Esc key. Esc then a printable character or a control key is an
//   Alt key: an extended key of its own (AltScanCode), never Esc and a
//   character. The one exception: Alt+1 ... Alt+9 and Alt+0 are F1 ... F10,
//   for terminals that keep F1 and F10 for their own menus. Esc [ ... final (CSI) and Esc O ... final (SS3)
//   are read to their final byte: a known key's sequence becomes that key, any other is dropped whole, and so
//   is a mouse report Esc [ M b x y.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp437.h"
#include "platform/front_end.h"
#include "platform/utf8.h"

namespace orbdex {

// Scan codes of the Alt keys: a letter has the DOS scan code of its key, the
// digits 1..9, 0 have 120..129 (which the decoder turns into F1 ... F10), Backspace 14, Enter 28, Tab 165 (as
// on DOS), and the other printable characters, in ASCII order from the space to '~' less letters and digits,
// have 0xC0..0xE0. No mode acts on any of them. Returns 0 for a byte that makes no Alt key.
inline unsigned char AltScanCode(unsigned char c) {
  static constexpr unsigned char kLetters[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                                 49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
  static constexpr std::string_view kOthers = " !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";
  if (c >= 'a' && c <= 'z') return kLetters[c - 'a'];
  if (c >= 'A' && c <= 'Z') return kLetters[c - 'A'];
  if (c >= '1' && c <= '9') return static_cast<unsigned char>(120 + (c - '1'));
  if (c == '0') return 129;
  if (auto at = kOthers.find(static_cast<char>(c)); at != std::string_view::npos)
    return static_cast<unsigned char>(0xC0 + at);
  switch (c) {
    case 8:
    case 127: return 14;
    case 9: return 165;
    case 10:
    case 13: return 28;
    default: break;
  }
  // Ctrl+Alt+letter is Alt+letter, as the DOS keyboard gives it.
  if (c >= 1 && c <= 26) return kLetters[c - 1];
  return 0;
}

// Alt+1 ... Alt+9 and Alt+0 as the function keys F1 ... F10 (scan codes 59
// ... 68), so that a terminal whose menus take F1 and F10 can still reach
// help and Quit; any other Alt key is itself.
inline unsigned char AltKeyScanCode(unsigned char c) {
  unsigned char scan = AltScanCode(c);
  return scan >= 120 && scan <= 129 ? static_cast<unsigned char>(scan - 120 + 59) : scan;
}

class KeyDecoder {
 public:
  using Millis = std::int64_t;

  // The escape delay is how long a byte of a sequence may keep the next one waiting.
  KeyDecoder(bool utf8, int escDelayMs) : utf8_(utf8), delay_(escDelayMs) { DefineCommonKeys(); }

  // `sequence` (starting with Esc) stands for `key`; a later definition of the
  // same sequence replaces the earlier one.
  void Define(std::string_view sequence, KeyEvent key) {
    if (sequence.size() >= 2 && sequence[0] == '\x1b') known_[std::string(sequence)] = key;
  }

  // Bytes that came at `now`; the keys they complete are appended to `out`.
  void Feed(std::string_view bytes, Millis now, std::vector<KeyEvent>* out) {
    for (char c : bytes) Byte(static_cast<unsigned char>(c), now, out);
  }

  // Time passed with no byte: a sequence left waiting past the escape delay
  // is settled (a lone Esc becomes the Esc key).
  void Tick(Millis now, std::vector<KeyEvent>* out) {
    if (state_ != State::Ground && now - last_ >= delay_) Settle(out);
  }

  // Milliseconds from `now` until Tick has something to settle; -1 when
  // nothing waits.
  int MsToDeadline(Millis now) const {
    if (state_ == State::Ground) return -1;
    Millis left = last_ + delay_ - now;
    return left > 0 ? static_cast<int>(left) : 0;
  }

 private:
  enum class State { Ground, Esc, Csi, LinuxFn, Ss3, Mouse };
  static constexpr std::size_t kLongest = 32;  // longer sequences are nobody's key

  static KeyEvent Char(unsigned char c) { return {KeyEvent::Kind::Char, c}; }
  static KeyEvent Ext(unsigned char scan) { return {KeyEvent::Kind::Extended, scan}; }

  void DefineCommonKeys() {
    // What xterm, VT220, rxvt, the Linux console and tmux send, in either
    // cursor mode, whatever their terminfo entry says.
    static const struct {
      const char* seq;
      KeyEvent key;
    } common[] = {
        {"\x1b[[A", Ext(59)},   {"\x1b[[B", Ext(60)},  {"\x1b[[C", Ext(61)},  {"\x1b[[D", Ext(62)},
        {"\x1b[[E", Ext(63)},   {"\x1b[11~", Ext(59)}, {"\x1b[12~", Ext(60)}, {"\x1b[13~", Ext(61)},
        {"\x1b[14~", Ext(62)},  {"\x1b[15~", Ext(63)}, {"\x1bOP", Ext(59)},   {"\x1bOQ", Ext(60)},
        {"\x1bOR", Ext(61)},    {"\x1bOS", Ext(62)},   {"\x1b[17~", Ext(64)}, {"\x1b[18~", Ext(65)},
        {"\x1b[19~", Ext(66)},  {"\x1b[20~", Ext(67)}, {"\x1b[21~", Ext(68)}, {"\x1b[23~", Ext(133)},
        {"\x1b[24~", Ext(134)}, {"\x1b[1~", Ext(71)},  {"\x1b[7~", Ext(71)},  {"\x1b[H", Ext(71)},
        {"\x1bOH", Ext(71)},    {"\x1b[4~", Ext(79)},  {"\x1b[8~", Ext(79)},  {"\x1b[F", Ext(79)},
        {"\x1bOF", Ext(79)},    {"\x1b[A", Ext(72)},   {"\x1bOA", Ext(72)},   {"\x1b[B", Ext(80)},
        {"\x1bOB", Ext(80)},    {"\x1b[C", Ext(77)},   {"\x1bOC", Ext(77)},   {"\x1b[D", Ext(75)},
        {"\x1bOD", Ext(75)},    {"\x1b[E", Ext(76)},   {"\x1bOE", Ext(76)},   {"\x1b[5~", Ext(73)},
        {"\x1b[6~", Ext(81)},   {"\x1b[2~", Ext(82)},  {"\x1b[3~", Ext(83)},  {"\x1b[Z", Ext(15)},
        {"\x1bOM", Char(13)},
    };
    for (const auto& k : common) Define(k.seq, k.key);
    // The keypad in application mode types what its keys show.
    static constexpr std::string_view kKeypad = "jklmnopqrstuvwxyX", kShown = "*+,-./0123456789=";
    for (std::size_t i = 0; i < kKeypad.size(); ++i)
      Define(std::string("\x1bO") + kKeypad[i], Char(static_cast<unsigned char>(kShown[i])));
  }

  void Emit(KeyEvent key, std::vector<KeyEvent>* out) { out->push_back(key); }

  // The sequence so far ends here: a known key, or nothing.
  void Finish(std::vector<KeyEvent>* out) {
    if (auto it = known_.find(seq_); it != known_.end()) Emit(it->second, out);
    Reset();
  }

  void Reset() {
    state_ = State::Ground;
    seq_.clear();
  }

  // The escape delay passed in the middle of a sequence.
  void Settle(std::vector<KeyEvent>* out) {
    if (state_ == State::Esc) {
      Emit(Char(27), out);
    } else if ((state_ == State::Csi || state_ == State::Ss3) && seq_.size() == 2) {
      Emit(Ext(AltScanCode(static_cast<unsigned char>(seq_[1]))), out);  // Alt+[ or Alt+O
    }
    Reset();
  }

  void Append(unsigned char b, Millis now) {
    if (seq_.size() < kLongest) seq_.push_back(static_cast<char>(b));
    last_ = now;
  }

  void Byte(unsigned char b, Millis now, std::vector<KeyEvent>* out) {
    if (state_ != State::Ground && now - last_ >= delay_) Settle(out);
    switch (state_) {
      case State::Ground: Ground(b, now, out); return;
      case State::Esc: AfterEsc(b, now, out); return;
      case State::Csi:
        if (seq_.size() == 2 && b == '[') {
          state_ = State::LinuxFn;
          Append(b, now);
        } else if (b >= 0x20 && b <= 0x3F) {
          Append(b, now);  // parameters and intermediates
        } else if (b >= 0x40 && b <= 0x7E) {
          Append(b, now);
          if (seq_ == "\x1b[M") {
            state_ = State::Mouse;
            mouseLeft_ = 3;
            return;
          }
          Finish(out);
        } else {
          Broken(b, now, out);
        }
        return;
      case State::LinuxFn:
        if (b >= 0x20 && b <= 0x7E) {
          Append(b, now);
          Finish(out);
        } else {
          Broken(b, now, out);
        }
        return;
      case State::Ss3:
        if (b >= 0x20 && b <= 0x3F) {
          Append(b, now);
        } else if (b >= 0x40 && b <= 0x7E) {
          Append(b, now);
          Finish(out);
        } else {
          Broken(b, now, out);
        }
        return;
      case State::Mouse:
        last_ = now;
        if (--mouseLeft_ == 0) Reset();  // button, column, row: all dropped
        return;
    }
  }

  // A byte that no sequence holds cuts the one in progress: that one is
  // dropped, and the byte is read on its own.
  void Broken(unsigned char b, Millis now, std::vector<KeyEvent>* out) {
    Reset();
    Ground(b, now, out);
  }

  void AfterEsc(unsigned char b, Millis now, std::vector<KeyEvent>* out) {
    if (b == '[' || b == 'O') {
      state_ = b == '[' ? State::Csi : State::Ss3;
      Append(b, now);
      return;
    }
    if (b == 0x1B) {  // Esc twice: the first is a key of its own
      Emit(Char(27), out);
      last_ = now;
      return;
    }
    Reset();
    if (b == 3) {
      Emit({KeyEvent::Kind::Interrupted, 0, Interrupt::Break}, out);
    } else if (b < 0x80) {
      if (auto it = known_.find(std::string("\x1b") + static_cast<char>(b)); it != known_.end()) {
        Emit(it->second, out);
      } else if (unsigned char scan = AltKeyScanCode(b)) {
        Emit(Ext(scan), out);
      }
    } else if (utf8_) {
      dropNextChar_ = true;  // Alt with a character beyond ASCII: no key
      Utf8(utf8Decoder_.Feed(b), out);
    }
  }

  void Ground(unsigned char b, Millis now, std::vector<KeyEvent>* out) {
    if (utf8Decoder_.pending()) {
      std::int32_t c = utf8Decoder_.Feed(b);
      if (c != Utf8Decoder::kCutShort) {
        Utf8(c, out);
        return;
      }
      dropNextChar_ = false;  // a character cut short: dropped, and b read afresh
    }
    switch (b) {
      case 0x1B:
        state_ = State::Esc;
        seq_.assign(1, '\x1b');
        last_ = now;
        return;
      case 3: Emit({KeyEvent::Kind::Interrupted, 0, Interrupt::Break}, out); return;
      case 8:
      case 127: Emit(Char(8), out); return;
      case 10:
      case 13: Emit(Char(13), out); return;
      case 0: return;
      default: break;
    }
    if (b < 0x80 || !utf8_) {
      Emit(Char(b), out);
      return;
    }
    Utf8(utf8Decoder_.Feed(b), out);
  }

  // What the decoder made of a byte of a UTF-8 character.
  void Utf8(std::int32_t c, std::vector<KeyEvent>* out) {
    if (c == Utf8Decoder::kNeedMore) return;
    bool drop = dropNextChar_;
    dropNextChar_ = false;
    if (c < 0 || drop) return;  // no character, or Alt with one: no key
    // A glyph whose byte is a control byte (♪ is CR, ← is Esc, ○ is
    // TAB) would act as that key; no value can hold one, so it is ignored.
    if (auto byte = cp437::FromUnicode(static_cast<char32_t>(c)); byte && *byte >= 32 && *byte != 127)
      Emit(Char(*byte), out);
  }

  bool utf8_;
  int delay_;
  std::map<std::string, KeyEvent> known_;
  State state_ = State::Ground;
  std::string seq_;  // the escape sequence so far, Esc included
  Millis last_ = 0;  // when its last byte came
  int mouseLeft_ = 0;
  Utf8Decoder utf8Decoder_;  // the UTF-8 character in progress
  bool dropNextChar_ = false;
};

}  // namespace orbdex
