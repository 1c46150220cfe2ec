#pragma once
// What a file carries beside its bytes, given to the file that replaces it.

#include <sys/stat.h>

#include <string>

namespace orbdex {

// What CopyFileAttributes could give the new file.
struct KeptAttributes {
  int xattrs = 0;        // extended attributes set (the ACL among them)
  int xattrsMissed = 0;  // ones this process may not set (security.*, trusted.*)
  bool group = false;    // the old file's group
  bool owner = false;    // the old file's owner
};

// Gives the file open at `toFd` what the file at `fromPath` (whose stat is
// `from`) carries, in this order: its extended attributes, the ACL
// included; its group, which any member of that group may set; its owner,
// which only a privileged process may set; its mode, last, because an ACL
// and a change of owner both change the mode. An attribute this process may
// not set, and a file system without extended attributes, are no error;
// a set-user-ID or set-group-ID bit is kept only with the owner or group it
// belongs to. Returns 0, or the errno of a failed fchmod (then the new file
// would not be readable by those who could read the old one).
int CopyFileAttributes(const std::string& fromPath, const struct stat& from, int toFd,
                       KeptAttributes* kept = nullptr);

}  // namespace orbdex
