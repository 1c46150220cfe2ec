/*
 * Recognises input that is not UTF-8 and turns it into UTF-8 as it is read. One source holds back
 * the first bytes so that they can be examined and then read again; another wraps a source and
 * passes its bytes through iconv, buffer by buffer. The checks on a charset or on the first bytes
 * keep no state.
 */
#include "formats/transcode.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace orbdex::formats::detail {

PeekSource::PeekSource(ByteSource& source, std::size_t n) : source_(source), head_(n) {
  std::size_t got = 0;
  // A source may return fewer bytes than asked for before its end, so only a 0 stops the filling
  // early.
  while (got < n) {
    std::size_t r = source_.Read(head_.data() + got, n - got);
    if (r == 0) break;
    got += r;
  }
  head_.resize(got);
}

// Hands out the held bytes first. A read that reaches their end comes back short rather than going
// on into the source, since 0 alone means the end.
std::size_t PeekSource::Read(char* buffer, std::size_t size) {
  if (pos_ < head_.size()) {
    std::size_t n = std::min(size, head_.size() - pos_);
    std::memcpy(buffer, head_.data() + pos_, n);
    pos_ += n;
    return n;
  }
  return source_.Read(buffer, size);
}

Detected DetectUnicode(std::string_view h) {
  auto starts = [&h](std::string_view bom) { return h.substr(0, bom.size()) == bom; };
  // UTF-32LE has to be tried before UTF-16LE, whose mark FF FE begins the longer one. The explicit
  // length keeps the NULs in the view.
  if (starts(std::string_view("\xFF\xFE\0\0", 4))) return {"UTF-32LE", 4};
  if (starts(std::string_view("\0\0\xFE\xFF", 4))) return {"UTF-32BE", 4};
  if (starts("\xFF\xFE")) return {"UTF-16LE", 2};
  if (starts("\xFE\xFF")) return {"UTF-16BE", 2};
  // Text in UTF-16 without a mark: most of it is ASCII, so one byte of
  // each pair is NUL.
  std::size_t n = std::min<std::size_t>(h.size(), 4096) & ~std::size_t{1};
  if (n < 2) return {};
  std::size_t even = 0, odd = 0;
  for (std::size_t i = 0; i < n; i += 2) {
    even += h[i] == '\0';
    odd += h[i + 1] == '\0';
  }
  std::size_t pairs = n / 2;
  // At least nine tenths of the pairs must have their NUL on one side and fewer on the other: of
  // 2048 pairs, 1844 or more. Data that is all NUL passes neither test.
  if (odd * 10 >= pairs * 9 && even * 10 < pairs * 9) return {"UTF-16LE", 0};
  if (even * 10 >= pairs * 9 && odd * 10 < pairs * 9) return {"UTF-16BE", 0};
  return {};
}

bool AsciiCompatible(const std::string& charset) {
  iconv_t cd = ::iconv_open("UTF-8", charset.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  static const char kProbe[] = "BEGIN:VCARD\r\nN;X=\"1\":a\\;b,=0A\r\n";
  char out[sizeof kProbe * 4];
  char* in = const_cast<char*>(kProbe);
  char* to = out;
  std::size_t inLeft = sizeof kProbe - 1, outLeft = sizeof out;
  std::size_t r = ::iconv(cd, &in, &inLeft, &to, &outLeft);
  ::iconv_close(cd);
  // The charset passes only if the probe comes out byte for byte the same, which UTF-16 input,
  // read in pairs, does not.
  return r != static_cast<std::size_t>(-1) && inLeft == 0 &&
         std::string_view(out, static_cast<std::size_t>(to - out)) ==
             std::string_view(kProbe, sizeof kProbe - 1);
}

TranscodingSource::TranscodingSource(ByteSource& source, const std::string& charset)
    : source_(source), in_(64 * 1024), out_(64 * 1024) {
  iconv_t cd = ::iconv_open("UTF-8", charset.c_str());
  if (cd != reinterpret_cast<iconv_t>(-1)) cd_ = cd;
  std::string upper;
  for (char c : charset) upper.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  if (upper.find("16") != std::string::npos || upper.find("UCS-2") != std::string::npos) unit_ = 2;
  if (upper.find("32") != std::string::npos || upper.find("UCS-4") != std::string::npos) unit_ = 4;
}

TranscodingSource::~TranscodingSource() {
  if (cd_) ::iconv_close(static_cast<iconv_t>(cd_));
}

std::size_t TranscodingSource::Read(char* buffer, std::size_t size) {
  if (outPos_ == outEnd_) Convert();
  std::size_t n = std::min(size, outEnd_ - outPos_);
  std::memcpy(buffer, out_.data() + outPos_, n);
  outPos_ += n;
  return n;
}

// Fills `out_` anew with at least one byte, unless the input has ended.
void TranscodingSource::Convert() {
  outPos_ = outEnd_ = 0;
  if (!cd_) return;
  char* to = out_.data();
  std::size_t outLeft = out_.size();
  while (to == out_.data()) {
    // A character may be split between two reads, so a tail under 8 bytes moves to the front and
    // is topped up before iconv sees it.
    if (inEnd_ - inPos_ < 8 && !atEnd_) {
      std::memmove(in_.data(), in_.data() + inPos_, inEnd_ - inPos_);
      inEnd_ -= inPos_;
      inPos_ = 0;
      while (inEnd_ < 8 && !atEnd_) {
        std::size_t n = source_.Read(in_.data() + inEnd_, in_.size() - inEnd_);
        if (n == 0) atEnd_ = true;
        inEnd_ += n;
      }
    }
    if (inPos_ == inEnd_) break;
    char* in = in_.data() + inPos_;
    std::size_t inLeft = inEnd_ - inPos_;
    std::size_t r = ::iconv(static_cast<iconv_t>(cd_), &in, &inLeft, &to, &outLeft);
    int err = r == static_cast<std::size_t>(-1) ? errno : 0;
    inPos_ = inEnd_ - inLeft;
    if (err == 0 || err == E2BIG)
      continue;                      // all taken, or the output full: the loop ends once it holds bytes
    if (err == EINVAL && !atEnd_) {  // a sequence that goes on in the next read
      if (inEnd_ - inPos_ < 8) continue;
    }
    // FF occurs nowhere in valid UTF-8, so it marks the malformed place for whoever decodes the
    // output.
    if (err == EILSEQ || err == EINVAL) {
      *to++ = '\xFF';
      --outLeft;
      // Skipping a whole unit keeps two- and four-byte text aligned; the min stops at the end when
      // less than a unit is left.
      inPos_ = std::min(inEnd_, inPos_ + unit_);
      ::iconv(static_cast<iconv_t>(cd_), nullptr, nullptr, nullptr, nullptr);
    } else {
      break;
    }
  }
  outEnd_ = static_cast<std::size_t>(to - out_.data());
}

}  // namespace orbdex::formats::detail
