#include "platform/io.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>

#include "platform/writers_lock.h"

namespace orbdex {

bool WriteAll(int fd, std::string_view data, off_t at) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::pwrite(fd, data.data() + done, data.size() - done, at + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool WriteAll(int fd, std::string_view data) {
  std::size_t done = 0;
  return WriteAll(fd, data, &done);
}

bool WriteAll(int fd, std::string_view data, std::size_t* written) {
  std::size_t& done = *written;
  done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = EIO;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

int OpenRegularFile(const std::string& path, int flags, mode_t mode, int* err) {
  return OpenRegular(path, flags, mode, err).Release();
}

UniqueFd OpenRegular(const std::string& path, int flags, mode_t mode, int* err) {
  if (flags & O_TRUNC) {
    *err = EINVAL;
    return UniqueFd();
  }
  UniqueFd fd(::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, mode));
  struct stat st {};
  if (!fd) {
    // A socket, and a FIFO opened for writing while nobody reads it, fail
    // to open at all (ENXIO): they are no regular files either.
    *err = errno;
    if (*err == ENXIO && ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) *err = EISDIR;
    return fd;
  }
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    *err = S_ISREG(st.st_mode) ? errno : EISDIR;
    return UniqueFd();
  }
  // Reads of a regular file never wait anyway; the flag goes so that
  // nothing else it changes can surprise a reader. Should it stay, nothing
  // changes for a regular file: the result needs no check.
  const int fl = ::fcntl(fd.get(), F_GETFL);
  if (fl >= 0) (void)::fcntl(fd.get(), F_SETFL, fl & ~O_NONBLOCK);
  return fd;
}

int PlaceWithoutReplacing(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // EINVAL and ENOSYS: a file system (or kernel) without such a rename.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (::link(from.c_str(), to.c_str()) == 0) {
    // Both names reach the new file now; ours goes. Should that fail, the
    // file is in place all the same and only our temporary name stays
    // beside it (a cleaner knows it).
    (void)::unlink(from.c_str());
    return 0;
  }
  if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) return errno;
  // No hard links either: an empty file of ours holds the name, and the
  // rename replaces only that.
  UniqueFd held(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!held) return errno;
  struct stat ours {};
  // Should fstat fail, ours matches nothing below, and a failed rename
  // leaves our empty file rather than remove what might be another's.
  (void)::fstat(held.get(), &ours);
  if (::rename(from.c_str(), to.c_str()) == 0) return 0;
  const int err = errno;
  // Our empty file goes again, only while the name still reaches it.
  struct stat now {};
  if (::lstat(to.c_str(), &now) == 0 && now.st_dev == ours.st_dev && now.st_ino == ours.st_ino)
    (void)::unlink(to.c_str());
  return err;
}

bool LockExclusive(int fd) {
  bool flocked = false;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      flocked = true;
      break;
    }
    if (errno == EINTR) continue;
    // A file system without locks cannot keep two programs apart: every
    // program may then have the file.
    flocked = errno != EWOULDBLOCK;
    break;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) return flocked;
  if (KeepsLockFor(st)) return true;  // this program's already
  const std::string folder = FolderOfOpenFile(fd);
  // Where the system cannot name the file's folder, the flock alone keeps it.
  if (folder.empty()) return flocked;
  WritersLock lock;
  switch (lock.Take(folder, st)) {
    case WritersLock::Outcome::HeldElsewhere: return false;
    case WritersLock::Outcome::NoLock: return true;
    case WritersLock::Outcome::Taken: break;
  }
  KeepLockFor(fd, std::move(lock));
  return true;
}

}  // namespace orbdex
