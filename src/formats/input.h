#pragma once
// The readers' view of a byte source: one byte at a time from a buffer of
// fixed size, with the number of the line each byte stands on.

#include <string>
#include <string_view>
#include <vector>

#include "formats/source.h"

namespace orbdex::formats::detail {

// Thrown by the readers for a malformed input; ReadRecords turns it into
// the result.
struct MalformedInput {
  long long line;
  std::string message;
};

class Input {
 public:
  static constexpr std::size_t kAheadMax = 64 * 1024;

  explicit Input(ByteSource& source) : source_(source), buffer_(2 * kAheadMax) {}

  // The next byte, or -1 at the end.
  int Get() {
    if (pos_ == end_ && !Fill(1)) return -1;
    unsigned char b = static_cast<unsigned char>(buffer_[pos_++]);
    line_ = next_;
    // A line ends at LF, at CR LF, or at a CR alone.
    if (b == '\n' || (b == '\r' && Peek() != '\n')) ++next_;
    return b;
  }
  int Peek() {
    if (pos_ == end_ && !Fill(1)) return -1;
    return static_cast<unsigned char>(buffer_[pos_]);
  }
  // The line of the byte Get returned last (1 before the first).
  long long line() const { return line_; }
  // The line the next byte stands on.
  long long nextLine() const { return next_; }

  // Up to `n` (at most kAheadMax) bytes from the read position, fewer only
  // at the end; they stay unread.
  std::string_view Ahead(std::size_t n);
  // Passes over a UTF-8 byte-order mark.
  void SkipBom();

  // For readers that take whole lines at once: the bytes buffered from the
  // read position (valid until the next read), and the same after moving
  // them to the front of the buffer and reading until it is full.
  std::string_view Buffered() const { return {buffer_.data() + pos_, end_ - pos_}; }
  std::string_view Refill() {
    Fill(buffer_.size());
    return Buffered();
  }
  // How many of the buffered bytes from the read position are printable
  // ASCII other than `stopA` and `stopB` (no line end among them).
  std::size_t AsciiRun(char stopA, char stopB) const {
    std::size_t n = pos_;
    while (n < end_) {
      unsigned char c = static_cast<unsigned char>(buffer_[n]);
      if (c < 0x20 || c > 0x7E || buffer_[n] == stopA || buffer_[n] == stopB) break;
      ++n;
    }
    return n - pos_;
  }
  // Passes `n` (> 0) buffered bytes that hold no line end.
  void Pass(std::size_t n) {
    pos_ += n;
    line_ = next_;
  }
  // Passes `n` buffered bytes that end in the one line end they hold.
  void PassLine(std::size_t n) {
    pos_ += n;
    line_ = next_++;
  }

  [[noreturn]] void Fail(const std::string& message) const { throw MalformedInput{line_, message}; }

 private:
  bool Fill(std::size_t want);

  ByteSource& source_;
  std::vector<char> buffer_;
  std::size_t pos_ = 0, end_ = 0;
  bool atEnd_ = false;
  long long line_ = 1, next_ = 1;
};

}  // namespace orbdex::formats::detail
