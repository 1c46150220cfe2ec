#include "store/lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/paths.h"

namespace orbdex {

std::string DataFileLock::KeyFor(std::string_view name) const {
  std::string path;
  if (fs_.lockDir.empty() || fs_.Resolve(name, &path) != 0) return {};
  if (char* r = ::realpath(path.c_str(), nullptr)) {
    path = r;
    std::free(r);
  }
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a of the real path
  for (unsigned char c : path) h = (h ^ c) * 1099511628211ull;
  char hex[32];
  std::snprintf(hex, sizeof hex, "%016llx.lock", static_cast<unsigned long long>(h));
  return JoinPath(fs_.lockDir, hex);
}

// The lock folder is ours alone, or no locking is done: a folder that
// another user made (in /tmp, say) must not decide what we may open.
static bool LockDirIsOurs(const std::string& dir) {
  ::mkdir(dir.c_str(), 0700);
  struct stat st {};
  return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 0077) == 0;
}

bool DataFileLock::HeldElsewhere(std::string_view name) const {
  std::string key = KeyFor(name);
  if (key.empty() || key == key_ || !LockDirIsOurs(fs_.lockDir)) return false;
  int fd = ::open(key.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;  // no lock to be had: nothing to stop either
  bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

bool DataFileLock::Take(std::string_view name) {
  std::string key = KeyFor(name);
  if (key == key_ && fd_ >= 0) return true;
  if (HeldElsewhere(name)) return false;
  Release();
  if (key.empty() || !LockDirIsOurs(fs_.lockDir)) return true;
  fd_ = ::open(key.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  key_ = key;
  return true;
}

void DataFileLock::Release() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  key_.clear();
}

}  // namespace orbdex
