#include "platform/io.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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
  const bool truncate = flags & O_TRUNC;
  UniqueFd fd(::open(path.c_str(), (flags & ~O_TRUNC) | O_NONBLOCK | O_CLOEXEC, mode));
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
  if (truncate && ::ftruncate(fd.get(), 0) != 0) {
    *err = errno;
    return UniqueFd();
  }
  return fd;
}

bool LockExclusive(int fd) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    // A file system without locks cannot keep two programs apart: every
    // program may then have the file.
    return errno != EWOULDBLOCK;
  }
}

}  // namespace orbdex
