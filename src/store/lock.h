#pragma once
// The lock that keeps a DataFile to one program.
//
// It is the writers' lock of platform/writers_lock.h: a flock on a lock
// file in the folder where the DataFile's saves go, named by the file's
// device and inode, that only those who may write the DataFile can open.
// So every program that may write the file finds it, by whatever name,
// case, symlink or hard link in that folder, whatever its environment or
// user, and nobody who may only read the file can take or hold it (a
// reader's flock on the DataFile itself changes nothing for its writers).
// A save replaces the DataFile by a new file: the new file's lock is taken
// when it is made and held from then on, and the old one's is let go once
// the new file is in place, so the lock passes without a gap. The holder
// removes its lock file when it lets go; one that a killed program left
// behind, the next writer takes over.
//
// The holder also keeps a flock on the DataFile itself: a user who cannot
// open the lock file (one who may only read) learns from it that the file
// is open in another program.

#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/dos_names.h"
#include "platform/fd.h"
#include "platform/writers_lock.h"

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
  // open on it, and its lock was taken when it was made (LockExclusive).
  // The old one is let go.
  void Adopt(int fd) noexcept;
  void Adopt(UniqueFd fd) noexcept { Adopt(fd.Release()); }
  void Release() noexcept;
  // Whether a lock is held, and whether it is the lock of the file that
  // `name` names now (its lock file still in its place).
  bool held() const { return fd_.valid() && (writers_.held() || noLockFile_); }
  bool Holds(std::string_view name) const;

 private:
  // Whether the lock held is that of `st`.
  bool Ours(const struct stat& st) const;
  // Holds the lock of the file open at `fd` (`st`), its lock file `writers`.
  void Hold(UniqueFd fd, const struct stat& st, WritersLock writers, bool noLockFile) noexcept;

  FileSystem& fs_;
  UniqueFd fd_;  // the DataFile, open: the inode locked stays its own
  WritersLock writers_;
  // No lock file could be made where the file lies (a read-only file
  // system, a folder that takes no file): nobody can save it there either.
  bool noLockFile_ = false;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
};

}  // namespace orbdex
