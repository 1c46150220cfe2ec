#include "platform/byte_scan.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orbdex {

std::size_t CountByte(const char* b, const char* e, char c) {
  std::size_t n = 0;
#if defined(__SSE2__)
  const __m128i needle = _mm_set1_epi8(c);
  while (e - b >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
    n += static_cast<std::size_t>(
        __builtin_popcount(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, needle)))));
    b += 16;
  }
#endif
  for (; b < e; ++b) n += *b == c;
  return n;
}

std::size_t FindBytes(const char* b, const char* e, char c, std::uint32_t* pos, std::size_t max) {
  std::size_t n = 0;
  const char* at = b;
#if defined(__SSE2__)
  const __m128i needle = _mm_set1_epi8(c);
  for (; e - at >= 16; at += 16) {
    unsigned bits = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), needle)));
    while (bits) {
      pos[n++] = static_cast<std::uint32_t>(at - b + __builtin_ctz(bits));
      if (n == max) return n;
      bits &= bits - 1;
    }
  }
#endif
  for (; at < e && n < max; ++at)
    if (*at == c) pos[n++] = static_cast<std::uint32_t>(at - b);
  return n;
}

FoldedSearch::FoldedSearch(std::string_view upperText) : text_(upperText) {}

bool FoldedSearch::MatchesAt(const char* at) const {
  for (std::size_t i = 0; i < text_.size(); ++i)
    if (FoldByte(static_cast<unsigned char>(at[i])) != static_cast<unsigned char>(text_[i])) return false;
  return true;
}

const char* FoldedSearch::FirstIn(const char* b, const char* e) const {
  const std::size_t m = text_.size();
  if (m == 0 || static_cast<std::size_t>(e - b) < m) return nullptr;
  const char* last = e - m;  // the last place the text could start
#if defined(__SSE2__)
  // Sixteen places at a time: those whose first and last bytes could match
  // are verified. A letter is compared with bit 0x20 set on both sides,
  // which lets a few non-letters through to the verification too.
  auto probe = [](unsigned char t) {
    bool letter = t >= 'A' && t <= 'Z';
    return std::pair{_mm_set1_epi8(static_cast<char>(letter ? t | 0x20 : t)),
                     _mm_set1_epi8(letter ? 0x20 : 0)};
  };
  auto [first, firstMask] = probe(static_cast<unsigned char>(text_[0]));
  auto [final, finalMask] = probe(static_cast<unsigned char>(text_[m - 1]));
  const char* at = b;
  for (; at + 16 <= last + 1; at += 16) {
    __m128i a = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), firstMask);
    __m128i z = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + m - 1)), finalMask);
    unsigned bits = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(z, final))));
    while (bits) {
      int i = __builtin_ctz(bits);
      if (MatchesAt(at + i)) return at + i;
      bits &= bits - 1;
    }
  }
  for (; at <= last; ++at)
    if (MatchesAt(at)) return at;
  return nullptr;
#else
  for (const char* at = b; at <= last; ++at)
    if (MatchesAt(at)) return at;
  return nullptr;
#endif
}

}  // namespace orbdex
