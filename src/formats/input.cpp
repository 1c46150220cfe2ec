/*
 * Keeps unread bytes in one contiguous stretch: what is left moves to the front of the buffer,
 * then the source is read until enough stand there or it ends.
 */
#include "formats/input.h"

#include <algorithm>
#include <cstring>

namespace orbdex::formats::detail {

bool Input::Fill(std::size_t want) {
  if (end_ - pos_ >= want) return true;
  if (pos_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
  }
  // A read may bring less than asked for; only zero bytes mean the end.
  while (end_ < want && !atEnd_) {
    std::size_t n = source_.Read(buffer_.data() + end_, buffer_.size() - end_);
    if (n == 0) atEnd_ = true;
    end_ += n;
  }
  return end_ - pos_ >= want;
}

std::string_view Input::Ahead(std::size_t n) {
  n = std::min(n, kAheadMax);
  Fill(n);
  return std::string_view(buffer_.data() + pos_, std::min(n, end_ - pos_));
}

void Input::SkipBom() {
  if (Ahead(3) == "\xEF\xBB\xBF") pos_ += 3;
}

}  // namespace orbdex::formats::detail
