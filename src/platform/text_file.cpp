#include "platform/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <utility>

#include "platform/exit.h"
#include "platform/file_attrs.h"
#include "platform/io.h"
#include "platform/paths.h"

namespace orbdex {
namespace {

mode_t CurrentUmask() {
  mode_t m = ::umask(0);
  ::umask(m);
  return m;
}

// Makes a rename in the folder survive a power cut: 0 or the errno of a
// failed flush.
int SyncFolderOf(const std::string& path) {
  UniqueFd fd(::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // A folder that may be written but not read cannot be opened to be
  // flushed; the rename in it stands all the same, so that is no failure.
  if (!fd) return 0;
  if (::fsync(fd.get()) == 0) return 0;
  // File systems that cannot flush a folder (EINVAL) keep no rename waiting.
  return errno == EINVAL || errno == EROFS ? 0 : errno;
}

// An errno of rename that the checks before a write cannot foresee and
// that leaves both files as they were: a sticky folder's rule (EPERM), an
// append-only or immutable DataFile (EPERM), a DataFile that is a mount
// point (EBUSY).
bool RenameRefused(int err) {
  return err == EPERM || err == EACCES || err == EBUSY || err == EROFS || err == EXDEV;
}

}  // namespace

TextFile::~TextFile() {
  CloseQuietly();
}

bool TextFile::Open(std::string_view name, bool tested) {
  const FileOp op = FileOp::OpenRead;
  auto report = [&](int code) {
    if (!tested) throw ProgramExit{code};
    fs_.SetResult(code);
    return false;
  };
  if (IsOpen()) CloseQuietly();
  std::string path;
  if (int r = fs_.Resolve(name, &path)) return report(r);
  if (name.empty()) return report(exitcode::kFileNotFound);
  UniqueFd fd;
  int err = fs_.Fault(op, path);
  if (!err) fd = OpenRegular(path, O_RDONLY, 0, &err);
  if (!fd) {
    int code = ResultCodeFromErrno(err, op);
    // A missing folder on the way is "path not found", not "file not found".
    if (code == exitcode::kFileNotFound) {
      if (!IsFolder(FolderOf(path))) code = exitcode::kPathNotFound;
    }
    return report(code);
  }
  fd_ = std::move(fd);
  writing_ = false;
  syncedAll_ = false;
  path_ = path;
  rbuf_.clear();
  rpos_ = 0;
  bufStart_ = 0;
  written_ = synced_ = 0;
  bytesRead_ = 0;
  physicalEnd_ = false;
  wbuf_.clear();
  fs_.SetResult(0);
  return true;
}

bool TextFile::OpenRead(std::string_view name) {
  return Open(name, true);
}
bool TextFile::Create(std::string_view name) {
  std::string path;
  if (int code = fs_.Resolve(name, &path)) {
    fs_.SetResult(code);
    return false;
  }
  // The prefix of the program's own temporary files, which a cleaner knows.
  return CreateReplacement(name, "orbdex.tmp", LookAtName(path));
}
void TextFile::OpenReadOrFail(std::string_view name) {
  Open(name, false);
}

void TextFile::OpenDescriptor(int fd, std::string hostPath) {
  if (IsOpen()) CloseQuietly();
  fd_.Reset(fd);
  writing_ = false;
  bytesRead_ = 0;
  path_ = std::move(hostPath);
  rbuf_.clear();
  rpos_ = 0;
  bufStart_ = 0;
  written_ = synced_ = 0;
  physicalEnd_ = false;
  wbuf_.clear();
}

int TextFile::TargetOf(const NameSeen& seen, std::string* target) {
  if (!seen.exists) {
    *target = seen.path;
    return 0;
  }
  // A link that reaches nothing is no file to make one through: whoever
  // may change it could point it anywhere.
  if (!seen.reaches) return seen.statErr == ELOOP ? exitcode::kSymlinkLoop : exitcode::kAccessDenied;
  if (!seen.regular() || !MayFollowLink(seen) || seen.realPath.empty()) return exitcode::kAccessDenied;
  *target = seen.realPath;
  return 0;
}

int TextFile::MakeReplacement(const std::string& target, std::string_view tempPrefix, const NameSeen* seen) {
  if (IsOpen()) CloseQuietly();
  asSeen_ = false;
  nameChanged_ = false;
  std::string real = target;
  struct stat st {};
  bool haveTarget = false;
  if (seen) {
    if (int code = TargetOf(*seen, &real)) return code;
    haveTarget = seen->exists;
    st = seen->target;
  } else {
    // A symlinked file: the file it points to is the one replaced.
    if (char* r = ::realpath(target.c_str(), nullptr)) {
      real = r;
      std::free(r);
    }
    haveTarget = ::stat(real.c_str(), &st) == 0;
  }
  std::string dir = FolderOf(real);
  // Only a regular file is replaced: never a folder, a device or a FIFO.
  if (haveTarget && !S_ISREG(st.st_mode)) return exitcode::kAccessDenied;
  // A file the user may not write stays as it is, as on DOS.
  if (haveTarget && ::access(real.c_str(), W_OK) != 0) return ResultCodeFromErrno(errno, FileOp::Create);
  // A name of its own, made here and nowhere else: no other save, of this
  // program or another, can be using it, and nothing of anyone else's is
  // ever removed to make room for it.
  static std::mt19937_64 rng{std::random_device{}()};
  // A forked child would otherwise try the very names its parent and its
  // siblings try, one after the other.
  static pid_t seededIn = ::getpid();
  if (seededIn != ::getpid()) {
    seededIn = ::getpid();
    rng.seed(std::random_device{}());
  }
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string temp;
  UniqueFd fd;
  for (int attempt = 0; !fd; ++attempt) {
    std::string name(tempPrefix);
    name.push_back('.');
    std::uint64_t r = rng();
    for (int i = 0; i < 7; ++i, r /= 36) name.push_back(kLetters[r % 36]);
    // The last is a digit, so that a cleaner knows these names from a
    // user's words ("ORBDEX.ENV.original").
    name.push_back(static_cast<char>('0' + r % 10));
    temp = JoinPath(dir, name);
    if (int err = fs_.Fault(FileOp::Create, temp)) return ResultCodeFromErrno(err, FileOp::Create);
    fd.Reset(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd && (errno != EEXIST || attempt >= 100)) {
      int code = ResultCodeFromErrno(errno, FileOp::Create);
      return code == exitcode::kFileNotFound && !IsFolder(dir) ? exitcode::kPathNotFound : code;
    }
    // Held while it is written, so that a cleaner can tell it from the
    // leftover of a program that was killed, and then, once renamed, held
    // as the DataFile's lock. Only a program that opened this very name
    // in the moment since it was made can hold it first: the name is
    // given up and another one made.
    if (fd && !LockExclusive(fd.get())) {
      fd.Reset();
      ::unlink(temp.c_str());
    }
  }
  // What the replaced file carries, then its mode; a new file gets the
  // mode any new file of the user's gets.
  int err = haveTarget ? CopyFileAttributes(real, st, fd.get())
                       : (::fchmod(fd.get(), 0666 & ~CurrentUmask()) == 0 ? 0 : errno);
  if (err) {
    fd.Reset();
    ::unlink(temp.c_str());
    return ResultCodeFromErrno(err, FileOp::Create);
  }
  NoteSetIdMode(fd.get());
  fd_ = std::move(fd);
  writing_ = true;
  syncedAll_ = false;
  path_ = temp;
  replaceTarget_ = real;
  if (seen) {
    asSeen_ = true;
    seen_ = *seen;
  }
  written_ = synced_ = 0;
  wbuf_.clear();
  return 0;
}

void TextFile::CreateReplacementOrFail(const std::string& target, std::string_view tempPrefix) {
  if (int code = MakeReplacement(target, tempPrefix)) throw ProgramExit{code};
}

bool TextFile::CreateReplacement(std::string_view name, std::string_view tempPrefix) {
  std::string path;
  int code = fs_.Resolve(name, &path);
  if (!code && name.empty()) code = exitcode::kFileNotFound;
  if (!code) code = MakeReplacement(path, tempPrefix);
  fs_.SetResult(code);
  return code == 0;
}

bool TextFile::CreateReplacement(std::string_view name, std::string_view tempPrefix, const NameSeen& seen) {
  std::string path;
  int code = fs_.Resolve(name, &path);
  if (!code && name.empty()) code = exitcode::kFileNotFound;
  // The name reaches another host path now (a file of another case came).
  if (!code && path != seen.path) code = kNameNotAsSeen;
  if (!code) code = MakeReplacement(path, tempPrefix, &seen);
  if (!code) seenName_ = std::string(name);
  fs_.SetResult(code);
  return code == 0;
}

bool TextFile::NameAsSeen() const {
  std::string path;
  return fs_.Resolve(seenName_, &path) == 0 && path == seen_.path && StillAsSeen(seen_);
}

bool TextFile::Retarget(const NameSeen& seen) {
  std::string target;
  if (!IsOpen() || !asSeen_ || seen.path != seen_.path || TargetOf(seen, &target) != 0) return false;
  if (FolderOf(target) != FolderOf(replaceTarget_)) return false;
  // What the file it now replaces carries, or a new file's mode.
  int err = seen.exists ? CopyFileAttributes(target, seen.target, fd_.get())
                        : (::fchmod(fd_.get(), 0666 & ~CurrentUmask()) == 0 ? 0 : errno);
  if (err) return false;
  NoteSetIdMode(fd_.get());
  replaceTarget_ = target;
  seen_ = seen;
  return true;
}

bool TextFile::IsSameFileAs(std::string_view name) const {
  std::string path;
  struct stat a {
  }, b{};
  if (!IsOpen() || fs_.Resolve(name, &path) != 0) return false;
  return ::fstat(fd_.get(), &a) == 0 && ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

void TextFile::Fail(int err, FileOp op) {
  FailFileOp(err, op);
}

void TextFile::Rewind() {
  SeekTo(0);
}

void TextFile::SeekTo(long long offset) {
  if (!IsOpen()) throw ProgramExit{exitcode::kFileNotOpen};
  if (writing_) throw ProgramExit{exitcode::kNotOpenForInput};
  if (::lseek(fd_.get(), static_cast<off_t>(offset), SEEK_SET) < 0) Fail(errno, FileOp::Read);
  rbuf_.clear();
  rpos_ = 0;
  bufStart_ = offset;
  next26Known_ = false;
  physicalEnd_ = false;
}

bool TextFile::SeekWithinBuffer(long long offset) {
  if (!IsOpen() || writing_ || offset < bufStart_ ||
      offset > bufStart_ + static_cast<long long>(rbuf_.size()))
    return false;
  rpos_ = static_cast<std::size_t>(offset - bufStart_);
  next26Known_ = false;
  // At the buffer's end the next read looks again: for what was appended.
  physicalEnd_ = false;
  return true;
}

void TextFile::Refill() {
  if (!IsOpen()) throw ProgramExit{exitcode::kFileNotOpen};
  if (writing_) throw ProgramExit{exitcode::kNotOpenForInput};
  fs_.Poll();
  if (int err = fs_.Fault(FileOp::Read, path_)) Fail(err, FileOp::Read);
  bufStart_ += static_cast<long long>(rbuf_.size());
  rbuf_.resize(kBufSize);
  for (;;) {
    ssize_t n = ::read(fd_.get(), rbuf_.data(), kBufSize);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail(errno, FileOp::Read);
    rbuf_.resize(static_cast<std::size_t>(n));
    bytesRead_ += n;
    rpos_ = 0;
    // Looked for when asked for: the bulk scans of lines look for it as
    // they go, in the same pass.
    next26Known_ = false;
    if (n == 0) physicalEnd_ = true;
    return;
  }
}

int TextFile::Peek() {
  if (rpos_ >= rbuf_.size()) {
    if (physicalEnd_ && IsOpen() && !writing_) return -1;
    Refill();
    if (rbuf_.empty()) return -1;
  }
  return static_cast<unsigned char>(rbuf_[rpos_]);
}

unsigned char TextFile::ReadByte() {
  int b = Peek();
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
  if (b < 0 || b == 26) return true;
  switch (lineEnd_) {
    case LineEnd::Cr: return b == '\r';
    case LineEnd::Lf: return b == '\n' || (b == '\r' && PeekSecond() == '\n');
    case LineEnd::Any: return b == '\r' || b == '\n';
  }
  return false;
}

int TextFile::PeekSecond() {
  std::string_view v = Lookahead(2);
  return v.size() >= 2 ? static_cast<unsigned char>(v[1]) : -1;
}

std::string_view TextFile::Lookahead(std::size_t n) {
  n = std::min(n, kBufSize);
  if (Peek() < 0) return {};
  while (rbuf_.size() - rpos_ < n && !physicalEnd_) {
    // What is left of the buffer moves to its front, and it is filled on
    // behind that (a pipe may give a little at a time).
    const long long keptAt = Tell();
    std::string kept = rbuf_.substr(rpos_);
    rbuf_.clear();
    rpos_ = 0;
    Refill();
    kept.append(rbuf_);
    rbuf_.swap(kept);
    rpos_ = 0;
    bufStart_ = keptAt;
  }
  return std::string_view(rbuf_.data() + rpos_, rbuf_.size() - rpos_);
}

void TextFile::PassLineEnd() {
  int b = Peek();
  if (lineEnd_ == LineEnd::Lf) {
    if (b == '\r' && PeekSecond() == '\n') ++rpos_, b = '\n';
    if (b == '\n') ++rpos_;
    return;
  }
  if (b == '\n' && lineEnd_ == LineEnd::Any) {
    ++rpos_;
    return;
  }
  if (b != '\r') return;
  ++rpos_;
  if (Peek() == '\n') ++rpos_;
}

std::string TextFile::ReadLine(std::size_t max) {
  std::string line;
  std::size_t passed = 0;  // the line's bytes, kept or not
  bool crLast = false;     // the last of them is a CR
  while (Peek() >= 0) {
    const std::size_t stop = ScanToLineEnd();
    const std::size_t n = stop - rpos_;
    if (n > 0) {
      const char* b = rbuf_.data() + rpos_;
      if (line.size() < max) line.append(b, std::min(n, max - line.size()));
      passed += n;
      crLast = b[n - 1] == '\r';
      rpos_ = stop;
    }
    if (stop < rbuf_.size()) break;  // a line end or a byte 26 is next
  }
  // In an Lf file a CR right before the LF belongs to the line end.
  if (lineEnd_ == LineEnd::Lf && crLast && Peek() == '\n' && passed <= max) line.pop_back();
  PassLineEnd();
  return line;
}

void TextFile::FindNext26() {
  if (next26Known_ && next26_ >= rpos_) return;
  next26Known_ = true;
  const void* z = std::memchr(rbuf_.data() + rpos_, 26, rbuf_.size() - rpos_);
  next26_ = z ? static_cast<std::size_t>(static_cast<const char*>(z) - rbuf_.data()) : rbuf_.size();
}

std::size_t TextFile::ScanToLineEnd() {
  FindNext26();
  const char* b = rbuf_.data();
  std::size_t stop = next26_;
  if (lineEnd_ != LineEnd::Lf)
    if (const void* cr = std::memchr(b + rpos_, '\r', stop - rpos_))
      stop = static_cast<std::size_t>(static_cast<const char*>(cr) - b);
  if (lineEnd_ != LineEnd::Cr)
    if (const void* lf = std::memchr(b + rpos_, '\n', stop - rpos_))
      stop = static_cast<std::size_t>(static_cast<const char*>(lf) - b);
  return stop;
}

std::string_view TextFile::RawBuffered() {
  if (Peek() < 0) return {};
  return std::string_view(rbuf_.data() + rpos_, rbuf_.size() - rpos_);
}

std::string_view TextFile::Buffered() {
  if (Peek() < 0) return {};
  FindNext26();
  return std::string_view(rbuf_.data() + rpos_, next26_ - rpos_);
}

void TextFile::Write(std::string_view bytes) {
  // Half a buffer or more goes out after what is buffered, in one go,
  // straight from where it is rather than copied first.
  if (bytes.size() >= kBufSize / 2) {
    WriteOut(bytes, false);
    return;
  }
  wbuf_.append(bytes);
  FlushIfFull();
}

void TextFile::Flush() {
  WriteOut({}, true);
}

void TextFile::WriteOut(std::string_view more, bool all) {
  if (!IsOpen()) throw ProgramExit{exitcode::kFileNotOpen};
  if (!writing_) throw ProgramExit{exitcode::kNotOpenForOutput};
  // Unless everything must go, the bytes past the last page boundary stay
  // buffered: a write that ends inside a page leaves the next one to start
  // there, and the file system writes a page in two pieces much more
  // slowly than whole.
  const std::size_t total = wbuf_.size() + more.size();
  constexpr std::size_t kPage = 4096;
  const std::size_t keep =
      all ? 0 : static_cast<std::size_t>(written_ + static_cast<long long>(total)) % kPage;
  if (keep >= total) {
    wbuf_.append(more);
    return;
  }
  fs_.Poll();
  if (int err = fs_.Fault(FileOp::Write, path_)) Fail(err, FileOp::Write);
  syncedAll_ = false;
  const std::size_t out = total - keep;
  iovec parts[2] = {{wbuf_.data(), std::min(wbuf_.size(), out)},
                    {const_cast<char*>(more.data()), out - std::min(wbuf_.size(), out)}};
  std::size_t done = 0;
  while (done < out) {
    iovec* part = parts[0].iov_len ? &parts[0] : &parts[1];
    ssize_t n = ::writev(fd_.get(), part, part == parts ? 2 : 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail(errno, FileOp::Write);
    done += static_cast<std::size_t>(n);
    // Past what was written, in the parts as they come.
    for (std::size_t left = static_cast<std::size_t>(n); left > 0;) {
      iovec& p = parts[0].iov_len ? parts[0] : parts[1];
      std::size_t step = std::min(left, p.iov_len);
      p.iov_base = static_cast<char*>(p.iov_base) + step;
      p.iov_len -= step;
      left -= step;
    }
  }
  written_ += static_cast<long long>(out);
  // What stays: the last `keep` bytes of the buffer and `more`.
  if (keep <= more.size()) {
    wbuf_.assign(more.substr(more.size() - keep));
  } else {
    wbuf_.erase(0, wbuf_.size() - (keep - more.size()));
    wbuf_.append(more);
  }
  // A large file starts on its way to the disk while it is still written,
  // so that the flush at Close has little left to wait for.
  constexpr long long kStep = 8 << 20;
  if (written_ - synced_ >= kStep) {
#if defined(SYNC_FILE_RANGE_WRITE)
    // A hint only: the fsync at Close is what decides, and reports.
    ::sync_file_range(fd_.get(), synced_, written_ - synced_, SYNC_FILE_RANGE_WRITE);
#endif
    synced_ = written_;
  }
}

void TextFile::Close() {
  Finish(false);
}

int TextFile::CloseKeepingDescriptor() {
  return Finish(true);
}

void TextFile::SyncToDisk() {
  Flush();
  if (syncedAll_) return;
  if (int err = fs_.Fault(FileOp::Sync, path_)) Fail(err, FileOp::Sync);
  // EINVAL and EROFS: a file that cannot be flushed (a special file
  // system); what was written is there all the same.
  if (::fsync(fd_.get()) != 0 && errno != EINVAL && errno != EROFS) Fail(errno, FileOp::Sync);
  syncedAll_ = true;
}

void TextFile::SyncReplacement() {
  if (!IsOpen()) throw ProgramExit{exitcode::kFileNotOpen};
  if (!writing_) throw ProgramExit{exitcode::kNotOpenForOutput};
  SyncAndPoll();
}

void TextFile::SyncAndPoll() {
  try {
    SyncToDisk();
    // The flush to disk is the longest wait of a save: an interrupt that
    // came during it still abandons a replacement, as one during the
    // writing does.
    if (!replaceTarget_.empty()) fs_.Poll();
  } catch (...) {
    CloseQuietly();
    throw;
  }
}

void TextFile::NoteSetIdMode(int fd) {
  struct stat st {};
  setIdMode_ = ::fstat(fd, &st) == 0 && (st.st_mode & (S_ISUID | S_ISGID)) ? st.st_mode & 07777 : 0;
}

void TextFile::RestoreSetIdMode() {
  if (!writing_ || !setIdMode_ || replaceTarget_.empty()) return;
  // Every byte written first: a write by a saver who may not keep set-ID
  // bits clears them, so they are set again after the last one.
  Flush();
  struct stat st {};
  if (::fstat(fd_.get(), &st) == 0 && (st.st_mode & 07777) != setIdMode_ &&
      ::fchmod(fd_.get(), setIdMode_) != 0)
    Fail(errno, FileOp::Sync);
}

void TextFile::CheckNameAsSeen() {
  nameChanged_ = false;
  if (!asSeen_ || replaceTarget_.empty()) return;
  // The moment the file at the name is made: a test may fail it, or have
  // another program act on the name right then. Should the name not stand
  // for what was seen, the new file stays as it is, complete, for a caller
  // that asks again (Retarget) or lets it go.
  auto refuse = [](int code) {
    ProgramExit refused{code};
    refused.refused = true;
    throw refused;
  };
  if (int e = fs_.Fault(FileOp::Create, seen_.path)) refuse(ResultCodeFromErrno(e, FileOp::Create));
  if (!NameAsSeen()) {
    nameChanged_ = true;
    refuse(exitcode::kAccessDenied);
  }
}

int TextFile::Finish(bool keep) {
  if (!IsOpen()) throw ProgramExit{exitcode::kFileNotOpen};
  RestoreSetIdMode();
  if (writing_) SyncAndPoll();
  CheckNameAsSeen();
  UniqueFd fd = std::move(fd_);
  wbuf_.clear();
  int err = fs_.Fault(FileOp::Close, path_);
  if (!keep) {
    int closed = fd.Close();
    if (!err) err = closed;
  }
  std::string target;
  target.swap(replaceTarget_);
  auto fail = [&](int e, FileOp op) {
    fd.Reset();
    if (!target.empty()) ::unlink(path_.c_str());  // our own temporary file
    Fail(e, op);
  };
  if (err) fail(err, FileOp::Close);
  if (target.empty()) return fd.Release();
  const bool asSeen = std::exchange(asSeen_, false);
  // Nothing placed, nothing of anyone else's touched, ours removed.
  auto refuse = [&](int code, bool changed) {
    fd.Reset();
    ::unlink(path_.c_str());
    nameChanged_ = changed;
    ProgramExit refused{code};
    refused.refused = true;
    throw refused;
  };
  err = fs_.Fault(FileOp::Rename, path_);
  if (!err && asSeen && !seen_.exists) {
    err = PlaceWithoutReplacing(path_, target);
    // Another program took the name in the moment since that look.
    if (err == EEXIST) refuse(exitcode::kAccessDenied, true);
  } else if (!err && ::rename(path_.c_str(), target.c_str()) != 0) {
    err = errno;
  }
  // Both files as they were: the DataFile untouched, ours removed.
  if (err && RenameRefused(err)) refuse(exitcode::kAccessDenied, false);
  if (err) fail(err, FileOp::Rename);
  path_ = target;
  if (int e = SyncFolderOf(target)) {
    // The new file is in place; only its name may not survive a power cut.
    fd.Reset();
    Fail(e, FileOp::Sync);
  }
  return fd.Release();
}

void TextFile::CloseQuietly() noexcept {
  fd_.Reset();
  // Our own temporary file. Should the unlink fail, only that file stays,
  // under a name of ours (orbdex-check --clean knows it); nothing else can
  // be done about it on a way out.
  if (!replaceTarget_.empty()) ::unlink(path_.c_str());
  replaceTarget_.clear();
  asSeen_ = false;
  wbuf_.clear();
  rbuf_.clear();
  rpos_ = 0;
}

}  // namespace orbdex
