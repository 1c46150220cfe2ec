#include "store/lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "platform/io.h"
#include "platform/paths.h"

namespace orbdex {
namespace {

// The folder where the saves of the file at `path` go: its own, or a
// symlink's target's. Every name of the file finds its lock file there.
std::string SaveFolderOf(const std::string& path) {
  std::string real = path;
  if (char* r = ::realpath(path.c_str(), nullptr)) {
    real = r;
    std::free(r);
  }
  return FolderOf(real);
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

bool DataFileLock::Ours(const struct stat& st) const {
  return fd_ && st.st_dev == dev_ && st.st_ino == ino_;
}

bool DataFileLock::HeldElsewhere(std::string_view name) const {
  std::string path;
  if (fs_.Resolve(name, &path) != 0) return false;
  int err = 0;
  UniqueFd fd = OpenRegular(path, O_RDONLY, 0, &err);
  if (!fd) return false;  // nothing to lock: nothing to stop either
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return false;
  if (Ours(st) || KeepsLockFor(st)) return false;
  switch (WritersLock::Ask(SaveFolderOf(path), st)) {
    case WritersLock::Answer::Free: return false;
    case WritersLock::Answer::Held: return true;
    case WritersLock::Answer::Unknown: break;
  }
  // A lock file that this user may not open (one who may only read the
  // file): the holder's flock on the DataFile itself tells. Asked with a
  // shared lock, so that two askers never stop each other; it goes with
  // the descriptor.
  for (;;) {
    if (::flock(fd.get(), LOCK_SH | LOCK_NB) == 0) return false;
    if (errno != EINTR) return errno == EWOULDBLOCK;
  }
}

bool DataFileLock::Holds(std::string_view name) const {
  std::string path;
  struct stat st {};
  return held() && fs_.Resolve(name, &path) == 0 && ::stat(path.c_str(), &st) == 0 && Ours(st) &&
         (noLockFile_ || writers_.InPlace());
}

bool DataFileLock::Take(std::string_view name) {
  std::string path;
  if (fs_.Resolve(name, &path) != 0) return true;
  for (int attempt = 0; attempt < 10; ++attempt) {
    int err = 0;
    UniqueFd fd = OpenRegular(path, O_RDONLY, 0, &err);
    if (!fd) return true;  // the open that follows reports why
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return true;  // the same: the read that follows fails
    if (Ours(st) && (noLockFile_ || writers_.InPlace())) return true;  // ours already
    // This program's own new file, whose lock was kept since it was made;
    // else the lock file's.
    WritersLock next = TakeUpLockFor(st);
    bool noLockFile = false;
    if (!next.held()) {
      switch (next.Take(SaveFolderOf(path), st)) {
        case WritersLock::Outcome::HeldElsewhere: return false;
        case WritersLock::Outcome::NoLock: noLockFile = true; break;
        case WritersLock::Outcome::Taken: break;
      }
    }
    // The file may have been replaced between the open and the lock (the
    // holder's save renames a new one into place): then lock that one.
    struct stat now {};
    if (::stat(path.c_str(), &now) == 0 && !SameFile(now, st)) continue;
    Hold(std::move(fd), st, std::move(next), noLockFile);
    return true;
  }
  return false;
}

void DataFileLock::Hold(UniqueFd fd, const struct stat& st, WritersLock writers, bool noLockFile) noexcept {
  if (!Ours(st)) {
    // The flock on the DataFile itself, for those who may not open the
    // lock file. A reader's own flock on the file may stop it: that
    // changes nothing for the writers, who go by the lock file.
    for (;;) {
      if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0 || errno != EINTR) break;
    }
    fd_ = std::move(fd);
    dev_ = st.st_dev;
    ino_ = st.st_ino;
  }
  // The new one is held before the old one goes.
  writers_ = std::move(writers);
  noLockFile_ = noLockFile;
}

void DataFileLock::Adopt(int fd) noexcept {
  UniqueFd file(fd);
  struct stat st {};
  // A descriptor that cannot be looked at holds nothing one can know again.
  if (!file || ::fstat(file.get(), &st) != 0) return;
  try {
    WritersLock next = TakeUpLockFor(st);
    bool noLockFile = false;
    if (!next.held()) {
      // A file whose lock was not kept from its making: taken now, in the
      // folder where it lies.
      std::string folder = FolderOfOpenFile(file.get());
      if (folder.empty() && writers_.held()) folder = FolderOf(writers_.path());
      const auto outcome = folder.empty() ? WritersLock::Outcome::NoLock : next.Take(folder, st);
      if (outcome == WritersLock::Outcome::HeldElsewhere) {
        // Another program took it first: this one holds nothing now, and
        // its next write asks for the lock again (and is refused).
        Release();
        return;
      }
      noLockFile = outcome == WritersLock::Outcome::NoLock;
    }
    // A save gives the new file the old one's mode, group and owner; its
    // lock file follows them.
    next.Follow(st);
    Hold(std::move(file), st, std::move(next), noLockFile);
  } catch (...) {
    // Out of memory on the way: the lock held stays held, and the next
    // write, finding it is not the file's, takes the file's anew.
  }
}

void DataFileLock::Release() noexcept {
  writers_.Release();
  // A lock kept for a file nobody took it up for (a save abandoned, a file
  // whose descriptor was closed) goes with it.
  LetGoOfUnusedKeptLocks();
  fd_.Reset();
  noLockFile_ = false;
  dev_ = 0;
  ino_ = 0;
}

}  // namespace orbdex
