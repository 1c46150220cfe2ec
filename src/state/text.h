#pragma once
// A byte string with an upper bound: storing a longer text keeps its first
// N bytes, silently. Bytes are code page 437 characters, never UTF-8.

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace orbdex {

template <std::size_t N>
class Text {
 public:
  static constexpr std::size_t kMax = N;

  Text() = default;
  Text(std::string_view s) : s_(s.substr(0, std::min(N, s.size()))) {}
  Text(const char* s) : Text(std::string_view(s)) {}
  Text(const std::string& s) : Text(std::string_view(s)) {}

  Text& operator=(std::string_view s) {
    s_.assign(s.substr(0, std::min(N, s.size())));
    return *this;
  }
  Text& operator=(const char* s) { return *this = std::string_view(s); }
  Text& operator=(const std::string& s) { return *this = std::string_view(s); }

  const std::string& str() const { return s_; }
  operator std::string_view() const { return s_; }
  std::size_t size() const { return s_.size(); }
  bool empty() const { return s_.empty(); }
  unsigned char at(std::size_t i) const { return static_cast<unsigned char>(s_[i]); }
  void clear() { s_.clear(); }

  // Appends one byte unless the text is full; reports whether it was kept.
  bool push_back(char c) {
    if (s_.size() >= N) return false;
    s_.push_back(c);
    return true;
  }

  // Appends bytes as far as the text has room.
  void append(std::string_view more) { s_.append(more.substr(0, std::min(N - s_.size(), more.size()))); }

  // Inserts before the 0-based position (clamped); the text stays within N.
  void insert(std::size_t pos, char c) {
    s_.insert(std::min(pos, s_.size()), 1, c);
    if (s_.size() > N) s_.resize(N);
  }
  void erase(std::size_t pos) {
    if (pos < s_.size()) s_.erase(pos, 1);
  }

  bool operator==(std::string_view b) const { return s_ == b; }

 private:
  std::string s_;
};

}  // namespace orbdex
