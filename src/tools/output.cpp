#include "tools/output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/exit.h"
#include "platform/io.h"
#include "store/datafile.h"
#include "tools/common.h"
#include "tools/signals.h"

namespace orbdex::tools {

namespace {

constexpr std::size_t kDirectBuffer = 64 * 1024;

// All of `bytes` to `fd`; 0 or the errno of the failure.
int WriteOut(int fd, std::string_view bytes) {
  return WriteAll(fd, bytes) ? 0 : errno;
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

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the regular file of `st` is one of `inputs`.
bool IsAnInput(const struct stat& st, const std::vector<int>& inputs) {
  for (int fd : inputs) {
    struct stat in {};
    if (::fstat(fd, &in) == 0 && SameFile(in, st)) return true;
  }
  return false;
}

}  // namespace

StandardOutputBuffer::StandardOutputBuffer() {
  setp(buffer_, buffer_ + sizeof buffer_);
}

StandardOutputBuffer::~StandardOutputBuffer() {
  Drain();
}

bool StandardOutputBuffer::Drain() {
  const std::size_t n = static_cast<std::size_t>(pptr() - pbase());
  setp(buffer_, buffer_ + sizeof buffer_);
  if (failed_) return false;
  if (n > 0 && !WriteAll(STDOUT_FILENO, std::string_view(buffer_, n))) failed_ = errno ? errno : EIO;
  return failed_ == 0;
}

StandardOutputBuffer::int_type StandardOutputBuffer::overflow(int_type c) {
  if (!Drain()) return traits_type::eof();
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

std::streamsize StandardOutputBuffer::xsputn(const char* s, std::streamsize n) {
  const auto size = static_cast<std::size_t>(n);
  if (size <= static_cast<std::size_t>(epptr() - pptr())) {
    std::memcpy(pptr(), s, size);
    pbump(static_cast<int>(n));
    return n;
  }
  // More than the buffer has room for: what is held goes, then these
  // bytes into the buffer, or straight on when they would fill it.
  if (!Drain()) return 0;
  if (size < sizeof buffer_) {
    std::memcpy(pptr(), s, size);
    pbump(static_cast<int>(n));
    return n;
  }
  if (!WriteAll(STDOUT_FILENO, std::string_view(s, size))) {
    failed_ = errno ? errno : EIO;
    return 0;
  }
  return n;
}

int StandardOutputBuffer::sync() {
  return Drain() ? 0 : -1;
}

bool OutputWritten(const char* tool, std::ostream& out, std::ostream& err) {
  out.flush();
  if (out) return true;
  const auto* own = dynamic_cast<const StandardOutputBuffer*>(out.rdbuf());
  const int e = own ? own->failedErrno() : 0;
  err << tool << ": standard output: " << (e ? std::strerror(e) : "the write failed") << "\n";
  return false;
}

int StatusAfterOutput(const char* tool, int status, std::ostream& out, std::ostream& err) {
  return OutputWritten(tool, out, err) ? status : 2;
}

bool IsStandardOutput(int fd) {
  struct stat so {
  }, in{};
  return ::fstat(STDOUT_FILENO, &so) == 0 && S_ISREG(so.st_mode) && ::fstat(fd, &in) == 0 && SameFile(in, so);
}

int DescriptorNamed(std::string_view name) {
  if (name == "-" || name == "/dev/stdout") return STDOUT_FILENO;
  if (name == "/dev/stderr") return STDERR_FILENO;
  if (name == "/dev/stdin") return STDIN_FILENO;
  for (std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    if (name.substr(0, prefix.size()) != prefix) continue;
    std::string_view digits = name.substr(prefix.size());
    if (digits.empty() || digits.size() > 9) return -1;
    int n = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return -1;
      n = n * 10 + (c - '0');
    }
    return n;
  }
  return -1;
}

std::unique_ptr<OutputFile> OutputFile::Open(FileSystem& fs, const OutputRequest& request,
                                             std::string* error) {
  std::unique_ptr<OutputFile> out(new OutputFile(fs));
  out->name_ = request.name == "-" ? "standard output" : request.name;
  // Standard output and the other names of a descriptor: that descriptor.
  const int named = DescriptorNamed(request.name);
  const bool opened =
      named >= 0 ? out->OpenDescriptor(named, request, error) : out->OpenName(fs, request, error);
  return opened ? std::move(out) : nullptr;
}

bool OutputFile::HoldBack(const OutputRequest& request, std::string* error) {
  if (!request.holdBack) return true;
  spool_.Reset(UnnamedTemporaryFile());
  if (spool_) return true;
  *error = "cannot hold back the output for " + Shown(name_) +
           " in the temporary folder: " + ReasonOfErrno(errno, FileOp::Create);
  return false;
}

// A direct output: `fd` open on it. A regular file behind it (standard
// output redirected to a file) is written where it stands, as the shell
// opened it, but never when it is an input (`... FILE >> FILE` would read
// what it writes without end).
bool OutputFile::OpenDirect(int fd, const OutputRequest& request, std::string* error) {
  direct_.Reset(fd);
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && IsAnInput(st, request.inputs)) {
    *error = request.name == "-" || request.name == "/dev/stdout"
                 ? std::string(kStandardOutputIsInput)
                 : Shown(name_) + " is the input: writing it would destroy what is read";
    return false;
  }
  return HoldBack(request, error);
}

bool OutputFile::OpenDescriptor(int named, const OutputRequest& request, std::string* error) {
  int fd = ::fcntl(named, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) {
    *error = "cannot write " + Shown(name_) + ": " + ReasonOfErrno(errno, FileOp::Write);
    return false;
  }
  return OpenDirect(fd, request, error);
}

// What the name reaches, when it is no regular file (a pipe, a terminal,
// a device): written as it is. Opened without O_NONBLOCK, so a named pipe
// waits for its reader. One that became a regular file between the look
// and the open is replaced as one, never written over in place: `seen`
// looks at it anew.
OutputFile::Opened OutputFile::OpenNotRegular(const std::string& path, NameSeen* seen,
                                              const OutputRequest& request, std::string* error) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
  if (!fd) {
    *error = "cannot write " + Shown(name_) + ": " + ReasonOfErrno(errno, FileOp::Create);
    return Opened::kFailed;
  }
  struct stat now {};
  if (::fstat(fd.get(), &now) == 0 && !S_ISREG(now.st_mode))
    return OpenDirect(fd.Release(), request, error) ? Opened::kDirect : Opened::kFailed;
  fd.Reset();
  *seen = LookAtName(path);
  if (seen->regular()) return Opened::kRegular;
  *error = "cannot write " + Shown(name_) + ": it changed while it was looked at";
  return Opened::kFailed;
}

// The regular file `st` that stands at the name: replaced only when it is
// no input, no other program holds it, and it is empty or --force says so.
bool OutputFile::TakeExisting(const struct stat& st, const OutputRequest& request, std::string* error) {
  const std::string shown = Shown(name_);
  if (IsAnInput(st, request.inputs)) {
    *error = shown + " is the input: writing it would destroy what is read";
    return false;
  }
  // Held from here until the replacement is in place.
  if (!lock_.Take(request.name)) {
    *error = shown + " is open in Orbdex or another Orbdex tool";
    return false;
  }
  if (!request.force && st.st_size > 0) {
    *error = shown + " exists and is not empty (--force replaces it)";
    return false;
  }
  // The replacement takes what the replaced file carries (attributes,
  // ACL, group, owner, mode) when it is made (TextFile::CreateReplacement).
  replacing_ = true;
  return true;
}

bool OutputFile::OpenName(FileSystem& fs, const OutputRequest& request, std::string* error) {
  const std::string shown = Shown(name_);
  std::string path;
  if (int code = fs.Resolve(request.name, &path)) {
    *error = "cannot write " + shown + ": " + Reason(code, 0);
    return false;
  }
  // What stands at the name now: the output replaces only that, and a new
  // output takes the name only where nothing bears it then.
  NameSeen seen = LookAtName(path);
  const bool exists = seen.reaches;
  if (seen.exists && !seen.reaches) {
    // A link that reaches nothing: the file would be made wherever its
    // owner pointed it.
    *error = "cannot write " + shown + ": " +
             Reason(seen.statErr == ELOOP ? exitcode::kSymlinkLoop : exitcode::kAccessDenied, seen.statErr);
    return false;
  }
  if (!MayFollowLink(seen)) {
    *error = "cannot write " + shown + ": " + Reason(exitcode::kAccessDenied, EACCES) +
             " (another user's symlink in a shared folder)";
    return false;
  }
  if (exists && !S_ISREG(seen.target.st_mode)) {
    const Opened opened = OpenNotRegular(path, &seen, request, error);
    if (opened != Opened::kRegular) return opened == Opened::kDirect;
  }
  if (exists && !TakeExisting(seen.target, request, error)) return false;
  return CreateReplacement(fs, request, seen, error);
}

bool OutputFile::CreateReplacement(FileSystem& fs, const OutputRequest& request, const NameSeen& seen,
                                   std::string* error) {
  SignalsHeld held;
  if (!replacement_.CreateReplacement(request.name, kRewriteTempName, seen)) {
    const int sysErr = errno;
    const int code = fs.TakeResult();
    *error =
        "cannot write " + Shown(name_) + ": " +
        (code == kNameNotAsSeen ? std::string("it changed while it was looked at") : Reason(code, sysErr));
    return false;
  }
  RemoveOnSignal(replacement_.hostPath());
  return true;
}

OutputFile::~OutputFile() {
  SignalsHeld held;
  if (replacement_.IsOpen()) RemoveOnSignal("");
  replacement_.CloseQuietly();
}

void OutputFile::Write(std::string_view bytes) {
  if (failure_) return;
  if (direct_.valid()) {
    buffer_.append(bytes);
    if (buffer_.size() >= kDirectBuffer) FlushDirect();
    return;
  }
  try {
    errno = 0;
    replacement_.Write(bytes);
  } catch (const ProgramExit& e) {
    failureErrno_ = errno;
    failure_ = e.code;
  }
}

void OutputFile::FlushDirect() {
  if (!failure_) {
    if (int e = WriteOut(spool_ ? spool_.get() : direct_.get(), buffer_)) {
      failureErrno_ = e;
      failure_ = ResultCodeFromErrno(e, FileOp::Write);
    }
  }
  buffer_.clear();
}

bool OutputFile::Commit(std::string* error) {
  auto fail = [&](int e, FileOp op) {
    failureErrno_ = e;
    failure_ = ResultCodeFromErrno(e, op);
  };
  if (!failure_ && direct_.valid()) {
    FlushDirect();
    if (spool_.valid() && !failure_) {
      // What was held back goes out now, read back from its spool.
      if (::lseek(spool_.get(), 0, SEEK_SET) != 0) fail(errno, FileOp::Read);
      std::string chunk(kDirectBuffer, '\0');
      while (!failure_) {
        ssize_t n = ::read(spool_.get(), chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail(errno, FileOp::Read);
        if (n <= 0) break;
        if (int e = WriteOut(direct_.get(), std::string_view(chunk.data(), static_cast<std::size_t>(n))))
          fail(e, FileOp::Write);
      }
    }
  }
  if (!failure_) {
    if (direct_.valid()) {
      if (int e = direct_.Close()) fail(e, FileOp::Close);
    } else {
      // The rename and the handler's forgetting of the temporary file are
      // one step: a signal comes before both or after both. A file that
      // another program made at a new output's name meanwhile, or put in
      // place of the one checked, is left as it is.
      SignalsHeld held;
      try {
        errno = 0;
        UniqueFd kept(replacement_.CloseKeepingDescriptor());
        RemoveOnSignal("");
        // The new file stays locked up to here (its lock taken when it was
        // made passes to lock_), its predecessor too; both go below.
        lock_.Adopt(std::move(kept));
      } catch (const ProgramExit& e) {
        failureErrno_ = errno;
        failure_ = e.code;
        // A new file that found its name changed is still there: it goes
        // before the handler forgets it.
        replacement_.CloseQuietly();
        RemoveOnSignal("");
      }
      lock_.Release();
      if (failure_ && replacement_.nameChanged()) {
        *error = Shown(name_) +
                 (replacing_ ? " was changed or replaced by another program while the output was written"
                             : " was made by another program while the output was written") +
                 ": left as it is";
        return false;
      }
    }
  }
  if (failure_)
    *error = (name_ == "standard output" ? "standard output: " : "writing " + Shown(name_) + " failed: ") +
             Reason(failure_, failureErrno_);
  return failure_ == 0;
}

}  // namespace orbdex::tools
