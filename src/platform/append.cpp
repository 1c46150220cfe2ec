#include "platform/append.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/exit.h"
#include "platform/io.h"

namespace orbdex {

void AppendLineSafely(FileSystem& fs, std::string_view name, std::string_view line) {
  std::string path;
  if (int r = fs.Resolve(name, &path)) throw ProgramExit{r};
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) throw ProgramExit{ResultCodeFromErrno(errno, FileOp::Create)};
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
    char a = end >= 2 ? last[0] : 0, b = end >= 2 ? last[1] : last[0];
    // The new line's own line end tells the file's: LF, or CR LF.
    const bool lfFile = line.size() < 2 || line[line.size() - 2] != '\r';
    if (lfFile ? b != '\n' : b != '\r' && !(b == '\n' && a == '\r')) data = lfFile ? "\n" : "\r\n";
  }
  data.append(line);
  int err = fs.Fault(FileOp::Write, path);
  if (!err && !WriteAll(fd, data, end)) err = errno ? errno : EIO;
  off_t newSize = end + static_cast<off_t>(data.size());
  if (!err && newSize < size) {
    err = fs.Fault(FileOp::Truncate, path);
    if (!err && ::ftruncate(fd, newSize) != 0) err = errno;
  }
  if (!err) {
    err = fs.Fault(FileOp::Sync, path);
    if (!err && ::fsync(fd) != 0 && errno != EINVAL) err = errno;
  }
  if (err) {
    // Put back what was there: no half line stays behind.
    if (::ftruncate(fd, size) == 0 &&
        WriteAll(fd, std::string_view(tail).substr(static_cast<std::size_t>(end - tailStart)), end))
      ::fsync(fd);
    fail(err, FileOp::Write);
  }
  if (::close(fd) != 0 && errno != EINTR) throw ProgramExit{ResultCodeFromErrno(errno, FileOp::Close)};
}

}  // namespace orbdex
