#include "platform/file_attrs.h"

#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace orbdex {
namespace {

// The names of the extended attributes of the file at `path`, each ended by
// a NUL; empty where there are none or the file system has none.
std::string AttributeNames(const std::string& path) {
  std::string names;
  for (int attempt = 0; attempt < 8; ++attempt) {
    ssize_t n = ::listxattr(path.c_str(), nullptr, 0);
    if (n <= 0) return {};
    names.resize(static_cast<std::size_t>(n));
    n = ::listxattr(path.c_str(), names.data(), names.size());
    if (n >= 0) {
      names.resize(static_cast<std::size_t>(n));
      return names;
    }
    if (errno != ERANGE) return {};  // ERANGE: one was added meanwhile
  }
  return {};
}

bool AttributeValue(const std::string& path, const char* name, std::string* value) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    ssize_t n = ::getxattr(path.c_str(), name, nullptr, 0);
    if (n < 0) return false;
    value->resize(static_cast<std::size_t>(n));
    if (n == 0) return true;
    n = ::getxattr(path.c_str(), name, value->data(), value->size());
    if (n >= 0) {
      value->resize(static_cast<std::size_t>(n));
      return true;
    }
    if (errno != ERANGE) return false;
  }
  return false;
}

}  // namespace

int CopyFileAttributes(const std::string& fromPath, const struct stat& from, int toFd, KeptAttributes* kept) {
  KeptAttributes k;
  const std::string names = AttributeNames(fromPath);
  std::string value;
  for (std::size_t at = 0; at < names.size();) {
    const char* name = names.c_str() + at;
    at += std::strlen(name) + 1;
    if (!*name) continue;
    // One that cannot be read or set (security.* and trusted.* without
    // the privilege, a file system that takes none) is left out: the save
    // goes on without it.
    if (AttributeValue(fromPath, name, &value) && ::fsetxattr(toFd, name, value.data(), value.size(), 0) == 0)
      ++k.xattrs;
    else
      ++k.xattrsMissed;
  }
  struct stat now {};
  if (::fstat(toFd, &now) != 0) return errno;
  // The group: refused (EPERM) to one who is not a member of it; the new
  // file then keeps the saver's group, as any new file of theirs would.
  k.group = now.st_gid == from.st_gid || ::fchown(toFd, static_cast<uid_t>(-1), from.st_gid) == 0;
  // The owner: refused to all but a privileged process; the file is then
  // the saver's.
  k.owner = now.st_uid == from.st_uid || ::fchown(toFd, from.st_uid, static_cast<gid_t>(-1)) == 0;
  mode_t mode = from.st_mode & 07777;
  // A set-ID bit never passes to another owner or group than its own.
  if (!k.owner) mode &= ~static_cast<mode_t>(S_ISUID);
  if (!k.group) mode &= ~static_cast<mode_t>(S_ISGID);
  int err = ::fchmod(toFd, mode) == 0 ? 0 : errno;
  if (kept) *kept = k;
  return err;
}

}  // namespace orbdex
