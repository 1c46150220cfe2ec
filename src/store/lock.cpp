#include "store/lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/io.h"

namespace orbdex {

bool DataFileLock::HeldElsewhere(std::string_view name) const {
  std::string path;
  if (fs_.Resolve(name, &path) != 0) return false;
  int err = 0;
  UniqueFd fd = OpenRegular(path, O_RDONLY, 0, &err);
  if (!fd) return false;  // nothing to lock: nothing to stop either
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return false;
  if (fd_ && st.st_dev == dev_ && st.st_ino == ino_) return false;  // ours
  // A shared lock is enough to ask: two programs asking at once do not
  // stop each other, and only a holder's exclusive lock refuses it. It goes
  // with the descriptor.
  for (;;) {
    if (::flock(fd.get(), LOCK_SH | LOCK_NB) == 0) return false;
    if (errno != EINTR) return errno == EWOULDBLOCK;
  }
}

bool DataFileLock::Holds(std::string_view name) const {
  std::string path;
  struct stat st {};
  return fd_ && fs_.Resolve(name, &path) == 0 && ::stat(path.c_str(), &st) == 0 && st.st_dev == dev_ &&
         st.st_ino == ino_;
}

bool DataFileLock::Take(std::string_view name) {
  std::string path;
  if (fs_.Resolve(name, &path) != 0) return true;
  for (int attempt = 0; attempt < 10; ++attempt) {
    int err = 0;
    UniqueFd fd = OpenRegular(path, O_RDONLY, 0, &err);
    if (!fd) return true;  // the open that follows reports why
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return true;                    // the same: the read that follows fails
    if (fd_ && st.st_dev == dev_ && st.st_ino == ino_) return true;  // ours already
    if (!LockExclusive(fd.get())) return false;
    // The file may have been replaced between the open and the lock (the
    // holder's save renames a new one into place): then lock that one.
    struct stat now {};
    if (::stat(path.c_str(), &now) == 0 && (now.st_dev != st.st_dev || now.st_ino != st.st_ino)) continue;
    Adopt(std::move(fd));
    return true;
  }
  return false;
}

void DataFileLock::Adopt(int fd) noexcept {
  UniqueFd held(fd);
  struct stat st {};
  // A descriptor that cannot be looked at holds nothing one can know again.
  if (!held || ::fstat(held.get(), &st) != 0) return;
  // The new one is held before the old one goes.
  fd_ = std::move(held);
  dev_ = st.st_dev;
  ino_ = st.st_ino;
}

void DataFileLock::Release() noexcept {
  fd_.Reset();
  dev_ = 0;
  ino_ = 0;
}

}  // namespace orbdex
