#pragma once
// The one UTF-8 decoder, a byte at a time, for the keys typed and the files
// imported.
//
// A character is one of the well-formed sequences of UTF-8: no overlong
// form, no surrogate, nothing past U+10FFFF. Each byte is checked against
// the range its place allows, so a sequence is known to be broken at the
// first byte that does not fit. That byte may well begin what follows (a
// character cut short is followed by an ASCII letter, say), so it is handed
// back to be fed again; every other byte that fits nowhere is invalid on
// its own. Each broken stretch is thus one invalid result, and no valid
// character after it is lost.

#include <cstdint>

namespace orbdex {

class Utf8Decoder {
 public:
  static constexpr std::int32_t kNeedMore = -1;  // inside a character
  static constexpr std::int32_t kInvalid = -2;   // the byte fits nowhere: dropped
  static constexpr std::int32_t kCutShort = -3;  // the character in progress is broken by
                                                 // this byte, which is to be fed again

  // A code point, or one of the values above.
  std::int32_t Feed(unsigned char b) {
    if (need_ == 0) {
      if (b < 0x80) return b;
      return Start(b);
    }
    if (b < lo_ || b > hi_) {
      need_ = 0;
      return kCutShort;
    }
    lo_ = 0x80;
    hi_ = 0xBF;
    cp_ = (cp_ << 6) | (b & 0x3Fu);
    return --need_ > 0 ? kNeedMore : static_cast<std::int32_t>(cp_);
  }
  // Inside a character.
  bool pending() const { return need_ != 0; }
  void Reset() { need_ = 0; }

 private:
  std::int32_t Start(unsigned char b) {
    lo_ = 0x80;
    hi_ = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      need_ = 1;
      cp_ = b & 0x1Fu;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need_ = 2;
      cp_ = b & 0x0Fu;
      if (b == 0xE0) lo_ = 0xA0;  // no overlong form
      if (b == 0xED) hi_ = 0x9F;  // no surrogate
    } else if (b >= 0xF0 && b <= 0xF4) {
      need_ = 3;
      cp_ = b & 0x07u;
      if (b == 0xF0) lo_ = 0x90;  // no overlong form
      if (b == 0xF4) hi_ = 0x8F;  // nothing past U+10FFFF
    } else {
      return kInvalid;
    }
    return kNeedMore;
  }

  char32_t cp_ = 0;
  int need_ = 0;
  unsigned char lo_ = 0x80, hi_ = 0xBF;
};

}  // namespace orbdex
