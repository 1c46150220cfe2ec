#pragma once
// The lock that keeps a DataFile to one program.
//
// It is a flock on the DataFile itself, so every program that reaches the
// file finds it, by whatever name, case, symlink or hard link, whatever its
// environment or user. A save replaces the DataFile by a new file: the new
// file is locked while it is written and keeps that lock once renamed into
// place, so the lock passes from the old file to the new one without a gap.
// It dies with the process and leaves no file behind.

#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/dos_names.h"
#include "platform/fd.h"

namespace orbdex {

class DataFileLock {
 public:
  explicit DataFileLock(FileSystem& fs) : fs_(fs) {}
  ~DataFileLock() { Release(); }
  DataFileLock(const DataFileLock&) = delete;
  DataFileLock& operator=(const DataFileLock&) = delete;

  // Whether another program has the file that `name` names open.
  bool HeldElsewhere(std::string_view name) const;
  // Takes the lock of the file `name` names in place of the one held; false
  // when another program holds it, and then the one held stays held.
  bool Take(std::string_view name);
  // The lock of the file that a save put in the DataFile's place: `fd` is
  // open on it and already locked. The old one is let go.
  void Adopt(int fd) noexcept;
  void Adopt(UniqueFd fd) noexcept { Adopt(fd.Release()); }
  void Release() noexcept;
  // Whether a lock is held, and whether it is the lock of the file that
  // `name` names now.
  bool held() const { return fd_.valid(); }
  bool Holds(std::string_view name) const;

 private:
  FileSystem& fs_;
  UniqueFd fd_;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
};

}  // namespace orbdex
