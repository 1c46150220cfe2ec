#pragma once
// A file mapped for reading, for random access to a large file without
// holding it in memory.

#include <string>
#include <string_view>
#include <utility>

#include "platform/dos_names.h"

namespace orbdex {

class MappedFile {
 public:
  MappedFile() = default;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  MappedFile(MappedFile&& other) noexcept { *this = std::move(other); }
  MappedFile& operator=(MappedFile&& other) noexcept;
  ~MappedFile() { Close(); }
  std::string_view bytes() const { return {data_, size_}; }
  void Close() noexcept;

 private:
  friend MappedFile MapFileOrFail(FileSystem& fs, const std::string& hostPath);
  const char* data_ = nullptr;
  std::size_t size_ = 0;
};

// Maps the file at a host path; a failure ends the program.
MappedFile MapFileOrFail(FileSystem& fs, const std::string& hostPath);

}  // namespace orbdex
