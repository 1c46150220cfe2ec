#pragma once
// Fast scans over bytes in memory: counting one byte value, and finding an
// upper-cased text with the letters a to z matched case-blind.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orbdex {

// How often `c` occurs in [b, e).
std::size_t CountByte(const char* b, const char* e, char c);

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
  // The first place in [b, e) where the text starts, or null.
  const char* FirstIn(const char* b, const char* e) const;
  bool In(std::string_view bytes) const {
    return FirstIn(bytes.data(), bytes.data() + bytes.size()) != nullptr;
  }

 private:
  bool MatchesAt(const char* at) const;
  std::string text_;
};

}  // namespace orbdex
