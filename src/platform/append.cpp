#include "platform/append.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/exit.h"
#include "platform/fd.h"
#include "platform/io.h"

namespace orbdex {
namespace {

constexpr const char* kPartStaysNote = "Part of the new record stays, ended";
constexpr const char* kRecordStaysNote = "The new record stays in the file";

[[noreturn]] void Fail(int err, FileOp op, const char* note = nullptr) {
  int code = ResultCodeFromErrno(err, op);
  ProgramExit e{code ? code : exitcode::kGeneralFailure};
  e.note = note;
  throw e;
}

// Reads [from, to) of the file at `fd`, whole; false with errno set.
bool ReadRange(int fd, long long from, long long to, std::string* out) {
  out->assign(static_cast<std::size_t>(std::max(0LL, to - from)), '\0');
  std::size_t done = 0;
  while (done < out->size()) {
    ssize_t n = ::pread(fd, out->data() + done, out->size() - done, from + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;  // cut short under us
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Where the text ends in the tail of the file at `fd` (`size` bytes): the
// first byte 26 in the last 128 bytes, or in those of the file as it was
// read (`readEnd`), should other programs have appended since; -1 for none.
struct CtrlZTail {
  long long at = -1;
  bool onlyCtrlZ = true;  // nothing but bytes 26 from `at` to the end
};

CtrlZTail FindCtrlZTail(int fd, long long size, long long readEnd) {
  long long tailStart = std::max(0LL, size - 128);
  if (readEnd >= 0 && readEnd < size) tailStart = std::max(0LL, std::min(tailStart, readEnd - 128));
  // Read a piece at a time: other programs may have appended much since.
  CtrlZTail tail;
  std::string piece;
  for (long long at = tailStart; at < size && tail.onlyCtrlZ;) {
    const long long to = std::min(size, at + (1 << 16));
    if (!ReadRange(fd, at, to, &piece)) Fail(errno, FileOp::Read);
    std::size_t from = 0;
    if (tail.at < 0) {
      std::size_t f = piece.find('\x1A');
      if (f != std::string::npos) {
        tail.at = at + static_cast<long long>(f);
        from = f;
      } else {
        from = piece.size();
      }
    }
    if (tail.at >= 0 && piece.find_first_not_of('\x1A', from) != std::string::npos) tail.onlyCtrlZ = false;
    at = to;
  }
  return tail;
}

// Cuts the file at `fd` at its byte 26 `z`, only while it is still the
// `size` looked at: a line appended since then stands behind the bytes 26,
// and cutting would cut it. False when it grew.
bool CutAtCtrlZ(FileSystem& fs, const std::string& path, int fd, long long size, long long z) {
  int err = fs.Fault(FileOp::Truncate, path);
  struct stat now {};
  if (!err && ::fstat(fd, &now) != 0) Fail(errno, FileOp::Read);
  if (!err && now.st_size != size) return false;
  if (!err && ::ftruncate(fd, z) != 0) err = errno;
  if (err) Fail(err, FileOp::Write);
  return true;
}

// The bytes to append at `end`: a line end first when the last line has
// none (it would swallow the new record), then `line`.
std::string BytesToAppend(int fd, long long end, std::string_view line, const char* lineEnd) {
  const bool lfFile = *lineEnd == '\n';
  std::string data;
  if (end > 0) {
    std::string last;
    if (!ReadRange(fd, std::max(0LL, end - 2), end, &last)) Fail(errno, FileOp::Read);
    char a = last.size() == 2 ? last[0] : 0, b = last.back();
    if (lfFile ? b != '\n' : b != '\r' && !(b == '\n' && a == '\r')) data = lineEnd;
  }
  data.append(line);
  return data;
}

// Writes `data` and flushes it to disk: 0, or the error; `*done`, the
// bytes written.
int WriteAndSync(FileSystem& fs, const std::string& path, int fd, const std::string& data,
                 std::size_t* done) {
  int err = fs.Fault(FileOp::Write, path);
  if (!err && !WriteAll(fd, data, done)) err = errno ? errno : EIO;
  if (!err) {
    err = fs.Fault(FileOp::Sync, path);
    if (!err && ::fsync(fd) != 0 && errno != EINVAL) err = errno;
  }
  return err;
}

// After a failed write of `data` (`done` bytes of it written) at `end`, in
// a file that was `size` bytes (its bytes 26 from `end` on): undoes what
// can be undone without touching another program's bytes. The note for
// the fatal report: what of ours stays, or none.
const char* UndoFailedAppend(int fd, long long end, long long size, const std::string& data, std::size_t done,
                             const char* lineEnd) {
  // In append mode the offset stands right after our last byte.
  const long long ourEnd = done > 0 ? static_cast<long long>(::lseek(fd, 0, SEEK_CUR)) : end;
  const long long ourStart = ourEnd - static_cast<long long>(done);
  struct stat now {};
  if (::fstat(fd, &now) == 0 && now.st_size == ourEnd && ourEnd >= 0) {
    // Nothing behind ours: the file goes back to what it was, its bytes 26
    // included. Should that fail too, the fatal end still follows.
    if (::ftruncate(fd, ourStart) == 0 && ourStart == end && end < size)
      (void)WriteAll(fd, std::string(static_cast<std::size_t>(size - end), '\x1A'));
    (void)::fsync(fd);
    return nullptr;
  }
  if (done == data.size()) {
    // Whole, with another program's lines behind it: it stays.
    return kRecordStaysNote;
  }
  if (done == 0) return nullptr;
  // Another program appended behind our partial line: cutting it back
  // would cut theirs, so our part stays. The file is left ending in a line
  // end, so that whatever comes next is a line of its own.
  std::string last;
  if (::fstat(fd, &now) == 0 && now.st_size > 0 && ReadRange(fd, now.st_size - 1, now.st_size, &last) &&
      last[0] != '\n' && last[0] != '\r')
    (void)WriteAll(fd, lineEnd);
  (void)::fsync(fd);
  return kPartStaysNote;
}

}  // namespace

AppendResult AppendLineSafely(FileSystem& fs, std::string_view name, std::string_view line,
                              long long readEnd) {
  std::string path;
  if (int r = fs.Resolve(name, &path)) throw ProgramExit{r};
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC));
  if (!fd) Fail(errno, FileOp::Create);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) Fail(errno, FileOp::Read);
  const long long size = st.st_size;
  const CtrlZTail tail = FindCtrlZTail(fd.get(), size, readEnd);
  AppendResult result;
  if (tail.at >= 0 && (!tail.onlyCtrlZ || !CutAtCtrlZ(fs, path, fd.get(), size, tail.at))) {
    result.ctrlZAt = tail.at;
    return result;
  }
  const long long end = tail.at >= 0 ? tail.at : size;
  // The new line's own line end tells the file's: LF, or CR LF.
  const bool lfFile = line.size() < 2 || line[line.size() - 2] != '\r';
  const char* lineEnd = lfFile ? "\n" : "\r\n";
  const std::string data = BytesToAppend(fd.get(), end, line, lineEnd);
  std::size_t done = 0;
  if (int err = WriteAndSync(fs, path, fd.get(), data, &done))
    Fail(err, FileOp::Write, UndoFailedAppend(fd.get(), end, size, data, done, lineEnd));
  // In append mode the offset stands right after our last byte.
  const off_t after = ::lseek(fd.get(), 0, SEEK_CUR);
  if (int e = fd.Close()) Fail(e, FileOp::Close);
  result.appended = true;
  result.behindOthers = after >= 0 && after != static_cast<off_t>(end + static_cast<long long>(data.size()));
  return result;
}

}  // namespace orbdex
