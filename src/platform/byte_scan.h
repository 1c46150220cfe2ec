#pragma once
// Fast scans over bytes in memory: counting one byte value, passing lines in
// bulk, and finding an upper-cased text with the letters a to z matched
// case-blind.
//
// On x86-64 each scan runs with AVX2 where the processor has it and with
// SSE2 otherwise, which every x86-64 has; elsewhere byte by byte. The level
// is the one platform/cpu.h decides for the whole program.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/cpu.h"

namespace orbdex {

namespace scan_detail {
// The set bits of x, added up in place (no POPCNT instruction needed).
inline std::size_t SwarPopCount(std::uint64_t x) {
  x = x - ((x >> 1) & 0x5555555555555555ull);
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<std::size_t>((x * 0x0101010101010101ull) >> 56);
}
}  // namespace scan_detail

// How often `c` occurs in [b, e).
std::size_t CountByte(const char* b, const char* e, char c);

// Where a pass over [b, e) ended, and how many of the bytes it looked for
// it passed.
struct BytePass {
  const char* end;
  std::size_t passed;
};
// Passes bytes of [b, e) up to and including the n-th byte `c` (n >= 1), or
// up to the first byte `stop` (not passing it), or to e, whichever comes
// first.
BytePass PassBytes(const char* b, const char* e, char c, std::size_t n, char stop);

// The first CR in [b, e) that no LF follows, or null; a CR in the last
// byte is not looked at (what follows it is not in the range).
const char* FindBareCr(const char* b, const char* e);

// The bytes `sep` in [b, e), when there are at most maxSeps and none of the
// pieces between them (and the ends) is longer than maxPiece; else -1.
int PlainSeparators(const char* b, const char* e, char sep, int maxSeps, std::size_t maxPiece);

// Copies [b, e) to `out` (room for e - b bytes), each byte `from` written as
// `to`, while every byte is printable ASCII (0x20 to 0x7E) or `from`, and
// neither `refusedA` nor `refusedB`; false at the first that is not (and
// then `out` holds nothing to use).
bool CopyPlain(const char* b, const char* e, char from, char to, char refusedA, char refusedB, char* out);

// The positions in [b, e) of the first `max` bytes equal to `c`, in order;
// returns how many it found, at most `max` (it stops looking there).
std::size_t FindBytes(const char* b, const char* e, char c, std::uint32_t* pos, std::size_t max);

inline constexpr unsigned char FoldByte(unsigned char c) {
  return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c;
}

class FoldedSearch {
 public:
  explicit FoldedSearch(std::string_view upperText);
  std::size_t size() const { return text_.size(); }
  std::string_view text() const { return text_; }
  // The first place in [b, e) where the text starts, or null.
  const char* FirstIn(const char* b, const char* e) const;
  bool In(std::string_view bytes) const {
    return FirstIn(bytes.data(), bytes.data() + bytes.size()) != nullptr;
  }

  // FirstIn over the bytes of [b, e) before the first byte `stop`, counting
  // the bytes `c` on the way. `match`: where the text starts (wholly before
  // the stop), or null; `end`: the match, else the first byte `stop`, else
  // e; `counted`: the bytes `c` in [b, end).
  struct Found {
    const char* match;
    const char* end;
    std::size_t counted;
  };
  Found FirstInCounting(const char* b, const char* e, char c, char stop) const;

  // Whether the text starts at `at` (its size of bytes there are read).
  bool MatchesAt(const char* at) const;

 private:
  std::string text_;
};

// The same scans at a given level (no wider than BestScanLevel()): for the
// tests, which hold every level to the byte-by-byte one.
namespace scan_at {
std::size_t CountByte(ScanLevel level, const char* b, const char* e, char c);
BytePass PassBytes(ScanLevel level, const char* b, const char* e, char c, std::size_t n, char stop);
const char* FindBareCr(ScanLevel level, const char* b, const char* e);
std::size_t FindBytes(ScanLevel level, const char* b, const char* e, char c, std::uint32_t* pos,
                      std::size_t max);
int PlainSeparators(ScanLevel level, const char* b, const char* e, char sep, int maxSeps,
                    std::size_t maxPiece);
bool CopyPlain(ScanLevel level, const char* b, const char* e, char from, char to, char refusedA,
               char refusedB, char* out);
FoldedSearch::Found FirstInCounting(ScanLevel level, const FoldedSearch& search, const char* b, const char* e,
                                    char c, char stop);
}  // namespace scan_at

}  // namespace orbdex
