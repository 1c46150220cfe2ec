#include "tools/leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string_view>

#include "platform/fd.h"
#include "platform/paths.h"
#include "platform/writers_lock.h"
#include "state/product.h"
#include "store/datafile.h"

namespace orbdex::tools {
namespace {

constexpr const char* kEnvironmentTempName = "ORBDEX.ENV";
constexpr std::size_t kRandomEnding = 8;

// Rule 1: a prefix, a dot and the random ending.
enum class Kind { kNone, kDataFile, kEnvironmentFile };
// "ORBDEX.ENV.k3x9q0a7" is 10 + 1 + 8 characters and passes as kEnvironmentFile.
Kind KindOfName(std::string_view name) {
  for (const char* prefix : {kRewriteTempName, kSortTempName, kEnvironmentTempName}) {
    const std::string_view p(prefix);
    if (name.size() != p.size() + 1 + kRandomEnding || name.substr(0, p.size()) != p || name[p.size()] != '.')
      continue;
    const std::string_view ending = name.substr(p.size() + 1);
    // The size check ensures eight characters here. The last must be a digit, so a plain word such
    // as "original" is no random ending.
    bool random = ending.back() >= '0' && ending.back() <= '9';
    for (char c : ending) random = random && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'));
    if (random) return p == kEnvironmentTempName ? Kind::kEnvironmentFile : Kind::kDataFile;
  }
  return Kind::kNone;
}

// A number as LayoutLine writes one, at `at`; false when none stands there.
bool Number(std::string_view s, std::size_t* at) {
  std::size_t i = *at;
  if (i < s.size() && s[i] == '-') ++i;
  const std::size_t digits = i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - digits < 6) ++i;
  // A lone minus fails. A seventh digit is left standing, where the caller expects a separator and
  // rejects the line.
  if (i == digits) return false;
  *at = i;
  return true;
}

// Rule 3, on the first bytes of the file.
bool StartsAsTheProgramsWrite(Kind kind, std::string_view head) {
  if (head.empty()) return true;  // made, nothing written yet: nothing to lose either
  // The end of the bytes read counts as a line end, so a file cut off after its first line's text
  // still passes.
  auto endsLine = [&](std::size_t at) { return at == head.size() || head[at] == '\r' || head[at] == '\n'; };
  if (kind == Kind::kEnvironmentFile) {
    const std::string first = std::string(kProductTitle) + kMakersNotice;
    return head.substr(0, first.size()) == first && endsLine(first.size());
  }
  std::size_t at = 0;
  // Four numbers, each with a separator after it, then a label that runs to the line end; a
  // further separator fails.
  for (int k = 0; k < 4; ++k) {
    if (!Number(head, &at) || at >= head.size() || head[at] != static_cast<char>(kFieldSeparator))
      return false;
    ++at;
  }
  const std::size_t label = at;
  while (at < head.size() && !endsLine(at) && head[at] != static_cast<char>(kFieldSeparator)) ++at;
  return at - label <= FieldName::kMax && endsLine(at);
}

// The flock of the file open at `fd`, taken without waiting, through
// EINTR: the one that a program writing a temporary file holds on it. A
// file system without locks has nobody holding one.
bool FlockExclusive(int fd) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EINTR) return errno != EWOULDBLOCK;
  }
}

// Rules 2 to 4 on the file open at `fd`; `locked` when its lock is taken
// (and held until `fd` is closed).
bool IsLeftover(int fd, Kind kind, bool* locked) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) return false;
  if (std::time(nullptr) - st.st_mtime < 5) return false;
  char head[128];
  ssize_t n;
  do n = ::pread(fd, head, sizeof head, 0);
  while (n < 0 && errno == EINTR);
  if (n < 0 || !StartsAsTheProgramsWrite(kind, std::string_view(head, static_cast<std::size_t>(n))))
    return false;
  *locked = FlockExclusive(fd);
  return *locked;
}

// A symbolic link is refused, and O_NONBLOCK keeps a FIFO from waiting for a writer until
// IsLeftover turns it down.
int OpenNoFollow(const std::string& path) {
  return ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

}  // namespace

std::vector<std::string> LeftoverTemporaryFiles(const std::string& folder) {
  std::vector<std::string> left;
  DIR* d = ::opendir(folder.c_str());
  if (!d) return left;
  while (dirent* e = ::readdir(d)) {
    const Kind kind = KindOfName(e->d_name);
    if (kind == Kind::kNone) continue;
    const std::string path = JoinPath(folder, e->d_name);
    UniqueFd fd(OpenNoFollow(path));
    if (!fd) continue;
    bool locked = false;
    if (IsLeftover(fd.get(), kind, &locked)) left.push_back(path);
  }
  ::closedir(d);
  std::sort(left.begin(), left.end());
  return left;
}

// Returns 0 or an errno value; EBUSY stands for whatever is not a leftover.
int RemoveLeftover(const std::string& path) {
  const Kind kind = KindOfName(BaseNameOf(path));
  UniqueFd fd(kind == Kind::kNone ? -1 : OpenNoFollow(path));
  if (!fd) return kind == Kind::kNone ? EBUSY : errno;
  bool locked = false;
  int result = EBUSY;
  // Removed while its lock is held here: no program can take it up now.
  if (IsLeftover(fd.get(), kind, &locked)) {
    struct stat open {
    }, named{};
    // The lock holds the open file, not its name. Device and inode show whether the path still
    // leads to that file; otherwise unlink would take a different one.
    const bool same = ::fstat(fd.get(), &open) == 0 && ::lstat(path.c_str(), &named) == 0 &&
                      open.st_dev == named.st_dev && open.st_ino == named.st_ino;
    result = !same ? EBUSY : ::unlink(path.c_str()) == 0 ? 0 : errno;
  }
  return result;
}

namespace {

// A lock file left at `path` that no running program holds, open for
// writing (which only a user who may write its DataFile can do) and locked
// here; an invalid descriptor for any other file.
UniqueFd OpenStaleLockFile(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
      !FlockExclusive(fd.get()))
    return UniqueFd();
  return fd;
}

}  // namespace

std::vector<std::string> StaleLockFiles(const std::string& folder) {
  std::vector<std::string> left;
  DIR* d = ::opendir(folder.c_str());
  if (!d) return left;
  while (dirent* e = ::readdir(d)) {
    if (!IsLockFileName(e->d_name)) continue;
    const std::string path = JoinPath(folder, e->d_name);
    if (OpenStaleLockFile(path)) left.push_back(path);
  }
  ::closedir(d);
  std::sort(left.begin(), left.end());
  return left;
}

int RemoveStaleLockFile(const std::string& path) {
  if (!IsLockFileName(BaseNameOf(path))) return EBUSY;
  UniqueFd fd = OpenStaleLockFile(path);
  if (!fd) return EBUSY;
  // Removed while its lock is held here, as its holder removes it: a
  // program that opened it meanwhile finds, once it has the lock, that the
  // name no longer reaches it, and makes a new one.
  struct stat open {
  }, named{};
  const bool same = ::fstat(fd.get(), &open) == 0 && ::lstat(path.c_str(), &named) == 0 &&
                    open.st_dev == named.st_dev && open.st_ino == named.st_ino;
  return !same ? EBUSY : ::unlink(path.c_str()) == 0 ? 0 : errno;
}

// Follows links to the folder of the real file; if realpath fails, the path is used as given.
std::string SaveFolderOf(const std::string& hostPath) {
  std::string real = hostPath;
  if (char* r = ::realpath(hostPath.c_str(), nullptr)) {
    real = r;
    std::free(r);
  }
  return FolderOf(real);
}

}  // namespace orbdex::tools
