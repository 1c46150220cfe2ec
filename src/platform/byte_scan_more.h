#pragma once
// A scan over whole lines in memory: passing the lines that a checker has
// nothing to say about, at the speed of counting line ends. Chosen at run
// time like the scans of byte_scan.h (AVX2, else SSE2, else byte by byte),
// and for whole lines AVX-512 where the processor has it.

#include <cstddef>
#include <vector>

#include "platform/byte_scan.h"

namespace orbdex {

// Where a run of plain lines ended, and how many lines it passed.
struct PlainRun {
  const char* end;
  std::size_t lines;
};

// Passes the lines of [b, e), from b (the start of a line), while each is
// plain: exactly `seps` bytes `sep`, no piece between them (and the ends)
// longer than `maxPiece` bytes (maxPiece < 64), no byte 26, and its line
// end whole in the range. Lines end as in a DataFile: with `lfEnds` false
// at a CR (an LF right after it belongs to the line end; an LF anywhere
// else makes the line not plain), with `lfEnds` at an LF (a CR right
// before it belongs to the line end; a CR anywhere else makes the line not
// plain). Stops at the start of the first line that is not plain or not
// whole in the range.
PlainRun PassPlainLines(const char* b, const char* e, char sep, int seps, std::size_t maxPiece, bool lfEnds);

// How many bytes from b on are printable ASCII (0x20 to 0x7E) other than
// `stopA` and `stopB`: the run ends at e or at the first byte that is not.
std::size_t PlainAsciiLength(const char* b, const char* e, char stopA, char stopB);

// For the tests, which hold every way to the byte-by-byte one.
namespace scan_at {
// The ways PassPlainLines goes: byte by byte, or by vectors of SSE2, AVX2
// or AVX-512 (each counting separators with or without PEXT), or by
// AVX-512 with eight blocks of 64 bytes at once (with CD and VPOPCNTDQ).
enum class PlainLinesWay { Bytewise, Sse2, Avx2, Avx2Pext, Avx512, Avx512Pext, Avx512Lanes };
// Those this processor has, narrowest first; PassPlainLines takes the
// last, or the one before it where that counts with PEXT and PEXT is slow.
std::vector<PlainLinesWay> PlainLinesWays();
PlainRun PassPlainLines(PlainLinesWay way, const char* b, const char* e, char sep, int seps,
                        std::size_t maxPiece, bool lfEnds);
// At a level no wider than BestScanLevel().
std::size_t PlainAsciiLength(ScanLevel level, const char* b, const char* e, char stopA, char stopB);
}  // namespace scan_at

}  // namespace orbdex
