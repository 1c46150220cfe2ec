#include "tools/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/exit.h"
#include "platform/io.h"
#include "store/datafile.h"
#include "store/lock.h"

namespace orbdex::tools {

namespace {

constexpr std::size_t kDirectBuffer = 64 * 1024;

// All of `bytes` to `fd`; 0 or the result code of the failure.
int WriteOut(int fd, std::string_view bytes) {
  return WriteAll(fd, bytes) ? 0 : ResultCodeFromErrno(errno, FileOp::Write);
}

// A file without a name in the temporary folder, gone when closed.
int UnnamedTemporaryFile() {
  const char* dir = std::getenv("TMPDIR");
  std::string folder = dir && *dir ? dir : "/tmp";
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  std::string name = folder + "/orbdex-output.XXXXXX";
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(name.c_str());
  return fd;
}

}  // namespace

bool IsStandardOutput(int fd) {
  struct stat so {
  }, in{};
  return ::fstat(STDOUT_FILENO, &so) == 0 && S_ISREG(so.st_mode) && ::fstat(fd, &in) == 0 &&
         in.st_dev == so.st_dev && in.st_ino == so.st_ino;
}

std::unique_ptr<OutputFile> OutputFile::Open(FileSystem& fs, const std::string& name,
                                             const std::vector<int>& inputs, std::string* error,
                                             bool holdBack) {
  std::unique_ptr<OutputFile> out(new OutputFile(fs));
  out->name_ = name;
  auto holdsBack = [&] {
    if (!holdBack || (out->spool_ = UnnamedTemporaryFile()) >= 0) return true;
    *error = "cannot hold back the output for " + name + " in the temporary folder (error " +
             std::to_string(ResultCodeFromErrno(errno, FileOp::Create)) + ")";
    return false;
  };
  // "-": standard output, written as it is (unless it is the input, as in
  // `... FILE >> FILE`, which would read what it writes without end).
  if (name == "-") {
    out->name_ = "standard output";
    for (int fd : inputs)
      if (IsStandardOutput(fd)) {
        *error = kStandardOutputIsInput;
        return nullptr;
      }
    out->direct_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (out->direct_ < 0) {
      *error = "cannot write standard output (error " +
               std::to_string(ResultCodeFromErrno(errno, FileOp::Write)) + ")";
      return nullptr;
    }
    return holdsBack() ? std::move(out) : nullptr;
  }
  std::string path;
  if (int code = fs.Resolve(name, &path)) {
    *error = "cannot write " + name + " (error " + std::to_string(code) + ")";
    return nullptr;
  }
  struct stat st {};
  bool exists = ::stat(path.c_str(), &st) == 0;
  if (exists) {
    for (int fd : inputs) {
      struct stat in {};
      if (::fstat(fd, &in) == 0 && in.st_dev == st.st_dev && in.st_ino == st.st_ino) {
        *error = name + " is the input: writing it would destroy what is read";
        return nullptr;
      }
    }
  }
  // Devices and pipes are written as they are; so is a name under /dev,
  // which may stand for a descriptor that a shell opened.
  if ((exists && !S_ISREG(st.st_mode)) || path.rfind("/dev/", 0) == 0) {
    out->direct_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (out->direct_ < 0) {
      *error = "cannot write " + name + " (error " +
               std::to_string(ResultCodeFromErrno(errno, FileOp::Create)) + ")";
      return nullptr;
    }
    return holdsBack() ? std::move(out) : nullptr;
  }
  if (exists && DataFileLock(fs).HeldElsewhere(name)) {
    *error = name + " is a DataFile open in Orbdex";
    return nullptr;
  }
  if (!out->replacement_.CreateReplacement(name, kRewriteTempName)) {
    *error = "cannot write " + name + " (error " + std::to_string(fs.TakeResult()) + ")";
    return nullptr;
  }
  return out;
}

OutputFile::~OutputFile() {
  if (direct_ >= 0) ::close(direct_);
  if (spool_ >= 0) ::close(spool_);
  replacement_.CloseQuietly();
}

void OutputFile::Write(std::string_view bytes) {
  if (failure_) return;
  if (direct_ >= 0) {
    buffer_.append(bytes);
    if (buffer_.size() >= kDirectBuffer) FlushDirect();
    return;
  }
  try {
    replacement_.Write(bytes);
  } catch (const ProgramExit& e) {
    failure_ = e.code;
  }
}

void OutputFile::FlushDirect() {
  if (!failure_) failure_ = WriteOut(spool_ >= 0 ? spool_ : direct_, buffer_);
  buffer_.clear();
}

bool OutputFile::Commit(std::string* error) {
  if (!failure_ && direct_ >= 0) {
    FlushDirect();
    if (spool_ >= 0 && !failure_) {
      // What was held back goes out now, read back from its spool.
      if (::lseek(spool_, 0, SEEK_SET) != 0) failure_ = ResultCodeFromErrno(errno, FileOp::Read);
      std::string chunk(kDirectBuffer, '\0');
      while (!failure_) {
        ssize_t n = ::read(spool_, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failure_ = ResultCodeFromErrno(errno, FileOp::Read);
        if (n <= 0) break;
        failure_ = WriteOut(direct_, std::string_view(chunk.data(), static_cast<std::size_t>(n)));
      }
    }
  }
  if (!failure_) {
    if (direct_ >= 0) {
      if (::close(direct_) != 0 && errno != EINTR) failure_ = ResultCodeFromErrno(errno, FileOp::Close);
      direct_ = -1;
    } else {
      try {
        replacement_.Close();
      } catch (const ProgramExit& e) {
        failure_ = e.code;
      }
    }
  }
  if (failure_) *error = "writing " + name_ + " failed (error " + std::to_string(failure_) + ")";
  return failure_ == 0;
}

}  // namespace orbdex::tools
