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
  int fd = OpenRegularFile(path, O_RDONLY, 0, &err);
  if (fd < 0) return false;  // nothing to lock: nothing to stop either
  struct stat st {};
  bool held = false;
  if (::fstat(fd, &st) == 0 && !(fd_ >= 0 && st.st_dev == dev_ && st.st_ino == ino_)) {
    // A shared lock is enough to ask: two programs asking at once do not
    // stop each other, and only a holder's exclusive lock refuses it.
    for (;;) {
      if (::flock(fd, LOCK_SH | LOCK_NB) == 0) break;
      if (errno == EINTR) continue;
      held = errno == EWOULDBLOCK;
      break;
    }
  }
  ::close(fd);
  return held;
}

bool DataFileLock::Take(std::string_view name) {
  std::string path;
  if (fs_.Resolve(name, &path) != 0) return true;
  for (int attempt = 0; attempt < 10; ++attempt) {
    int err = 0;
    int fd = OpenRegularFile(path, O_RDONLY, 0, &err);
    if (fd < 0) return true;  // the open that follows reports why
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      ::close(fd);
      return true;
    }
    if (fd_ >= 0 && st.st_dev == dev_ && st.st_ino == ino_) {
      ::close(fd);
      return true;  // ours already
    }
    if (!LockExclusive(fd)) {
      ::close(fd);
      return false;
    }
    // The file may have been replaced between the open and the lock (the
    // holder's save renames a new one into place): then lock that one.
    struct stat now {};
    if (::stat(path.c_str(), &now) == 0 && (now.st_dev != st.st_dev || now.st_ino != st.st_ino)) {
      ::close(fd);
      continue;
    }
    Adopt(fd);
    return true;
  }
  return false;
}

void DataFileLock::Adopt(int fd) noexcept {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    if (fd >= 0) ::close(fd);
    return;
  }
  // The new one is held before the old one goes.
  int old = fd_;
  fd_ = fd;
  dev_ = st.st_dev;
  ino_ = st.st_ino;
  if (old >= 0) ::close(old);
}

void DataFileLock::Release() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  dev_ = 0;
  ino_ = 0;
}

}  // namespace orbdex
