// The plain-lines scan on fuzzed bytes: every level this processor has
// must give what the byte-by-byte one gives.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "harness.h"
#include "platform/byte_scan_more.h"

namespace orbdex::fuzz {

// The first three bytes choose the rule: the line end (bit 0), how the
// rest is taken (bit 1), the longest piece, and the separators. The rest
// is either the bytes to scan, or, so that long runs of plain lines come
// up, edits of a run of plain records made here: pairs of a place (two
// bytes) and the byte to put there.
void PlainLines(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return;
  const bool lfEnds = data[0] & 1, edits = data[0] & 2;
  const std::size_t maxPiece = data[1] % 70;
  const int seps = data[2] % 4 == 0 ? data[2] / 4 % 20 : 9;
  const char sep = '\xFE';
  std::string bytes;
  if (!edits) {
    bytes.assign(reinterpret_cast<const char*>(data + 3), size - 3);
  } else {
    for (unsigned line = 0; bytes.size() < 9000; ++line) {
      for (int p = 0; p <= seps; ++p) {
        if (p > 0) bytes += sep;
        const std::size_t len = (line * 7 + static_cast<unsigned>(p) * 13) % (maxPiece + 1);
        bytes.append(len, static_cast<char>('a' + (line + static_cast<unsigned>(p)) % 26));
      }
      bytes += lfEnds ? (line % 5 == 4 ? "\r\n" : "\n") : (line % 7 == 6 ? "\r" : "\r\n");
    }
    for (std::size_t i = 3; i + 3 <= size; i += 3)
      bytes[(static_cast<std::size_t>(data[i]) << 8 | data[i + 1]) % bytes.size()] =
          static_cast<char>(data[i + 2]);
  }
  const char* b = bytes.data();
  // Every end of the range from the last 130 bytes on: a line end cut
  // between its bytes, a block cut short.
  const std::size_t from = bytes.size() > 130 ? bytes.size() - 130 : 0;
  for (std::size_t cut = from; cut <= bytes.size(); ++cut) {
    const PlainRun want =
        scan_at::PassPlainLines(ScanLevel::Bytewise, b, b + cut, sep, seps, maxPiece, lfEnds);
    for (ScanLevel level : {ScanLevel::Sse2, ScanLevel::Avx2}) {
      if (level > BestScanLevel()) continue;
      const PlainRun got = scan_at::PassPlainLines(level, b, b + cut, sep, seps, maxPiece, lfEnds);
      if (got.end != want.end || got.lines != want.lines) {
        std::fprintf(stderr, "invariant broken: level %s passed %zu lines to %td, byte by byte %zu to %td\n",
                     ScanLevelName(level), got.lines, got.end - b, want.lines, want.end - b);
        std::abort();
      }
    }
  }
}

}  // namespace orbdex::fuzz
