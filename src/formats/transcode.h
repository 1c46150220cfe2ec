#pragma once
// Inputs that are not in an ASCII-compatible charset (UTF-16, UTF-32) or
// are read whole in a charset iconv knows: their bytes turned into UTF-8
// on the way in, a buffer at a time, before any reader sees them.

#include <cstddef>
#include <string>
#include <vector>

#include "formats/source.h"

namespace orbdex::formats::detail {

// The first bytes of a source, looked at before reading starts and then
// handed on as if they were never taken.
class PeekSource : public ByteSource {
 public:
  PeekSource(ByteSource& source, std::size_t n);
  std::string_view head() const { return {head_.data() + pos_, head_.size() - pos_}; }
  void Skip(std::size_t n) { pos_ += std::min(n, head_.size() - pos_); }
  std::size_t Read(char* buffer, std::size_t size) override;

 private:
  ByteSource& source_;
  std::vector<char> head_;
  std::size_t pos_ = 0;
};

// The charset a byte-order mark or the NUL bytes of the first 4 KB name
// ("UTF-16LE", ...), and the length of the mark; empty when there is none.
struct Detected {
  std::string charset;
  std::size_t bomLength = 0;
};
Detected DetectUnicode(std::string_view head);

// Whether the charset writes printable ASCII and line ends as ASCII does,
// so that a vCard's structure can be read from its bytes.
bool AsciiCompatible(const std::string& charset);

// `source`'s bytes, in `charset`, as UTF-8. A byte sequence that is no
// character of it becomes the byte 0xFF, which no UTF-8 holds, so that the
// reader reports it as it reports any invalid byte; line ends stay where
// they were.
class TranscodingSource : public ByteSource {
 public:
  // False from ok() when iconv does not know the charset.
  TranscodingSource(ByteSource& source, const std::string& charset);
  ~TranscodingSource() override;
  bool ok() const { return cd_ != nullptr; }
  std::size_t Read(char* buffer, std::size_t size) override;

 private:
  void Convert();

  ByteSource& source_;
  void* cd_ = nullptr;
  std::size_t unit_ = 1;  // bytes skipped past an invalid sequence
  std::vector<char> in_, out_;
  std::size_t inPos_ = 0, inEnd_ = 0, outPos_ = 0, outEnd_ = 0;
  bool atEnd_ = false;
};

}  // namespace orbdex::formats::detail
