#pragma once
// The lock that keeps a DataFile to one program.

#include <string>
#include <string_view>

#include "platform/dos_names.h"

namespace orbdex {

// Marks a DataFile as open in one program, so that a second program cannot
// open it and two saves never overwrite each other. The lock is on a file
// of its own, named after the DataFile's real path, in a private folder:
// every save replaces the DataFile itself, so a lock on it would not last.
// It dies with the process.
class DataFileLock {
 public:
  explicit DataFileLock(FileSystem& fs) : fs_(fs) {}
  ~DataFileLock() { Release(); }
  DataFileLock(const DataFileLock&) = delete;
  DataFileLock& operator=(const DataFileLock&) = delete;

  // Whether another program has the file that `name` names open.
  bool HeldElsewhere(std::string_view name) const;
  // Takes the lock for `name` in place of the one held; false when another
  // program holds it.
  bool Take(std::string_view name);
  void Release() noexcept;

 private:
  std::string KeyFor(std::string_view name) const;
  FileSystem& fs_;
  int fd_ = -1;
  std::string key_;
};

}  // namespace orbdex
