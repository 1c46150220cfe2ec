#pragma once
// Where the importers read their bytes from. The library opens no file of
// its own: the caller hands it a stream, standard input or anything else
// that can fill a buffer.

#include <cstddef>
#include <istream>

namespace orbdex::formats {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Fills up to `size` bytes; returns how many, 0 only at the end.
  virtual std::size_t Read(char* buffer, std::size_t size) = 0;
};

// A std::istream (a file opened in binary mode, std::cin, a string stream).
class StreamSource : public ByteSource {
 public:
  explicit StreamSource(std::istream& in) : in_(in) {}
  std::size_t Read(char* buffer, std::size_t size) override {
    in_.read(buffer, static_cast<std::streamsize>(size));
    return static_cast<std::size_t>(in_.gcount());
  }

 private:
  std::istream& in_;
};

}  // namespace orbdex::formats
