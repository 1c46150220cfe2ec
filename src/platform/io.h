#pragma once
// Writing to a descriptor, whole.

#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/fd.h"

namespace orbdex {

// Writes all of `data` at offset `at`, through short writes and EINTR.
bool WriteAll(int fd, std::string_view data, off_t at);
// The same where the descriptor stands (a pipe or device too); false with
// errno set.
bool WriteAll(int fd, std::string_view data);
// The same, telling in `*done` how many bytes went out before a failure.
bool WriteAll(int fd, std::string_view data, std::size_t* done);

// Opens a regular file (behind a symlink too), never anything else: a
// folder, FIFO, device or socket is refused without a read or a wait (it is
// opened with O_NONBLOCK and looked at with fstat first). `flags` as for
// open(2), without O_TRUNC (refused with EINVAL): no file is emptied
// through its name, which may reach another file by the time it is opened.
// The descriptor, or -1 with the errno in `*err` (EISDIR for a file that is
// not regular, which reads as "no file access").
int OpenRegularFile(const std::string& path, int flags, mode_t mode, int* err);

// The same, owned.
UniqueFd OpenRegular(const std::string& path, int flags, mode_t mode, int* err);

// Gives the complete file at `from` (a file of ours) the name `to` where
// nothing bears that name, in one step: a name that anything took
// meanwhile, a dangling symlink too, is left as it is (EEXIST). 0 or the
// errno. A rename that never replaces (renameat2), else a hard link and the
// removal of `from`; on a file system with neither, `to` is taken first by
// an empty file of ours (O_EXCL) that the rename then replaces.
int PlaceWithoutReplacing(const std::string& from, const std::string& to);

// The lock of a file this program makes (a new file, a save's temporary
// file), taken without waiting from its creation on: the writers' lock of
// the file open at `fd` (platform/writers_lock.h), kept until the DataFile
// that the file becomes takes it up, and a flock on the file itself, which
// a cleaner of leftovers and a user who cannot open the lock file look at
// (a reader's own flock on the file may stop that one, which changes
// nothing). False when another program holds the writers' lock.
bool LockExclusive(int fd);

}  // namespace orbdex
