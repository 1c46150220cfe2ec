#include "platform/writers_lock.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/paths.h"

namespace orbdex {
namespace {

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A flock without waiting, through EINTR: 0 or the errno.
int Flock(int fd, int how) {
  for (;;) {
    if (::flock(fd, how | LOCK_NB) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

enum class Member { Yes, No, Unknown };

// Whether the user `uid` belongs to the group `gid`: this process's own
// groups for itself, the user database's for another user (Unknown for a
// user it does not know).
Member InGroup(uid_t uid, gid_t gid) {
  if (uid == ::geteuid()) {
    if (::getegid() == gid) return Member::Yes;
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
    const int n = ::getgroups(static_cast<int>(groups.size()), groups.data());
    for (int i = 0; i < n; ++i)
      if (groups[static_cast<std::size_t>(i)] == gid) return Member::Yes;
    return Member::No;
  }
  passwd pw{};
  passwd* found = nullptr;
  std::vector<char> buf(16384);
  if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) != 0 || !found) return Member::Unknown;
  if (pw.pw_gid == gid) return Member::Yes;
  int n = 64;
  std::vector<gid_t> groups(static_cast<std::size_t>(n));
  if (::getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &n) < 0) {
    groups.resize(static_cast<std::size_t>(n));
    if (::getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &n) < 0) return Member::Unknown;
  }
  for (int i = 0; i < n; ++i)
    if (groups[static_cast<std::size_t>(i)] == gid) return Member::Yes;
  return Member::No;
}

// Whether the user `uid` may write `file`, by its mode as the system
// decides it (the owner by the owner's bits alone, and so on). A user the
// system does not know may be one of the file's group: so taken, as a lock
// file of a writer is better kept than removed under its holder.
bool MayWriteAs(uid_t uid, const struct stat& file) {
  if (uid == 0) return true;
  if (uid == file.st_uid) return file.st_mode & S_IWUSR;
  switch (InGroup(uid, file.st_gid)) {
    case Member::Yes: return file.st_mode & S_IWGRP;
    case Member::Unknown:
      if (file.st_mode & S_IWGRP) return true;
      break;
    case Member::No: break;
  }
  return file.st_mode & S_IWOTH;
}

// Removes the untrusted lock file `seen` at `path`, and only that one:
// true when the name is free now, or reaches another file, to be looked at
// again; false when the folder does not let it go (a sticky folder, one
// this user may not write).
bool RemoveUntrusted(const std::string& path, const struct stat& seen) {
  struct stat now {};
  if (::lstat(path.c_str(), &now) != 0) return errno == ENOENT;
  if (!SameFile(now, seen)) return true;
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

constexpr int kOpenFlags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

}  // namespace

std::string LockFileName(const struct stat& file) {
  char ids[64];
  std::snprintf(ids, sizeof ids, "%llx.%llx", static_cast<unsigned long long>(file.st_dev),
                static_cast<unsigned long long>(file.st_ino));
  return std::string(kLockFilePrefix) + ids;
}

bool IsLockFileName(std::string_view name) {
  if (name.substr(0, kLockFilePrefix.size()) != kLockFilePrefix) return false;
  const std::string_view ids = name.substr(kLockFilePrefix.size());
  const std::size_t dot = ids.find('.');
  if (dot == 0 || dot == std::string_view::npos || dot + 1 == ids.size()) return false;
  for (std::size_t i = 0; i < ids.size(); ++i)
    if (i != dot && !IsHex(ids[i])) return false;
  return true;
}

bool TrustedLockFile(const struct stat& lock, const struct stat& file) {
  if (!S_ISREG(lock.st_mode) || lock.st_nlink != 1) return false;
  // A file system that keeps no owners and modes of its own (FAT, on a
  // stick) shows every file with the same ones: the DataFile's. Nothing
  // tells a writer from a reader there, and a lock file is no squatter's.
  // Elsewhere only the DataFile's owner could make a file so.
  if (lock.st_uid == file.st_uid && lock.st_gid == file.st_gid &&
      (lock.st_mode & 07777) == (file.st_mode & 07777))
    return true;
  // Write bits only: a user who may only read opens no such file.
  if (lock.st_mode & 07777 & ~mode_t{0222}) return false;
  // Its group and the others may open it only where they may write the
  // file (everybody, where the others may).
  const bool everybody = file.st_mode & S_IWOTH;
  if ((lock.st_mode & S_IWOTH) && !everybody) return false;
  if ((lock.st_mode & S_IWGRP) && !everybody && (lock.st_gid != file.st_gid || !(file.st_mode & S_IWGRP)))
    return false;
  return MayWriteAs(lock.st_uid, file);
}

WritersLock& WritersLock::operator=(WritersLock&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = std::move(other.fd_);
    path_ = std::move(other.path_);
    holder_ = std::exchange(other.holder_, 0);
    other.path_.clear();
  }
  return *this;
}

WritersLock::Outcome WritersLock::Take(const std::string& folder, const struct stat& file,
                                       const std::function<void()>& afterOpen) {
  const std::string path = JoinPath(folder, LockFileName(file));
  for (int attempt = 0; attempt < 64; ++attempt) {
    bool made = false;
    UniqueFd fd(::open(path.c_str(), kOpenFlags));
    if (!fd && errno == ENOENT) {
      // Write bits for its maker only, until Follow gives it the file's:
      // a lock file is never, not for a moment, one a reader could open.
      fd.Reset(::open(path.c_str(), kOpenFlags | O_CREAT | O_EXCL, 0200));
      if (!fd && errno == EEXIST) continue;
      // A folder that takes no file (a read-only file system, no right to
      // write it, no room) takes no save of the file either.
      if (!fd) return Outcome::NoLock;
      made = true;
    }
    struct stat st {};
    if (!fd) {
      const int err = errno;
      if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) continue;  // its holder let go meanwhile
        return Outcome::HeldElsewhere;
      }
      if (!TrustedLockFile(st, file)) {
        if (RemoveUntrusted(path, st)) continue;
        return Outcome::HeldElsewhere;
      }
      if (err == EROFS) return Outcome::NoLock;
      // Another writer's lock file that this user may not open: whether
      // it is held cannot be known, so it counts as held.
      return Outcome::HeldElsewhere;
    }
    if (::fstat(fd.get(), &st) != 0) return Outcome::HeldElsewhere;
    if (!made && !TrustedLockFile(st, file)) {
      fd.Reset();
      if (RemoveUntrusted(path, st)) continue;
      return Outcome::HeldElsewhere;
    }
    if (afterOpen) afterOpen();
    // A file system without locks cannot keep two programs apart: every
    // program may have the file there, as every program could before.
    if (Flock(fd.get(), LOCK_EX) == EWOULDBLOCK) return Outcome::HeldElsewhere;
    // Its holder may have let go, and removed it, between the open and the
    // flock: only the lock file that still stands under its name counts.
    struct stat named {};
    if (::lstat(path.c_str(), &named) != 0 || !SameFile(named, st)) continue;
    Release();
    fd_ = std::move(fd);
    path_ = path;
    holder_ = ::getpid();
    Follow(file);
    return Outcome::Taken;
  }
  return Outcome::HeldElsewhere;
}

WritersLock::Answer WritersLock::Ask(const std::string& folder, const struct stat& file) {
  const std::string path = JoinPath(folder, LockFileName(file));
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? Answer::Free : Answer::Unknown;
  // What no writer could have made, no writer holds.
  if (!TrustedLockFile(st, file)) return Answer::Free;
  UniqueFd fd(::open(path.c_str(), kOpenFlags));
  if (!fd) return errno == ENOENT ? Answer::Free : Answer::Unknown;
  if (::fstat(fd.get(), &st) != 0 || !TrustedLockFile(st, file)) return Answer::Free;
  return Flock(fd.get(), LOCK_SH) == EWOULDBLOCK ? Answer::Held : Answer::Free;
}

void WritersLock::Follow(const struct stat& file) noexcept {
  if (!fd_) return;
  // The group first, then the bits that open it to that group: at no
  // moment may anyone but a writer open it. Root gives it the file's
  // owner too, where that owner may write the file. Neither is an error
  // where the system refuses it: the lock file then stays its maker's.
  const uid_t owner = ::geteuid() == 0 && (file.st_mode & S_IWUSR) ? file.st_uid : static_cast<uid_t>(-1);
  // How it went is looked at below, in what the lock file is now.
  if (::fchown(fd_.get(), owner, file.st_gid) != 0) {
  }
  struct stat st {};
  if (::fstat(fd_.get(), &st) != 0) return;
  mode_t mode = (file.st_mode & 0222) | S_IWUSR;
  if (st.st_gid != file.st_gid) mode &= ~mode_t{S_IWGRP};
  // Should it fail, the lock file keeps the bits it had, which let no
  // reader in either: nothing to report.
  if ((st.st_mode & 07777) != mode) (void)::fchmod(fd_.get(), mode);
}

bool WritersLock::InPlace() const {
  struct stat open {
  }, named{};
  return fd_ && ::fstat(fd_.get(), &open) == 0 && ::lstat(path_.c_str(), &named) == 0 &&
         SameFile(open, named);
}

void WritersLock::Release() noexcept {
  if (!fd_) return;
  // Removed while still held, and only while its name reaches it: no
  // program can take up a lock file on its way out, nor lose one it just
  // made in its place.
  if (holder_ == ::getpid() && InPlace()) (void)::unlink(path_.c_str());  // gone already is as good
  fd_.Reset();
  path_.clear();
  holder_ = 0;
}

std::string FolderOfOpenFile(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  std::string path(4096, '\0');
  const ssize_t n = ::readlink(link, path.data(), path.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= path.size() || path[0] != '/') return {};
  path.resize(static_cast<std::size_t>(n));
  struct stat named {
  }, open{};
  // A file removed meanwhile ("... (deleted)") has no folder of its own.
  if (::lstat(path.c_str(), &named) != 0 || ::fstat(fd, &open) != 0 || !SameFile(named, open)) return {};
  return FolderOf(path);
}

namespace {

// The locks kept between a file's creation and the DataFile that takes it
// up (KeepLockFor). One table for the process, as the descriptors it
// follows are the process's; no program state lives in it.
struct Kept {
  int fd;        // the descriptor it was kept for
  UniqueFd pin;  // a copy: the file's inode stays its own while kept
  dev_t dev;
  ino_t ino;
  WritersLock lock;
};

class KeptLocks {
 public:
  std::mutex mutex;
  std::vector<Kept> kept;

  // Lets go of the locks whose file was removed (an abandoned save) or
  // whose descriptor was closed (a file nobody took the lock of), and, in
  // a forked child, of the parent's (only closed: they stay the parent's).
  void Sweep() {
    for (auto it = kept.begin(); it != kept.end();) {
      struct stat pinned {
      }, open{};
      const bool gone = ::fstat(it->pin.get(), &pinned) != 0 || pinned.st_nlink == 0;
      const bool closed = ::fstat(it->fd, &open) != 0 || open.st_dev != it->dev || open.st_ino != it->ino;
      it = gone || closed || !it->lock.heldHere() ? kept.erase(it) : it + 1;
    }
  }
};

KeptLocks& Table() {
  static KeptLocks table;
  return table;
}

}  // namespace

void KeepLockFor(int fd, WritersLock lock) {
  struct stat st {};
  if (!lock.held() || ::fstat(fd, &st) != 0) return;
  UniqueFd pin(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (!pin) return;  // no descriptor to spare: the lock goes, as it would at the file's close
  KeptLocks& t = Table();
  std::lock_guard<std::mutex> hold(t.mutex);
  t.Sweep();
  t.kept.push_back(Kept{fd, std::move(pin), st.st_dev, st.st_ino, std::move(lock)});
}

WritersLock TakeUpLockFor(const struct stat& file) {
  KeptLocks& t = Table();
  std::lock_guard<std::mutex> hold(t.mutex);
  t.Sweep();
  for (auto it = t.kept.begin(); it != t.kept.end(); ++it) {
    if (it->dev == file.st_dev && it->ino == file.st_ino) {
      WritersLock lock = std::move(it->lock);
      t.kept.erase(it);
      return lock;
    }
  }
  return {};
}

bool KeepsLockFor(const struct stat& file) {
  KeptLocks& t = Table();
  std::lock_guard<std::mutex> hold(t.mutex);
  t.Sweep();
  for (const Kept& k : t.kept)
    if (k.dev == file.st_dev && k.ino == file.st_ino) return true;
  return false;
}

void LetGoOfUnusedKeptLocks() noexcept {
  try {
    KeptLocks& t = Table();
    std::lock_guard<std::mutex> hold(t.mutex);
    t.Sweep();
  } catch (...) {
    // A mutex the system cannot lock: the next look lets them go.
  }
}

}  // namespace orbdex
