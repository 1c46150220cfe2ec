#pragma once
// The lock that keeps a file to one writing program, which nobody who may
// only read the file can take or hold.
//
// Any lock on an object that a reader can open, the reader can hold: flock
// takes a descriptor open for reading, and a read lock of fcntl stops a
// writer's lock. So the lock is a flock on a file of its own, the lock
// file, which only those who may write the file can open:
// - it lies in the folder where the file's saves go (a symlink's target's
//   folder), which every writer may write;
// - it is named by the file's device and inode, so that every name, case
//   and hard link in that folder that reaches the file finds the same one;
// - its mode holds only the write bits of the file's mode, its group and
//   (where the maker may set it) its owner are the file's: a user who may
//   only read the file cannot open it at all;
// - the holder removes it when it lets go (while it still holds it), so
//   none is left but by a program that was killed; the next writer takes
//   such a one over.
// A lock file that a writer could not have made (a symlink, another hard
// link, read bits, an owner who may not write the file) is not trusted: it
// is removed where the folder allows, and otherwise the file is refused.

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <string_view>

#include "platform/fd.h"

namespace orbdex {

// What every lock file's name begins with: hidden, and the programs' own.
inline constexpr std::string_view kLockFilePrefix = ".orbdex.lock.";

// The lock file's name for the file `file` is.
std::string LockFileName(const struct stat& file);
// Whether `name` is a lock file's name.
bool IsLockFileName(std::string_view name);
// Whether a lock file of `lock`'s owner, mode and group could have been
// made by a program that may write `file`.
bool TrustedLockFile(const struct stat& lock, const struct stat& file);

class WritersLock {
 public:
  WritersLock() = default;
  ~WritersLock() { Release(); }
  WritersLock(WritersLock&& other) noexcept { *this = std::move(other); }
  WritersLock& operator=(WritersLock&& other) noexcept;
  WritersLock(const WritersLock&) = delete;
  WritersLock& operator=(const WritersLock&) = delete;

  enum class Outcome {
    Taken,          // held here now
    HeldElsewhere,  // another program holds it (or a lock file stands that may not be removed)
    NoLock,         // no lock file can be made there (a read-only file system, a folder
                    // that takes no file): nobody can write the file there either
  };
  // Takes the lock of `file`, in `folder`, in place of the one held.
  // `afterOpen` runs between the lock file's open and its flock: for the
  // tests of what another program may do in that moment.
  Outcome Take(const std::string& folder, const struct stat& file,
               const std::function<void()>& afterOpen = nullptr);

  enum class Answer { Free, Held, Unknown };
  // Whether another program holds the lock of `file` in `folder`, asked
  // with a shared lock, so that two askers never stop each other. Unknown
  // when a lock file stands that this user may not open.
  static Answer Ask(const std::string& folder, const struct stat& file);

  // The lock file given the mode, group and owner that follow from
  // `file`'s, which a save may have changed.
  void Follow(const struct stat& file) noexcept;
  // Whether it is held and still stands under its name.
  bool InPlace() const;
  // Removes the lock file, still held, then lets go of it. In a forked
  // child the parent's lock is only closed, never removed.
  void Release() noexcept;

  bool held() const { return fd_.valid(); }
  // Whether this process took it (not a forked child that inherited it).
  bool heldHere() const { return held() && holder_ == ::getpid(); }
  const std::string& path() const { return path_; }

 private:
  UniqueFd fd_;
  std::string path_;
  pid_t holder_ = 0;  // the process that took it
};

// The folder of the file open at `fd`, as the system names it (symlinks
// resolved); empty when that cannot be known (no /proc, a file removed).
std::string FolderOfOpenFile(int fd);

// A lock taken for a file this process has just made (a save's new file,
// a new DataFile), while that file's descriptor passes from the file layer
// to the DataFile that will hold it: kept here from the file's creation
// until the DataFile takes it up, so that no other program finds the file
// unlocked in between. A kept lock is let go once its file is removed, or
// once the descriptor it was kept for is closed.
void KeepLockFor(int fd, WritersLock lock);
// The kept lock of `file` (empty when none), handed over.
WritersLock TakeUpLockFor(const struct stat& file);
// Whether a lock of `file` is kept.
bool KeepsLockFor(const struct stat& file);
// Lets go of the kept locks that nobody will take up any more: looked at
// by each of the three above, and by a DataFile's lock as it lets go.
void LetGoOfUnusedKeptLocks() noexcept;

}  // namespace orbdex
