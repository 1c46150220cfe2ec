#pragma once
// A scan over whole lines in memory: passing the lines that a checker has
// nothing to say about, at the speed of counting line ends. Chosen at run
// time like the scans of byte_scan.h (AVX2, else SSE2, else byte by byte).

#include <cstddef>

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

// The same at a given level (no wider than BestScanLevel()): for the
// tests, which hold every level to the byte-by-byte one.
namespace scan_at {
PlainRun PassPlainLines(ScanLevel level, const char* b, const char* e, char sep, int seps,
                        std::size_t maxPiece, bool lfEnds);
std::size_t PlainAsciiLength(ScanLevel level, const char* b, const char* e, char stopA, char stopB);
}  // namespace scan_at

}  // namespace orbdex
