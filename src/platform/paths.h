#pragma once
// Small helpers over host paths and names, shared by the file code.

#include <sys/stat.h>

#include <string>
#include <string_view>

namespace orbdex {

// The folder of a host path ("." for a bare name, "/" for a file in the root).
std::string FolderOf(const std::string& path);
// The last component of a host path.
std::string BaseNameOf(const std::string& path);
// `base` and `part` with one slash between them.
std::string JoinPath(const std::string& base, std::string_view part);
bool IsFolder(const std::string& path);
// Whether anything (a dangling symlink too) bears the name.
bool NameExists(const std::string& path);
// Equal when the letters A to Z are taken as a to z, as DOS names match.
bool SameCaseBlind(std::string_view a, std::string_view b);

// What a host path stood for when it was looked at, to know at a later
// moment (right before a write) whether it still does: nothing; a file; a
// symlink and what it reached. Another program may put anything at a name
// between a question and the write that follows it.
struct NameSeen {
  std::string path;     // the host path looked at
  bool exists = false;  // an entry bears the name (a dangling link too)
  bool link = false;    // that entry is a symlink
  dev_t dev = 0;        // the entry itself (lstat)
  ino_t ino = 0;
  uid_t owner = 0;
  std::string linkText;  // what a link says
  // What the name reaches (stat): for a link, its target. `statErr` is the
  // errno where it reaches nothing (a dangling link, a loop).
  bool reaches = false;
  int statErr = 0;
  struct stat target {};
  std::string realPath;  // the path of what it reaches, every link resolved
  bool regular() const { return reaches && S_ISREG(target.st_mode); }
  bool empty() const { return regular() && target.st_size == 0; }
};
NameSeen LookAtName(const std::string& path);
// Whether the name stands for the same thing as when `seen` was taken:
// nothing still; the same entry, link text and target (device, inode,
// size, modification time), reached by the same resolved path.
bool StillAsSeen(const NameSeen& seen);
// Whether a symlink may be followed where it stands. Not in a folder where
// others may make names but not remove them (a sticky shared folder such as
// /tmp) when the link is neither this user's nor the folder owner's: another
// user could point it at this user's own files at any moment. The kernel
// keeps the same rule where fs.protected_symlinks is set.
bool MayFollowLink(const NameSeen& seen);

}  // namespace orbdex
