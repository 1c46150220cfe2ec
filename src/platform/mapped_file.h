#pragma once
// A file mapped for reading, for random access to a large file without
// holding it in memory.
//
// A file that another program cuts short while it is mapped would make the
// next read of a page past its new end a SIGBUS, which ends a process. Such
// a page reads as zeros instead, and the mapping says it was damaged: its
// user then knows that what it read is not the file.

#include <atomic>
#include <memory>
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
  // Whether a page of it was found missing (the file was cut short).
  bool damaged() const { return damaged_ && damaged_->load(); }
  void Close() noexcept;

 private:
  friend MappedFile MapFileOrFail(FileSystem& fs, const std::string& hostPath);
  const char* data_ = nullptr;
  std::size_t size_ = 0;
  int slot_ = -1;  // its place among the guarded mappings
  std::unique_ptr<std::atomic<bool>> damaged_;
};

// Maps the file at a host path; a failure ends the program.
MappedFile MapFileOrFail(FileSystem& fs, const std::string& hostPath);

}  // namespace orbdex
