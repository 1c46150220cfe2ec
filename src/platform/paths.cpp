/*
 * Splits, joins and compares path strings, and records what a name in the file system stands for.
 * LookAtName fills a NameSeen first from the entry itself (lstat), then from what it leads to
 * (stat). StillAsSeen looks at the same path again and compares the two records, while
 * MayFollowLink decides from a record and the mode of the link's folder.
 */
#include "platform/paths.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace orbdex {
namespace {

char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// Empty when realpath fails.
std::string RealPathOf(const std::string& path) {
  std::string real;
  if (char* r = ::realpath(path.c_str(), nullptr)) {
    real = r;
    std::free(r);
  }
  return real;
}

}  // namespace

// "/a/b" gives "/a", "/a" gives "/" (the slash is kept), and "a" gives ".".
std::string FolderOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

std::string BaseNameOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// An empty base gives "/part", a path from the root.
std::string JoinPath(const std::string& base, std::string_view part) {
  std::string r = base;
  if (r.empty() || r.back() != '/') r.push_back('/');
  r.append(part);
  return r;
}

bool IsFolder(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// lstat does not follow links, so a dangling link exists here.
bool NameExists(const std::string& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

bool SameCaseBlind(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

NameSeen LookAtName(const std::string& path) {
  NameSeen seen;
  seen.path = path;
  struct stat entry {};
  if (::lstat(path.c_str(), &entry) != 0) return seen;
  seen.exists = true;
  seen.link = S_ISLNK(entry.st_mode);
  seen.dev = entry.st_dev;
  seen.ino = entry.st_ino;
  seen.owner = entry.st_uid;
  if (seen.link) {
    char text[PATH_MAX];
    // readlink writes no terminating NUL; its count gives the length.
    ssize_t n = ::readlink(path.c_str(), text, sizeof text);
    if (n > 0) seen.linkText.assign(text, static_cast<std::size_t>(n));
  }
  // A dangling link ends here: exists stays true, reaches stays false.
  if (::stat(path.c_str(), &seen.target) != 0) {
    seen.statErr = errno;
    return seen;
  }
  seen.reaches = true;
  seen.realPath = RealPathOf(path);
  return seen;
}

bool StillAsSeen(const NameSeen& seen) {
  const NameSeen now = LookAtName(seen.path);
  if (now.exists != seen.exists) return false;
  if (!now.exists) return true;
  const struct stat &a = now.target, &b = seen.target;
  // Size and modification time tell a file rewritten in place, whose device and inode stay the
  // same.
  return now.link == seen.link && now.dev == seen.dev && now.ino == seen.ino &&
         now.linkText == seen.linkText && now.reaches == seen.reaches && now.realPath == seen.realPath &&
         (!now.reaches || (a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
                           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec));
}

bool MayFollowLink(const NameSeen& seen) {
  if (!seen.link) return true;
  struct stat folder {};
  if (::stat(FolderOf(seen.path).c_str(), &folder) != 0) return false;
  // Sticky and writable by group or others, as a folder of mode 1777 is. There only links owned by
  // this process's effective user or by the folder's owner are followed.
  const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & (S_IWGRP | S_IWOTH));
  return !shared || seen.owner == ::geteuid() || seen.owner == folder.st_uid;
}

}  // namespace orbdex
