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
  // The tail looked at for a byte 26: the last 128 bytes, and those of the
  // file as it was read, should other programs have appended since.
  long long tailStart = std::max(0LL, size - 128);
  if (readEnd >= 0 && readEnd < size) tailStart = std::max(0LL, std::min(tailStart, readEnd - 128));
  // Read a piece at a time: other programs may have appended much since.
  long long z = -1;
  bool onlyCtrlZ = true;  // nothing but bytes 26 from z to the end
  std::string piece;
  for (long long at = tailStart; at < size && onlyCtrlZ;) {
    const long long to = std::min(size, at + (1 << 16));
    if (!ReadRange(fd.get(), at, to, &piece)) Fail(errno, FileOp::Read);
    std::size_t from = 0;
    if (z < 0) {
      std::size_t f = piece.find('\x1A');
      if (f != std::string::npos) {
        z = at + static_cast<long long>(f);
        from = f;
      } else {
        from = piece.size();
      }
    }
    if (z >= 0 && piece.find_first_not_of('\x1A', from) != std::string::npos) onlyCtrlZ = false;
    at = to;
  }
  AppendResult result;
  if (z >= 0 && !onlyCtrlZ) {
    result.ctrlZAt = z;
    return result;
  }
  long long end = size;
  if (z >= 0) {
    // Cut only while the file is still the size looked at: a line appended
    // since then stands behind the bytes 26, and cutting would cut it.
    int err = fs.Fault(FileOp::Truncate, path);
    struct stat now {};
    if (!err && ::fstat(fd.get(), &now) != 0) Fail(errno, FileOp::Read);
    if (!err && now.st_size != size) {
      result.ctrlZAt = z;
      return result;
    }
    if (!err && ::ftruncate(fd.get(), z) != 0) err = errno;
    if (err) Fail(err, FileOp::Write);
    end = z;
  }
  // A last line without a line end would swallow the new record: end it.
  // The new line's own line end tells the file's: LF, or CR LF.
  const bool lfFile = line.size() < 2 || line[line.size() - 2] != '\r';
  const char* lineEnd = lfFile ? "\n" : "\r\n";
  std::string data;
  if (end > 0) {
    std::string last;
    if (!ReadRange(fd.get(), std::max(0LL, end - 2), end, &last)) Fail(errno, FileOp::Read);
    char a = last.size() == 2 ? last[0] : 0, b = last.back();
    if (lfFile ? b != '\n' : b != '\r' && !(b == '\n' && a == '\r')) data = lineEnd;
  }
  data.append(line);
  std::size_t done = 0;
  int err = fs.Fault(FileOp::Write, path);
  if (!err && !WriteAll(fd.get(), data, &done)) err = errno ? errno : EIO;
  if (!err) {
    err = fs.Fault(FileOp::Sync, path);
    if (!err && ::fsync(fd.get()) != 0 && errno != EINVAL) err = errno;
  }
  if (!err) {
    // In append mode the offset stands right after our last byte.
    const off_t after = ::lseek(fd.get(), 0, SEEK_CUR);
    if (int e = fd.Close()) Fail(e, FileOp::Close);
    AppendResult done;
    done.appended = true;
    done.behindOthers = after >= 0 && after != static_cast<off_t>(end + static_cast<long long>(data.size()));
    return done;
  }
  // Undo what can be undone without touching another program's bytes. In
  // append mode the offset stands right after our last byte.
  const long long ourEnd = done > 0 ? static_cast<long long>(::lseek(fd.get(), 0, SEEK_CUR)) : end;
  const long long ourStart = ourEnd - static_cast<long long>(done);
  struct stat now {};
  const char* note = nullptr;
  if (::fstat(fd.get(), &now) == 0 && now.st_size == ourEnd && ourEnd >= 0) {
    // Nothing behind ours: the file goes back to what it was, its bytes 26
    // included. Should that fail too, the fatal end still follows.
    if (::ftruncate(fd.get(), ourStart) == 0 && ourStart == end && end < size)
      (void)WriteAll(fd.get(), std::string(static_cast<std::size_t>(size - end), '\x1A'));
    (void)::fsync(fd.get());
  } else if (done == data.size()) {
    // Whole, with another program's lines behind it: it stays.
    note = kRecordStaysNote;
  } else if (done > 0) {
    // Another program appended behind our partial line: cutting it back
    // would cut theirs, so our part stays. The file is left ending in a
    // line end, so that whatever comes next is a line of its own.
    std::string last;
    if (::fstat(fd.get(), &now) == 0 && now.st_size > 0 &&
        ReadRange(fd.get(), now.st_size - 1, now.st_size, &last) && last[0] != '\n' && last[0] != '\r')
      (void)WriteAll(fd.get(), lineEnd);
    (void)::fsync(fd.get());
    note = kPartStaysNote;
  }
  Fail(err, FileOp::Write, note);
}

}  // namespace orbdex
