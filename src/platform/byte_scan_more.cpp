#include "platform/byte_scan_more.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#if defined(__x86_64__) && defined(__SSE2__) && defined(__GNUC__)
#define ORBDEX_MORE_X86 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace orbdex {
long g_fail = 0;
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
// The set bits of x, added up in place (no POPCNT instruction needed).
inline std::size_t SwarPopCount(std::uint64_t x) {
  x = x - ((x >> 1) & 0x5555555555555555ull);
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<std::size_t>((x * 0x0101010101010101ull) >> 56);
}

#define ORBDEX_MORE_NS sse2
#define ORBDEX_MORE_WIDTH 16
#define ORBDEX_MORE_TARGET
#define ORBDEX_MORE_LANES_TARGET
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

// GCC 12 takes the undefined vector that some AVX-512 intrinsics start
// from for a value used before it is set.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#define ORBDEX_MORE_NS avx512
#define ORBDEX_MORE_WIDTH 64
#define ORBDEX_MORE_TARGET __attribute__((target("avx512f,avx512bw,avx2,popcnt,bmi,bmi2,lzcnt")))
#undef ORBDEX_MORE_LANES_TARGET
#define ORBDEX_MORE_LANES_TARGET \
  __attribute__((target("avx512f,avx512bw,avx512cd,avx512vpopcntdq,avx2,popcnt,bmi,bmi2,lzcnt")))
#include "platform/byte_scan_more_kernel.inc"
#undef ORBDEX_MORE_NS
#undef ORBDEX_MORE_WIDTH
#undef ORBDEX_MORE_TARGET
#undef ORBDEX_MORE_LANES_TARGET
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// What this processor has of what the vector ways need, looked at once.
struct PlainLinesCpu {
  bool avx2 = false;    // AVX2 with BMI1, BMI2, LZCNT and POPCNT
  bool avx512 = false;  // AVX-512 F and BW besides
  bool lanes = false;   // and AVX-512 CD and VPOPCNTDQ
  bool pext = false;    // a PEXT of a few cycles: not the AMD families before 19h, which take hundreds
};

const PlainLinesCpu& Cpu() {
  static const PlainLinesCpu cpu = [] {
    PlainLinesCpu c;
    __builtin_cpu_init();
    unsigned a = 0, b = 0, cx = 0, d = 0;
    const bool lzcnt = __get_cpuid(0x80000001, &a, &b, &cx, &d) && (cx & (1u << 5)) != 0;
    c.avx2 = BestScanLevel() == ScanLevel::Avx2 && __builtin_cpu_supports("bmi") &&
             __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt") && lzcnt;
    c.avx512 = c.avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    c.lanes = c.avx512 && __builtin_cpu_supports("avx512cd") && __builtin_cpu_supports("avx512vpopcntdq");
    if (c.avx2 && __get_cpuid(0, &a, &b, &cx, &d)) {
      // "AuthenticAMD" and "HygonGenuine", by the last four letters.
      const bool amdLike = cx == 0x444d4163 /* cAMD */ || cx == 0x656e6975 /* uine */;
      unsigned family = 0;
      if (__get_cpuid(1, &a, &b, &cx, &d)) {
        family = (a >> 8) & 0xF;
        if (family == 0xF) family += (a >> 20) & 0xFF;
      }
      c.pext = !amdLike || family >= 0x19;
    }
    return c;
  }();
  return cpu;
}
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
template <typename Vector>
PlainRun Both(Vector vector, bool pext, bool lanes, const char* b, const char* e, char sep, int seps,
              std::size_t maxPiece, bool lfEnds) {
  PlainRun fast = vector(b, e, sep, seps, maxPiece, lfEnds, pext, lanes);
  PlainRun tail = BytewisePlainLines(fast.end, e, sep, seps, maxPiece, lfEnds);
  return {tail.end, fast.lines + tail.lines};
}

}  // namespace

namespace scan_at {
std::vector<PlainLinesWay> PlainLinesWays() {
  std::vector<PlainLinesWay> ways{PlainLinesWay::Bytewise};
#if ORBDEX_MORE_X86
  ways.push_back(PlainLinesWay::Sse2);
  if (Cpu().avx2) ways.insert(ways.end(), {PlainLinesWay::Avx2, PlainLinesWay::Avx2Pext});
  if (Cpu().avx512) ways.insert(ways.end(), {PlainLinesWay::Avx512, PlainLinesWay::Avx512Pext});
  if (Cpu().lanes) ways.push_back(PlainLinesWay::Avx512Lanes);
#endif
  return ways;
}

PlainRun PassPlainLines(PlainLinesWay way, const char* b, const char* e, char sep, int seps,
                        std::size_t maxPiece, bool lfEnds) {
  if (maxPiece >= 63) way = PlainLinesWay::Bytewise;  // the runs are looked for inside one block
#if ORBDEX_MORE_X86
  const bool pext = way == PlainLinesWay::Avx2Pext || way == PlainLinesWay::Avx512Pext;
  if (way == PlainLinesWay::Avx512Lanes && !Cpu().lanes) way = PlainLinesWay::Avx512;
  if ((way == PlainLinesWay::Avx512 || way == PlainLinesWay::Avx512Pext) && !Cpu().avx512)
    way = PlainLinesWay::Avx2;
  if ((way == PlainLinesWay::Avx2 || way == PlainLinesWay::Avx2Pext) && !Cpu().avx2)
    way = PlainLinesWay::Sse2;
  switch (way) {
    case PlainLinesWay::Avx512Lanes:
      return Both(avx512::PassPlainLines, false, true, b, e, sep, seps, maxPiece, lfEnds);
    case PlainLinesWay::Avx512:
    case PlainLinesWay::Avx512Pext:
      return Both(avx512::PassPlainLines, pext, false, b, e, sep, seps, maxPiece, lfEnds);
    case PlainLinesWay::Avx2:
    case PlainLinesWay::Avx2Pext:
      return Both(avx2::PassPlainLines, pext, false, b, e, sep, seps, maxPiece, lfEnds);
    case PlainLinesWay::Sse2:
      return Both(sse2::PassPlainLines, false, false, b, e, sep, seps, maxPiece, lfEnds);
    default: break;
  }
#endif
  return BytewisePlainLines(b, e, sep, seps, maxPiece, lfEnds);
}

std::size_t PlainAsciiLength(ScanLevel level, const char* b, const char* e, char stopA, char stopB) {
#if ORBDEX_MORE_X86
  if (level != ScanLevel::Bytewise) return Sse2AsciiLength(b, e, stopA, stopB);
#endif
  (void)level;
  return BytewiseAsciiLength(b, e, stopA, stopB);
}
}  // namespace scan_at

PlainRun PassPlainLines(const char* b, const char* e, char sep, int seps, std::size_t maxPiece, bool lfEnds) {
  static const scan_at::PlainLinesWay best = [] {
    const std::vector<scan_at::PlainLinesWay> ways = scan_at::PlainLinesWays();
#if ORBDEX_MORE_X86
    // The widest way; PEXT only where it is quick.
    if ((ways.back() == scan_at::PlainLinesWay::Avx2Pext ||
         ways.back() == scan_at::PlainLinesWay::Avx512Pext) &&
        !Cpu().pext)
      return ways[ways.size() - 2];
#endif
    return ways.back();
  }();
  return scan_at::PassPlainLines(best, b, e, sep, seps, maxPiece, lfEnds);
}

std::size_t PlainAsciiLength(const char* b, const char* e, char stopA, char stopB) {
  return scan_at::PlainAsciiLength(BestScanLevel(), b, e, stopA, stopB);
}

}  // namespace orbdex
