#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/exit.h"

namespace orbdex {
namespace {

bool IsDir(const std::string& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& p) {
  struct stat st{};
  return ::lstat(p.c_str(), &st) == 0;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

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

}  // namespace

DriveMap DriveMap::FromEnvironment() {
  DriveMap map;
  for (int i = 0; i < 26; ++i) {
    std::string var = "ORBDEX_DRIVE_";
    var.push_back(static_cast<char>('A' + i));
    if (const char* v = std::getenv(var.c_str()); v && *v) map.roots[i] = v;
  }
  if (map.roots[2].empty()) {
    const char* home = std::getenv("HOME");
    map.roots[2] = std::string(home && *home ? home : ".") + "/.local/share/orbdex/C";
  }
  return map;
}

FileSystem::FileSystem(DriveMap drives, std::string cwd) : drives_(std::move(drives)), cwd_(std::move(cwd)) {}

int FileSystem::Resolve(std::string_view name, std::string* hostPath) const {
  std::string n(name);
  for (char& c : n)
    if (c == '\\') c = '/';
  std::string base;
  std::string_view rest = n;
  if (n.size() >= 2 && n[1] == ':' && ((n[0] >= 'A' && n[0] <= 'Z') || (n[0] >= 'a' && n[0] <= 'z'))) {
    int drive = (n[0] & ~0x20) - 'A';
    const std::string& root = drives_.roots[drive];
    if (root.empty() || !IsDir(root)) return exitcode::kInvalidDrive;
    base = root;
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
    if (part == "." || part == ".." || Exists(exact)) {
      base = exact;
      continue;
    }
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

int ResultCodeFromErrno(int err, FileOp op) {
  switch (err) {
    case 0:
      return 0;
    case ENOENT:
      return exitcode::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return exitcode::kPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
      return exitcode::kAccessDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return exitcode::kDiskFull;
    case EMFILE:
    case ENFILE:
      return 4;  // too many open files
    case EIO:
      return op == FileOp::Read ? exitcode::kReadFault : 162;  // a device fault
    default:
      return op == FileOp::Read ? exitcode::kReadFault : 31;  // a general failure
  }
}

TextFile::~TextFile() { CloseQuietly(); }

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
  if (name.empty()) return report(exitcode::kFileNotFound);
  int fd = -1;
  int err = fs_.Fault(op, path);
  if (!err) {
    fd = forWrite ? ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)
                  : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) err = errno;
  }
  if (fd >= 0) {
    struct stat st{};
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
  physicalEnd_ = false;
  wbuf_.clear();
  fs_.SetResult(0);
  return true;
}

bool TextFile::OpenRead(std::string_view name) { return Open(name, false, true); }
bool TextFile::Create(std::string_view name) { return Open(name, true, true); }
void TextFile::OpenReadOrFail(std::string_view name) { Open(name, false, false); }
void TextFile::CreateOrFail(std::string_view name) { Open(name, true, false); }

void TextFile::Fail(int err, FileOp op) {
  int code = ResultCodeFromErrno(err, op);
  throw ProgramExit{code ? code : 31};
}

void TextFile::Rewind() {
  if (!IsOpen()) throw ProgramExit{exitcode::kFileNotOpen};
  if (writing_) throw ProgramExit{exitcode::kNotOpenForInput};
  if (::lseek(fd_, 0, SEEK_SET) < 0) Fail(errno, FileOp::Read);
  rbuf_.clear();
  rpos_ = 0;
  physicalEnd_ = false;
}

void TextFile::Refill() {
  if (!IsOpen()) throw ProgramExit{exitcode::kFileNotOpen};
  if (writing_) throw ProgramExit{exitcode::kNotOpenForInput};
  if (int err = fs_.Fault(FileOp::Read, path_)) Fail(err, FileOp::Read);
  rbuf_.resize(kBufSize);
  for (;;) {
    ssize_t n = ::read(fd_, rbuf_.data(), kBufSize);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail(errno, FileOp::Read);
    rbuf_.resize(static_cast<std::size_t>(n));
    rpos_ = 0;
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
  return b < 0 || b == 26 || b == 13;
}

void TextFile::PassLineEnd() {
  if (Peek() != 13) return;
  ++rpos_;
  if (Peek() == 10) ++rpos_;
}

std::string TextFile::ReadLine(std::size_t max) {
  std::string line;
  while (!Eoln()) {
    unsigned char b = ReadByte();
    if (line.size() < max) line.push_back(static_cast<char>(b));
  }
  PassLineEnd();
  return line;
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
    done += static_cast<std::size_t>(n);
  }
  wbuf_.clear();
}

void TextFile::Close() {
  if (!IsOpen()) throw ProgramExit{exitcode::kFileNotOpen};
  if (writing_) {
    try {
      Flush();
      if (int err = fs_.Fault(FileOp::Sync, path_)) Fail(err, FileOp::Sync);
      if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) Fail(errno, FileOp::Sync);
    } catch (...) {
      CloseQuietly();
      throw;
    }
  }
  int fd = fd_;
  fd_ = -1;
  wbuf_.clear();
  int err = fs_.Fault(FileOp::Close, path_);
  if (::close(fd) != 0 && !err && errno != EINTR) err = errno;
  if (err) Fail(err, FileOp::Close);
}

void TextFile::CloseQuietly() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  wbuf_.clear();
  rbuf_.clear();
  rpos_ = 0;
}

}  // namespace orbdex
