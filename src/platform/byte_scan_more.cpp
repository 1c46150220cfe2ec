#include "platform/byte_scan_more.h"

#include <algorithm>
#include <cstdint>

#if defined(__x86_64__) && defined(__SSE2__) && defined(__GNUC__)
#define ORBDEX_MORE_X86 1
#include <immintrin.h>
#endif

namespace orbdex {
namespace {

// Byte by byte: what every other level must give.
PlainRun BytewisePlainLines(const char* b, const char* e, char sep, int seps, std::size_t maxPiece,
                            bool lfEnds) {
  PlainRun run{b, 0};
  const char* pieceStart = b;
  int n = 0;
  for (const char* p = b; p < e; ++p) {
    const char c = *p;
    const char* end = nullptr;  // past the line end, when one is here
    if (c == 26) return run;
    if (c == sep) {
      if (static_cast<std::size_t>(p - pieceStart) > maxPiece) return run;
      ++n;
      pieceStart = p + 1;
      continue;
    }
    if (!lfEnds) {
      if (c == '\n') return run;  // an LF of its own
      if (c == '\r') {
        if (p + 1 == e) return run;
        end = p[1] == '\n' ? p + 2 : p + 1;
      }
    } else {
      if (c == '\r') {
        if (p + 1 == e || p[1] != '\n') return run;  // a CR of its own, or its LF not in the range
        end = p + 2;
      } else if (c == '\n') {
        end = p + 1;
      }
    }
    if (!end) continue;
    if (static_cast<std::size_t>(p - pieceStart) > maxPiece || n != seps) return run;
    run = {end, run.lines + 1};
    p = end - 1;
    pieceStart = end;
    n = 0;
  }
  return run;
}

#if ORBDEX_MORE_X86
#define ORBDEX_MORE_NS sse2
#define ORBDEX_MORE_WIDTH 16
#define ORBDEX_MORE_TARGET
#include "platform/byte_scan_more_kernel.inc"
#undef ORBDEX_MORE_NS
#undef ORBDEX_MORE_WIDTH
#undef ORBDEX_MORE_TARGET

#define ORBDEX_MORE_NS avx2
#define ORBDEX_MORE_WIDTH 32
#define ORBDEX_MORE_TARGET __attribute__((target("avx2,popcnt,bmi,bmi2,lzcnt")))
#include "platform/byte_scan_more_kernel.inc"
#undef ORBDEX_MORE_NS
#undef ORBDEX_MORE_WIDTH
#undef ORBDEX_MORE_TARGET
#endif

std::size_t BytewiseAsciiLength(const char* b, const char* e, char stopA, char stopB) {
  const char* p = b;
  for (; p < e; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c > 0x7E || *p == stopA || *p == stopB) break;
  }
  return static_cast<std::size_t>(p - b);
}

#if ORBDEX_MORE_X86
// Sixteen bytes at a time with SSE2, which every x86-64 has; the last few
// byte by byte.
std::size_t Sse2AsciiLength(const char* b, const char* e, char stopA, char stopB) {
  const __m128i low = _mm_set1_epi8(0x20), del = _mm_set1_epi8(0x7F), a = _mm_set1_epi8(stopA),
                s = _mm_set1_epi8(stopB);
  const char* p = b;
  for (; e - p >= 16; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // As signed bytes, 0x80 to 0xFF are below 0x20 too.
    const __m128i bad = _mm_or_si128(_mm_or_si128(_mm_cmplt_epi8(v, low), _mm_cmpeq_epi8(v, del)),
                                     _mm_or_si128(_mm_cmpeq_epi8(v, a), _mm_cmpeq_epi8(v, s)));
    if (const int m = _mm_movemask_epi8(bad)) return static_cast<std::size_t>(p - b) + __builtin_ctz(m);
  }
  return static_cast<std::size_t>(p - b) + BytewiseAsciiLength(p, e, stopA, stopB);
}
#endif

// The vector scan takes whole blocks of 64 bytes; the lines it leaves
// before the range's end go byte by byte.
template <PlainRun (*Vector)(const char*, const char*, char, int, std::size_t, bool)>
PlainRun VectorPlainLines(const char* b, const char* e, char sep, int seps, std::size_t maxPiece,
                          bool lfEnds) {
  if (maxPiece >= 63)
    return BytewisePlainLines(b, e, sep, seps, maxPiece, lfEnds);  // runs are looked for inside one block
  PlainRun fast = Vector(b, e, sep, seps, maxPiece, lfEnds);
  PlainRun tail = BytewisePlainLines(fast.end, e, sep, seps, maxPiece, lfEnds);
  return {tail.end, fast.lines + tail.lines};
}

// The ways of each scan, indexed by level.
using PlainLinesFn = PlainRun (*)(const char*, const char*, char, int, std::size_t, bool);
using AsciiLengthFn = std::size_t (*)(const char*, const char*, char, char);
#if ORBDEX_MORE_X86
constexpr PlainLinesFn kPlainLines[kScanLevels] = {BytewisePlainLines, VectorPlainLines<sse2::PassPlainLines>,
                                                   VectorPlainLines<avx2::PassPlainLines>};
constexpr AsciiLengthFn kAsciiLength[kScanLevels] = {BytewiseAsciiLength, Sse2AsciiLength, Sse2AsciiLength};
#else
constexpr PlainLinesFn kPlainLines[kScanLevels] = {BytewisePlainLines, BytewisePlainLines,
                                                   BytewisePlainLines};
constexpr AsciiLengthFn kAsciiLength[kScanLevels] = {BytewiseAsciiLength, BytewiseAsciiLength,
                                                     BytewiseAsciiLength};
#endif

// A level no wider than the one in force.
int Index(ScanLevel level) {
  return static_cast<int>(std::min(level, BestScanLevel()));
}

}  // namespace

namespace scan_at {
PlainRun PassPlainLines(ScanLevel level, const char* b, const char* e, char sep, int seps,
                        std::size_t maxPiece, bool lfEnds) {
  return kPlainLines[Index(level)](b, e, sep, seps, maxPiece, lfEnds);
}

std::size_t PlainAsciiLength(ScanLevel level, const char* b, const char* e, char stopA, char stopB) {
  return kAsciiLength[Index(level)](b, e, stopA, stopB);
}
}  // namespace scan_at

PlainRun PassPlainLines(const char* b, const char* e, char sep, int seps, std::size_t maxPiece, bool lfEnds) {
  return kPlainLines[static_cast<int>(BestScanLevel())](b, e, sep, seps, maxPiece, lfEnds);
}

std::size_t PlainAsciiLength(const char* b, const char* e, char stopA, char stopB) {
  return kAsciiLength[static_cast<int>(BestScanLevel())](b, e, stopA, stopB);
}

}  // namespace orbdex
