/*
 * Opens, reads, writes, replaces, locks and maps host files behind DOS names, and turns errno
 * values into result codes. FileSystem::Resolve first makes a host path of the name; a failure
 * then ends as a returned or stored code, or as a thrown ProgramExit. TextFile reads or writes
 * through a buffer and takes byte 26 as the end of the text. A replacement is written to a
 * temporary file beside its target and takes the target's place only in Close, by a rename.
 * Dropping a TextFile without Close loses what is still buffered.
 */
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/exit.h"

namespace orbdex {
namespace {

bool IsDir(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& p) {
  struct stat st {};
  // With lstat a symbolic link counts as existing even when what it points to is gone.
  return ::lstat(p.c_str(), &st) == 0;
}

char Lower(char c) {
  // Folds ASCII letters only, 'A' (65) to 'a' (97); other bytes must match exactly.
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

bool SameCaseBlind(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

std::string Join(const std::string& base, std::string_view part) {
  std::string r = base;
  if (r.empty() || r.back() != '/') r.push_back('/');
  r.append(part);
  return r;
}

// The entry of `dir` that matches `name` case-blind; the first in byte order
// when several do, so that the choice never depends on the directory order.
std::string FindCaseBlind(const std::string& dir, std::string_view name) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return {};
  std::string best;
  while (dirent* e = ::readdir(d)) {
    std::string_view entry(e->d_name);
    if (SameCaseBlind(entry, name) && (best.empty() || entry < best)) best = std::string(entry);
  }
  ::closedir(d);
  return best;
}

mode_t CurrentUmask() {
  // umask tells the old mask only by setting a new one, so the old one is put back at once.
  mode_t m = ::umask(0);
  ::umask(m);
  return m;
}

// Makes a rename in the folder survive a power cut.
void SyncFolderOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  // "/a/b" gives "/a", "/b" gives "/", and a bare "b" gives ".".
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The rename has already happened by now, so a folder that cannot be opened is no error.
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Writes at an offset of its own and leaves the descriptor's position alone. A short write goes on
// from where it stopped; a write of 0 bytes counts as failure, or the loop might never end.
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

}  // namespace

std::string DataFileLock::KeyFor(std::string_view name) const {
  std::string path;
  // An empty key means that no lock applies; HeldElsewhere and Take both let the caller go on
  // then.
  if (fs_.lockDir.empty() || fs_.Resolve(name, &path) != 0) return {};
  // Links are followed so that two names of one file give one key. For a file that does not exist
  // yet realpath fails, and the resolved path serves as it is.
  if (char* r = ::realpath(path.c_str(), nullptr)) {
    path = r;
    std::free(r);
  }
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a of the real path
  for (unsigned char c : path) h = (h ^ c) * 1099511628211ull;
  char hex[32];
  // 16 hex digits, ".lock" and the NUL take 22 of the 32 bytes.
  std::snprintf(hex, sizeof hex, "%016llx.lock", static_cast<unsigned long long>(h));
  return Join(fs_.lockDir, hex);
}

// The lock folder is ours alone, or no locking is done: a folder that
// another user made (in /tmp, say) must not decide what we may open.
static bool LockDirIsOurs(const std::string& dir) {
  ::mkdir(dir.c_str(), 0700);
  struct stat st {};
  // lstat refuses a symbolic link in the folder's place. Any right for group or others fails too:
  // 0755 & 0077 is 0055, not 0.
  return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 0077) == 0;
}

bool DataFileLock::HeldElsewhere(std::string_view name) const {
  std::string key = KeyFor(name);
  // Our own lock has to be ruled out first: flock belongs to the open file, so a second open of
  // the same key would be refused by the lock we hold ourselves.
  if (key.empty() || key == key_ || !LockDirIsOurs(fs_.lockDir)) return false;
  int fd = ::open(key.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;  // no lock to be had: nothing to stop either
  // Only a trial: if the lock is granted, the close below gives it up again.
  bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

bool DataFileLock::Take(std::string_view name) {
  std::string key = KeyFor(name);
  if (key == key_ && fd_ >= 0) return true;
  // Asked before the old lock is released, so that a refusal here leaves that lock held.
  if (HeldElsewhere(name)) return false;
  Release();
  if (key.empty() || !LockDirIsOurs(fs_.lockDir)) return true;
  fd_ = ::open(key.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // Another process may have taken the lock since HeldElsewhere tried it, so this result counts
  // too.
  if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  key_ = key;
  return true;
}

// Closing the descriptor gives up the lock; the lock file itself stays in the folder.
void DataFileLock::Release() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  key_.clear();
}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    Close();
    // The other object is left empty, so that its own Close does not unmap what now belongs here.
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void MappedFile::Close() noexcept {
  if (data_ && size_) ::munmap(const_cast<char*>(data_), size_);
  data_ = nullptr;
  size_ = 0;
}

MappedFile MapFileOrFail(FileSystem& fs, const std::string& hostPath) {
  MappedFile m;
  if (int err = fs.Fault(FileOp::Read, hostPath)) throw ProgramExit{ResultCodeFromErrno(err, FileOp::Read)};
  int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw ProgramExit{ResultCodeFromErrno(errno, FileOp::OpenRead)};
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // Kept before close, which may set errno itself.
    int err = errno;
    ::close(fd);
    throw ProgramExit{ResultCodeFromErrno(err, FileOp::Read)};
  }
  // mmap refuses a length of 0, so an empty file gives an empty MappedFile instead of an error.
  if (st.st_size > 0) {
    void* p = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED) {
      int err = errno;
      ::close(fd);
      throw ProgramExit{ResultCodeFromErrno(err, FileOp::Read)};
    }
    m.data_ = static_cast<const char*>(p);
    m.size_ = static_cast<std::size_t>(st.st_size);
  }
  ::close(fd);
  // The mapping outlives the descriptor; it lasts until MappedFile::Close.
  return m;
}

// Adds a record in place at the logical end of an existing file, syncs it, and on failure tries to
// restore the old bytes. The line is written as given, so a line end after it has to be part of
// it.
void AppendLineSafely(FileSystem& fs, std::string_view name, std::string_view line) {
  std::string path;
  if (int r = fs.Resolve(name, &path)) throw ProgramExit{r};
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) throw ProgramExit{ResultCodeFromErrno(errno, FileOp::Create)};
  // Closes the file and throws, so no caller of it goes on. An errno of 0 still gives a code, 31.
  auto fail = [&](int err, FileOp op) {
    ::close(fd);
    int code = ResultCodeFromErrno(err, op);
    throw ProgramExit{code ? code : 31};
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) fail(errno, FileOp::Read);
  const off_t size = st.st_size;
  // The last 128 bytes: a byte 26 among them ends the file, and the new line
  // replaces it and what follows it.
  const off_t tailStart = size > 128 ? size - 128 : 0;
  // For a file of 1000 bytes tailStart is 872 and the tail holds 128. A byte 26 at tail index 28
  // then puts the end at 900.
  std::string tail(static_cast<std::size_t>(size - tailStart), '\0');
  if (!tail.empty() && ::pread(fd, tail.data(), tail.size(), tailStart) != static_cast<ssize_t>(tail.size()))
    fail(errno ? errno : EIO, FileOp::Read);
  off_t end = size;
  if (std::size_t z = tail.find('\x1A'); z != std::string::npos) end = tailStart + static_cast<off_t>(z);
  // A last line without a line end would swallow the new record: end it.
  std::string data;
  if (end > 0) {
    char last[2] = {0, 0};
    off_t from = end >= 2 ? end - 2 : 0;
    if (::pread(fd, last, static_cast<std::size_t>(end - from), from) != end - from)
      fail(errno ? errno : EIO, FileOp::Read);
    // With a single byte before the end, the read puts it in last[0], so it is taken as b and a is
    // 0.
    char a = end >= 2 ? last[0] : 0, b = end >= 2 ? last[1] : last[0];
    // A final CR, alone or followed by LF, counts as a line end. An LF without a CR before it does
    // not, and "\r\n" is put before the record.
    if (b != '\r' && !(b == '\n' && a == '\r')) data = "\r\n";
  }
  data.append(line);
  int err = fs.Fault(FileOp::Write, path);
  if (!err && !WriteAll(fd, data, end)) err = errno ? errno : EIO;
  off_t newSize = end + static_cast<off_t>(data.size());
  // Happens when the record is shorter than what stood from byte 26 on: with size 1000, end 900
  // and 40 bytes of data, the file is cut to 940.
  if (!err && newSize < size) {
    err = fs.Fault(FileOp::Truncate, path);
    if (!err && ::ftruncate(fd, newSize) != 0) err = errno;
  }
  if (!err) {
    err = fs.Fault(FileOp::Sync, path);
    // EINVAL means the file is of a kind that cannot be synced, which is no failure of the write.
    if (!err && ::fsync(fd) != 0 && errno != EINVAL) err = errno;
  }
  // The end never lies before tailStart, so the tail in memory still has every old byte from there
  // on, even after the write or the cut.
  if (err) {
    // Put back what was there: no half line stays behind.
    if (::ftruncate(fd, size) == 0 &&
        WriteAll(fd, std::string_view(tail).substr(static_cast<std::size_t>(end - tailStart)), end))
      ::fsync(fd);
    fail(err, FileOp::Write);
  }
  if (::close(fd) != 0 && errno != EINTR) throw ProgramExit{ResultCodeFromErrno(errno, FileOp::Close)};
}

DriveMap DriveMap::FromEnvironment() {
  DriveMap map;
  for (int i = 0; i < 26; ++i) {
    std::string var = "ORBDEX_DRIVE_";
    var.push_back(static_cast<char>('A' + i));
    // A variable set to an empty string counts as not set.
    if (const char* v = std::getenv(var.c_str()); v && *v) map.roots[i] = v;
  }
  if (map.roots[2].empty()) {
    const char* home = std::getenv("HOME");
    map.roots[2] = std::string(home && *home ? home : ".") + "/.local/share/orbdex/C";
  }
  return map;
}

FileSystem::FileSystem(DriveMap drives, std::string cwd) : drives_(std::move(drives)), cwd_(std::move(cwd)) {}

// Walks the name part by part and takes at each level the spelling that exists. A part found
// nowhere stays as typed, so the result can name a file still to be created. hostPath is set only
// on success.
int FileSystem::Resolve(std::string_view name, std::string* hostPath) const {
  std::string n(name);
  for (char& c : n)
    if (c == '\\') c = '/';
  std::string base;
  std::string_view rest = n;
  if (n.size() >= 2 && n[1] == ':' && ((n[0] >= 'A' && n[0] <= 'Z') || (n[0] >= 'a' && n[0] <= 'z'))) {
    // Clearing bit 0x20 makes a capital: 'c' (0x63) becomes 'C' (0x43), which is index 2.
    int drive = (n[0] & ~0x20) - 'A';
    const std::string& root = drives_.roots[drive];
    // A drive without a folder does not exist; a drive whose folder is
    // missing (drive C before anything made it) has no such path.
    if (root.empty()) return exitcode::kInvalidDrive;
    if (!IsDir(root)) return exitcode::kPathNotFound;
    base = root;
    // "C:\x" and "C:x" both start at the drive's root, since the empty part before a leading slash
    // is skipped below.
    rest.remove_prefix(2);
  } else if (!n.empty() && n[0] == '/') {
    base = "/";
  } else {
    base = cwd_;
  }
  while (!rest.empty()) {
    std::size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    if (part.empty()) continue;
    std::string exact = Join(base, part);
    // The exact name goes first: README leads to readme only where there is no README.
    if (part == "." || part == ".." || Exists(exact)) {
      base = exact;
      continue;
    }
    // The folder is searched only after the exact name has failed, as this reads all its entries.
    std::string other = FindCaseBlind(base, part);
    base = other.empty() ? exact : Join(base, other);
  }
  *hostPath = base;
  return 0;
}

int FileSystem::Delete(std::string_view name) {
  std::string path;
  if (int r = Resolve(name, &path)) return r;
  if (int err = Fault(FileOp::Delete, path)) return ResultCodeFromErrno(err, FileOp::Delete);
  if (::unlink(path.c_str()) != 0) return ResultCodeFromErrno(errno, FileOp::Delete);
  return 0;
}

// The operation matters only for EIO and for errors not listed: a read gives kReadFault for both,
// other operations 162 and 31.
int ResultCodeFromErrno(int err, FileOp op) {
  switch (err) {
    case 0: return 0;
    case ENOENT: return exitcode::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return exitcode::kPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY: return exitcode::kAccessDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return exitcode::kDiskFull;
    case EMFILE:
    case ENFILE: return 4;                                             // too many open files
    case EIO: return op == FileOp::Read ? exitcode::kReadFault : 162;  // a device fault
    default: return op == FileOp::Read ? exitcode::kReadFault : 31;    // a general failure
  }
}

TextFile::~TextFile() {
  // Anything not yet flushed is dropped here, and an unfinished replacement is deleted. A writer
  // that wants its data kept must call Close.
  CloseQuietly();
}

// Common path of the four open methods. With `tested` a failure is stored for TakeResult and false
// comes back; without it the failure throws.
bool TextFile::Open(std::string_view name, bool forWrite, bool tested) {
  FileOp op = forWrite ? FileOp::Create : FileOp::OpenRead;
  auto report = [&](int code) {
    if (!tested) throw ProgramExit{code};
    fs_.SetResult(code);
    return false;
  };
  if (IsOpen()) CloseQuietly();
  std::string path;
  if (int r = fs_.Resolve(name, &path)) return report(r);
  // An empty name resolves to the current folder, so it has to be refused here.
  if (name.empty()) return report(exitcode::kFileNotFound);
  int fd = -1;
  int err = fs_.Fault(op, path);
  if (!err) {
    fd = forWrite ? ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)
                  : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) err = errno;
  }
  if (fd >= 0) {
    struct stat st {};
    // A folder can be opened for reading without an error; it is turned away here as EISDIR, which
    // becomes "access denied".
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(fd);
      fd = -1;
      err = EISDIR;
    }
  }
  if (fd < 0) {
    int code = ResultCodeFromErrno(err, op);
    // A missing folder on the way is "path not found", not "file not found".
    if (code == exitcode::kFileNotFound) {
      std::size_t slash = path.find_last_of('/');
      std::string dir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
      if (!IsDir(dir)) code = exitcode::kPathNotFound;
    }
    return report(code);
  }
  fd_ = fd;
  writing_ = forWrite;
  path_ = path;
  rbuf_.clear();
  rpos_ = 0;
  bufStart_ = 0;
  written_ = synced_ = 0;
  physicalEnd_ = false;
  wbuf_.clear();
  fs_.SetResult(0);
  return true;
}

bool TextFile::OpenRead(std::string_view name) {
  return Open(name, false, true);
}
bool TextFile::Create(std::string_view name) {
  return Open(name, true, true);
}
void TextFile::OpenReadOrFail(std::string_view name) {
  Open(name, false, false);
}
void TextFile::CreateOrFail(std::string_view name) {
  Open(name, true, false);
}

// Opens the temporary file in the target's own folder, so that the later rename stays within one
// folder. It returns a code and leaves it to its callers to throw or store it.
int TextFile::MakeReplacement(const std::string& target, std::string_view tempName) {
  if (IsOpen()) CloseQuietly();
  // A symlinked file: the file it points to is the one replaced.
  std::string real = target;
  if (char* r = ::realpath(target.c_str(), nullptr)) {
    real = r;
    std::free(r);
  }
  std::size_t slash = real.find_last_of('/');
  std::string dir = slash == std::string::npos ? "." : real.substr(0, slash == 0 ? 1 : slash);
  std::string base = slash == std::string::npos ? real : real.substr(slash + 1);
  std::string temp(tempName);
  // For a target x.tmp and the temporary name X.TMP, the file becomes X.TM~. Otherwise the unlink
  // below could delete the target itself.
  if (SameCaseBlind(base, temp)) temp.back() = '~';  // a file that bears the temporary name itself
  temp = Join(dir, temp);
  struct stat st {};
  bool haveTarget = ::stat(real.c_str(), &st) == 0;
  if (haveTarget && S_ISDIR(st.st_mode)) return exitcode::kAccessDenied;
  // A file the user may not write stays as it is, as on DOS.
  if (haveTarget && ::access(real.c_str(), W_OK) != 0) return ResultCodeFromErrno(errno, FileOp::Create);
  if (int err = fs_.Fault(FileOp::Create, temp)) return ResultCodeFromErrno(err, FileOp::Create);
  ::unlink(temp.c_str());
  // A leftover of the same name has just been removed; O_EXCL makes the open fail if the name is
  // taken again. Mode 0600 keeps others out until the final mode is set.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    int code = ResultCodeFromErrno(errno, FileOp::Create);
    return code == exitcode::kFileNotFound && !IsDir(dir) ? exitcode::kPathNotFound : code;
  }
  // Owner before mode, because a change of owner can clear the set-ID bits. A target that is new
  // gets 0666 less the umask: with 022 that is 0644.
  if (haveTarget) {
    if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
      // Not the owner: the copy is ours, as any new file of ours would be.
    }
    ::fchmod(fd, st.st_mode & 07777);
  } else {
    ::fchmod(fd, 0666 & ~CurrentUmask());
  }
  fd_ = fd;
  writing_ = true;
  path_ = temp;
  // A name here marks an unfinished replacement: Close renames to it, and CloseQuietly deletes the
  // temporary file.
  replaceTarget_ = real;
  written_ = synced_ = 0;
  wbuf_.clear();
  return 0;
}

void TextFile::CreateReplacementOrFail(const std::string& target, std::string_view tempName) {
  if (int code = MakeReplacement(target, tempName)) throw ProgramExit{code};
}

bool TextFile::CreateReplacement(std::string_view name, std::string_view tempName) {
  std::string path;
  int code = fs_.Resolve(name, &path);
  if (!code && name.empty()) code = exitcode::kFileNotFound;
  if (!code) code = MakeReplacement(path, tempName);
  fs_.SetResult(code);
  return code == 0;
}

// Compares device and inode, so links and other spellings count as the same file. While a
// replacement is being written, the open file is the temporary one, not its target.
bool TextFile::IsSameFileAs(std::string_view name) const {
  std::string path;
  struct stat a {
  }, b{};
  if (!IsOpen() || fs_.Resolve(name, &path) != 0) return false;
  return ::fstat(fd_, &a) == 0 && ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

void TextFile::Fail(int err, FileOp op) {
  int code = ResultCodeFromErrno(err, op);
  throw ProgramExit{code ? code : 31};
}

void TextFile::Rewind() {
  if (!IsOpen()) throw ProgramExit{exitcode::kFileNotOpen};
  if (writing_) throw ProgramExit{exitcode::kNotOpenForInput};
  if (::lseek(fd_, 0, SEEK_SET) < 0) Fail(errno, FileOp::Read);
  // Bytes already buffered come from the old position; with the buffer empty, the next Peek reads
  // from the start.
  rbuf_.clear();
  rpos_ = 0;
  bufStart_ = 0;
  physicalEnd_ = false;
}

// Replaces the whole buffer, so views into it end here and unread bytes would be lost; Peek calls
// it only when none are left.
void TextFile::Refill() {
  if (!IsOpen()) throw ProgramExit{exitcode::kFileNotOpen};
  if (writing_) throw ProgramExit{exitcode::kNotOpenForInput};
  if (int err = fs_.Fault(FileOp::Read, path_)) Fail(err, FileOp::Read);
  // bufStart_ is the file offset of rbuf_[0]: a buffer of 100 bytes that began at 300 is followed
  // by one that begins at 400.
  bufStart_ += static_cast<long long>(rbuf_.size());
  rbuf_.resize(kBufSize);
  for (;;) {
    ssize_t n = ::read(fd_, rbuf_.data(), kBufSize);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail(errno, FileOp::Read);
    rbuf_.resize(static_cast<std::size_t>(n));
    rpos_ = 0;
    // next26_ is the index of the first byte 26 from the read position on, or the buffer's size
    // when there is none.
    next26_ = 0;
    if (const void* z = std::memchr(rbuf_.data(), 26, rbuf_.size()))
      next26_ = static_cast<std::size_t>(static_cast<const char*>(z) - rbuf_.data());
    else
      next26_ = rbuf_.size();
    if (n == 0) physicalEnd_ = true;
    return;
  }
}

int TextFile::Peek() {
  if (rpos_ >= rbuf_.size()) {
    // Once the end was seen it is not read again. A file that is closed or open for writing goes
    // on to Refill, which throws.
    if (physicalEnd_ && IsOpen() && !writing_) return -1;
    Refill();
    if (rbuf_.empty()) return -1;
  }
  return static_cast<unsigned char>(rbuf_[rpos_]);
}

unsigned char TextFile::ReadByte() {
  int b = Peek();
  // The physical end looks like a byte 26, without moving. A real byte 26 is passed like any other
  // byte, so callers test Eof first.
  if (b < 0) return 26;
  ++rpos_;
  return static_cast<unsigned char>(b);
}

bool TextFile::Eof() {
  int b = Peek();
  return b < 0 || b == 26;
}

bool TextFile::Eoln() {
  int b = Peek();
  return b < 0 || b == 26 || b == 13;
}

// Passes a CR and an LF right after it; an LF alone is no line end. The second Peek may refill, so
// a pair split between two buffers is passed whole.
void TextFile::PassLineEnd() {
  if (Peek() != 13) return;
  ++rpos_;
  if (Peek() == 10) ++rpos_;
}

std::string TextFile::ReadLine(std::size_t max) {
  std::string line;
  while (!Eoln()) {
    unsigned char b = ReadByte();
    // Bytes beyond max are read and dropped, so that the next read starts on the next line.
    if (line.size() < max) line.push_back(static_cast<char>(b));
  }
  PassLineEnd();
  return line;
}

// Appends up to a CR or byte 26 and leaves that byte unread; a null `out` just skips. `max` limits
// the whole string: with 10 bytes in it and a max of 12, only 2 are added.
void TextFile::ReadToLineEnd(std::string* out, std::size_t max) {
  for (;;) {
    if (rpos_ >= rbuf_.size() && Peek() < 0) return;
    const char* b = rbuf_.data() + rpos_;
    std::size_t n = rbuf_.size() - rpos_;
    std::size_t i = ScanToLineEnd() - rpos_;
    if (out && out->size() < max) out->append(b, std::min(i, max - out->size()));
    rpos_ += i;
    if (i < n) return;
  }
}

void TextFile::CopyToLineEnd(TextFile* out) {
  for (;;) {
    if (rpos_ >= rbuf_.size() && Peek() < 0) return;
    const char* b = rbuf_.data() + rpos_;
    std::size_t n = rbuf_.size() - rpos_;
    std::size_t i = ScanToLineEnd() - rpos_;
    if (out) out->Write(std::string_view(b, i));
    rpos_ += i;
    // A stop byte was found inside the buffer. When i equals n the line goes on, and the next
    // round refills.
    if (i < n) return;
  }
}

void TextFile::FindNext26() {
  // The stored position holds until reading passes it: with next26_ at 500, no line before it
  // needs a new search.
  if (next26_ >= rpos_) return;
  const void* z = std::memchr(rbuf_.data() + rpos_, 26, rbuf_.size() - rpos_);
  next26_ = z ? static_cast<std::size_t>(static_cast<const char*>(z) - rbuf_.data()) : rbuf_.size();
}

std::size_t TextFile::ScanToLineEnd() {
  FindNext26();
  // Looks only before byte 26, so a CR behind the logical end is not found.
  const void* cr = std::memchr(rbuf_.data() + rpos_, '\r', next26_ - rpos_);
  return cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - rbuf_.data()) : next26_;
}

// Unlike Buffered, this does not stop at byte 26. The view lasts only until the next refill.
std::string_view TextFile::RawBuffered() {
  if (Peek() < 0) return {};
  return std::string_view(rbuf_.data() + rpos_, rbuf_.size() - rpos_);
}

std::string_view TextFile::Buffered() {
  if (Peek() < 0) return {};
  FindNext26();
  return std::string_view(rbuf_.data() + rpos_, next26_ - rpos_);
}

void TextFile::PassThroughLineEnd() {
  for (;;) {
    if (rpos_ >= rbuf_.size() && Peek() < 0) return;
    std::size_t i = ScanToLineEnd();
    rpos_ = i;
    if (i < rbuf_.size()) {
      // At a byte 26 nothing is passed, so Eof stays true.
      if (rbuf_[i] == '\r') PassLineEnd();
      return;
    }
  }
}

// Gives a view into the buffer when the line ends there, else into `spill`, where the pieces are
// joined. The line end stays unread. The view holds until the next refill or change of `spill`.
std::string_view TextFile::NextLine(std::string* spill) {
  bool spilled = false;
  for (;;) {
    if (rpos_ >= rbuf_.size() && Peek() < 0) break;
    const char* b = rbuf_.data() + rpos_;
    std::size_t n = rbuf_.size() - rpos_;
    std::size_t i = ScanToLineEnd() - rpos_;
    rpos_ += i;
    if (i < n && !spilled) return std::string_view(b, i);
    // With "ABC" at the buffer's end and "DEF" in the next, the first round stores "ABC", the
    // second appends "DEF" and stops.
    if (!spilled) spill->clear();
    spilled = true;
    spill->append(b, i);
    if (i < n) break;
  }
  // The end of the file gives the same empty view as an empty line; only Eof tells them apart.
  if (!spilled) return {};
  return *spill;
}

void TextFile::Write(std::string_view bytes) {
  wbuf_.append(bytes);
  FlushIfFull();
}

void TextFile::Flush() {
  if (!IsOpen()) throw ProgramExit{exitcode::kFileNotOpen};
  if (!writing_) throw ProgramExit{exitcode::kNotOpenForOutput};
  if (int err = fs_.Fault(FileOp::Write, path_)) Fail(err, FileOp::Write);
  std::size_t done = 0;
  while (done < wbuf_.size()) {
    ssize_t n = ::write(fd_, wbuf_.data() + done, wbuf_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail(errno, FileOp::Write);
    // write may take fewer bytes than offered; the loop sends the rest, and the buffer is cleared
    // only when all are out.
    done += static_cast<std::size_t>(n);
  }
  written_ += static_cast<long long>(wbuf_.size());
  wbuf_.clear();
  // A large file starts on its way to the disk while it is still written,
  // so that the flush at Close has little left to wait for.
  constexpr long long kStep = 8 << 20;
  // 8 << 20 is 8388608 bytes. This only starts the writing to disk; the fsync in Close is still
  // what waits for it.
  if (written_ - synced_ >= kStep) {
#if defined(SYNC_FILE_RANGE_WRITE)
    ::sync_file_range(fd_, synced_, written_ - synced_, SYNC_FILE_RANGE_WRITE);
#endif
    synced_ = written_;
  }
}

// The order matters: the data is flushed and synced before the rename, so the target's name does
// not pass to a file whose contents are not yet on disk.
void TextFile::Close() {
  if (!IsOpen()) throw ProgramExit{exitcode::kFileNotOpen};
  if (writing_) {
    try {
      Flush();
      if (int err = fs_.Fault(FileOp::Sync, path_)) Fail(err, FileOp::Sync);
      if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) Fail(errno, FileOp::Sync);
    } catch (...) {
      // Closes the file and deletes a temporary one, so a target keeps its old contents; the same
      // exception then goes on.
      CloseQuietly();
      throw;
    }
  }
  int fd = fd_;
  // Given up before the close, so that a throw below cannot make the destructor close the number
  // again.
  fd_ = -1;
  wbuf_.clear();
  int err = fs_.Fault(FileOp::Close, path_);
  if (::close(fd) != 0 && !err && errno != EINTR) err = errno;
  std::string target;
  // Emptied for the same reason: path_ becomes the target after the rename, and a mark left behind
  // would make CloseQuietly delete the finished file.
  target.swap(replaceTarget_);
  if (err) {
    if (!target.empty()) ::unlink(path_.c_str());
    Fail(err, FileOp::Close);
  }
  if (target.empty()) return;
  err = fs_.Fault(FileOp::Rename, path_);
  if (!err && ::rename(path_.c_str(), target.c_str()) != 0) err = errno;
  if (err) {
    ::unlink(path_.c_str());
    Fail(err, FileOp::Rename);
  }
  SyncFolderOf(target);
  path_ = target;
}

void TextFile::CloseQuietly() noexcept {
  if (fd_ >= 0) ::close(fd_);
  // path_ still names the temporary file here, since Close clears the mark before it changes
  // path_.
  if (!replaceTarget_.empty()) ::unlink(path_.c_str());
  replaceTarget_.clear();
  fd_ = -1;
  wbuf_.clear();
  rbuf_.clear();
  rpos_ = 0;
}

}  // namespace orbdex
