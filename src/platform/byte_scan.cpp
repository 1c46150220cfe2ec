/*
 * Answers each byte scan at the widest level in force. Every scan has a plain loop here, and on
 * x86-64 two vector forms come from one kernel source included twice under different macros. A
 * table of function pointers holds one row per level: the public functions take the row of
 * BestScanLevel(), while those in scan_at may ask for a narrower one. FoldedSearch keeps the
 * upper-cased text and sends its counting search through the table, but FirstIn chooses its path
 * itself.
 */
#include "platform/byte_scan.h"

#include <cstring>

#if defined(__x86_64__) && defined(__SSE2__) && defined(__GNUC__)
// The vector code uses __builtin_ctz and the target attribute, so the processor test alone is not
// enough.
#define ORBDEX_SCAN_X86 1
#include <immintrin.h>
#endif

namespace orbdex {
namespace {

using scan_detail::SwarPopCount;

// Byte by byte: what every other level must give.
namespace bytewise {

BytePass PassBytes(const char* b, const char* e, char c, std::size_t n, char stop) {
  std::size_t passed = 0;
  for (const char* at = b; at < e; ++at) {
    // The stop is tested before the count, so where `c` equals `stop` nothing is passed.
    if (*at == stop) return {at, passed};
    if (*at == c && ++passed == n) return {at + 1, passed};
  }
  return {e, passed};
}

std::size_t CountByte(const char* b, const char* e, char c) {
  std::size_t n = 0;
  for (; b < e; ++b) n += *b == c;
  return n;
}

const char* FindBareCr(const char* b, const char* e) {
  // Two bytes must remain, which keeps at[1] inside the range and makes an empty range give null.
  for (const char* at = b; e - at >= 2; ++at)
    if (at[0] == '\r' && at[1] != '\n') return at;
  return nullptr;
}

FoldedSearch::Found FirstInCounting(const FoldedSearch& search, std::string_view text, const char* b,
                                    const char* e, char c, char stop) {
  const std::size_t m = text.size();
  std::size_t counted = 0;
  for (const char* at = b; at < e; ++at) {
    if (*at == stop) return {nullptr, at, counted};
    // The memchr rejects a match that would run across the stop; the loop then goes on counting up
    // to the stop. An empty text never matches, so the call becomes a plain count. A `c` at the
    // start of a match is not counted, as the count covers only the bytes before it.
    if (m > 0 && static_cast<std::size_t>(e - at) >= m && search.MatchesAt(at) && !std::memchr(at, stop, m))
      return {at, at, counted};
    counted += *at == c;
  }
  return {nullptr, e, counted};
}

bool CopyPlain(const char* b, const char* e, char from, char to, char refusedA, char refusedB, char* out) {
  for (; b < e; ++b, ++out) {
    unsigned char c = static_cast<unsigned char>(*b);
    // Refused bytes are tested first, so a `from` that is also refused fails instead of being
    // replaced.
    if (*b == refusedA || *b == refusedB) return false;
    if (*b == from)
      *out = to;
    else if (c >= 0x20 && c <= 0x7E)
      *out = *b;
    else
      return false;
  }
  return true;
}

int PlainSeparators(const char* b, const char* e, char sep, int maxSeps, std::size_t maxPiece) {
  int seps = 0;
  const char* start = b;
  for (const char* at = b; at < e; ++at)
    if (*at == sep) {
      // For "ab,c" with maxPiece 2 and maxSeps 1 the pieces are 2 and 1 long and the result is 1;
      // with maxPiece 1 the first separator already gives -1.
      if (static_cast<std::size_t>(at - start) > maxPiece || ++seps > maxSeps) return -1;
      start = at + 1;
    }
  // No separator closes the last piece, so its length is checked here; an empty range gives 0.
  return static_cast<std::size_t>(e - start) <= maxPiece ? seps : -1;
}

std::size_t FindBytes(const char* b, const char* e, char c, std::uint32_t* pos, std::size_t max) {
  std::size_t n = 0;
  // Positions are 32-bit offsets from `b`, so the range must not exceed 4 GiB. With `max` 0
  // nothing is written.
  for (const char* at = b; at < e && n < max; ++at)
    if (*at == c) pos[n++] = static_cast<std::uint32_t>(at - b);
  return n;
}

}  // namespace bytewise

#if ORBDEX_SCAN_X86
#define ORBDEX_SCAN_NS sse2
#define ORBDEX_SCAN_WIDTH 16
#define ORBDEX_SCAN_TARGET
#include "platform/byte_scan_kernels.inc"
#undef ORBDEX_SCAN_NS
#undef ORBDEX_SCAN_WIDTH
#undef ORBDEX_SCAN_TARGET

#define ORBDEX_SCAN_NS avx2
#define ORBDEX_SCAN_WIDTH 32
// The attribute allows AVX2 instructions in these functions alone; the rest of the file must still
// run on a processor without them.
#define ORBDEX_SCAN_TARGET __attribute__((target("avx2,popcnt")))
#include "platform/byte_scan_kernels.inc"
#undef ORBDEX_SCAN_NS
#undef ORBDEX_SCAN_WIDTH
#undef ORBDEX_SCAN_TARGET
#endif

// The scans of one level.
struct Kernels {
  // Each pointer has a type of its own, so a row listed out of order does not compile.
  std::size_t (*countByte)(const char*, const char*, char);
  BytePass (*passBytes)(const char*, const char*, char, std::size_t, char);
  const char* (*findBareCr)(const char*, const char*);
  std::size_t (*findBytes)(const char*, const char*, char, std::uint32_t*, std::size_t);
  int (*plainSeparators)(const char*, const char*, char, int, std::size_t);
  bool (*copyPlain)(const char*, const char*, char, char, char, char, char*);
  FoldedSearch::Found (*firstInCounting)(const FoldedSearch&, std::string_view, const char*, const char*,
                                         char, char);
};

// Every scan of a level's namespace, in the order of Kernels.
#define ORBDEX_KERNELS(ns)                                                                           \
  Kernels {                                                                                          \
    ns::CountByte, ns::PassBytes, ns::FindBareCr, ns::FindBytes, ns::PlainSeparators, ns::CopyPlain, \
        ns::FirstInCounting                                                                          \
  }
// Indexed by level.
#if ORBDEX_SCAN_X86
constexpr Kernels kKernels[kScanLevels] = {ORBDEX_KERNELS(bytewise), ORBDEX_KERNELS(sse2),
                                           ORBDEX_KERNELS(avx2)};
#else
// All rows are filled here too, so a lookup by any level finds a working scan.
constexpr Kernels kKernels[kScanLevels] = {ORBDEX_KERNELS(bytewise), ORBDEX_KERNELS(bytewise),
                                           ORBDEX_KERNELS(bytewise)};
#endif
#undef ORBDEX_KERNELS

// The scans of a level, or of the one in force when that is narrower.
const Kernels& At(ScanLevel level) {
  // Asking for AVX2 where only SSE2 is in force gives the SSE2 row, so no unsupported instruction
  // runs. This relies on the levels being numbered from narrow to wide.
  return kKernels[static_cast<int>(level < BestScanLevel() ? level : BestScanLevel())];
}

// The scans of the level in force.
const Kernels& Best() {
  return kKernels[static_cast<int>(BestScanLevel())];
}

}  // namespace

namespace scan_at {

std::size_t CountByte(ScanLevel level, const char* b, const char* e, char c) {
  return At(level).countByte(b, e, c);
}
BytePass PassBytes(ScanLevel level, const char* b, const char* e, char c, std::size_t n, char stop) {
  // The byte-by-byte scan compares the count after raising it, so an `n` of 0 would never be
  // reached and it would run on to the stop or the end.
  return n == 0 ? BytePass{b, 0} : At(level).passBytes(b, e, c, n, stop);
}
const char* FindBareCr(ScanLevel level, const char* b, const char* e) {
  return At(level).findBareCr(b, e);
}
std::size_t FindBytes(ScanLevel level, const char* b, const char* e, char c, std::uint32_t* pos,
                      std::size_t max) {
  return At(level).findBytes(b, e, c, pos, max);
}
bool CopyPlain(ScanLevel level, const char* b, const char* e, char from, char to, char refusedA,
               char refusedB, char* out) {
  return At(level).copyPlain(b, e, from, to, refusedA, refusedB, out);
}
int PlainSeparators(ScanLevel level, const char* b, const char* e, char sep, int maxSeps,
                    std::size_t maxPiece) {
  return At(level).plainSeparators(b, e, sep, maxSeps, maxPiece);
}
FoldedSearch::Found FirstInCounting(ScanLevel level, const FoldedSearch& search, const char* b, const char* e,
                                    char c, char stop) {
  return At(level).firstInCounting(search, search.text(), b, e, c, stop);
}

}  // namespace scan_at

std::size_t CountByte(const char* b, const char* e, char c) {
  return Best().countByte(b, e, c);
}
BytePass PassBytes(const char* b, const char* e, char c, std::size_t n, char stop) {
  return n == 0 ? BytePass{b, 0} : Best().passBytes(b, e, c, n, stop);
}
const char* FindBareCr(const char* b, const char* e) {
  return Best().findBareCr(b, e);
}
int PlainSeparators(const char* b, const char* e, char sep, int maxSeps, std::size_t maxPiece) {
  return Best().plainSeparators(b, e, sep, maxSeps, maxPiece);
}
bool CopyPlain(const char* b, const char* e, char from, char to, char refusedA, char refusedB, char* out) {
  return Best().copyPlain(b, e, from, to, refusedA, refusedB, out);
}

std::size_t FindBytes(const char* b, const char* e, char c, std::uint32_t* pos, std::size_t max) {
  return Best().findBytes(b, e, c, pos, max);
}

FoldedSearch::FoldedSearch(std::string_view upperText) : text_(upperText) {}

// Only the searched bytes are folded, so a lower-case letter in the text could never match. There
// is no bound check: the caller makes sure that size() bytes can be read at `at`.
bool FoldedSearch::MatchesAt(const char* at) const {
  for (std::size_t i = 0; i < text_.size(); ++i)
    if (FoldByte(static_cast<unsigned char>(at[i])) != static_cast<unsigned char>(text_[i])) return false;
  return true;
}

FoldedSearch::Found FoldedSearch::FirstInCounting(const char* b, const char* e, char c, char stop) const {
  return Best().firstInCounting(*this, text_, b, e, c, stop);
}

const char* FoldedSearch::FirstIn(const char* b, const char* e) const {
  const std::size_t m = text_.size();
  // Besides giving null, this keeps e - m from falling before `b` and text_[m - 1] valid below.
  if (m == 0 || static_cast<std::size_t>(e - b) < m) return nullptr;
  const char* last = e - m;  // the last place the text could start
  const char* at = b;
#if ORBDEX_SCAN_X86
  // The AVX2 level takes this SSE2 path as well; the byte-by-byte level goes straight to the last
  // loop.
  if (BestScanLevel() != ScanLevel::Bytewise) {
    // Sixteen places at a time: those whose first and last bytes could
    // match are verified. A letter is compared with bit 0x20 set on both
    // sides, which lets a few non-letters through to the verification too.
    auto probe = [](unsigned char t) {
      // For 'K' (0x4B) the value is 0x6B and the mask 0x20, so 0x4B and 0x6B both compare equal;
      // for '7' the mask is 0 and only 0x37 does.
      bool letter = t >= 'A' && t <= 'Z';
      return std::pair{_mm_set1_epi8(static_cast<char>(letter ? t | 0x20 : t)),
                       _mm_set1_epi8(letter ? 0x20 : 0)};
    };
    auto [first, firstMask] = probe(static_cast<unsigned char>(text_[0]));
    auto [final, finalMask] = probe(static_cast<unsigned char>(text_[m - 1]));
    // All sixteen starts must be at or before `last`, which also keeps the second load in range:
    // with 20 bytes and m = 5, `last` is b + 15, one block runs, and that load ends at b + 19, the
    // final byte.
    for (; at + 16 <= last + 1; at += 16) {
      __m128i a = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), firstMask);
      __m128i z = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + m - 1)), finalMask);
      unsigned bits = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(z, final))));
      while (bits) {
        // The lowest bit is the earliest place, so the first match found is the first in the
        // range.
        int i = __builtin_ctz(bits);
        if (MatchesAt(at + i)) return at + i;
        // Clears the lowest set bit: 10100 in binary gives place 2, then 4.
        bits &= bits - 1;
      }
    }
  }
#endif
  // Takes the starts left over, fewer than sixteen after the vector loop.
  for (; at <= last; ++at)
    if (MatchesAt(at)) return at;
  return nullptr;
}

}  // namespace orbdex
