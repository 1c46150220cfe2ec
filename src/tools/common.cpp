/*
 * Opens a tool's input, a named file or standard input for "-", and reports a failure as one line
 * on the error stream. OpenInput builds the file system, obtains a descriptor and hands it to a
 * TextFile; for a name, OpenNamedInput resolves and opens it. Failures carry a result code and an
 * errno to Reason, which picks the wording.
 */
#include "tools/common.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/exit.h"
#include "platform/io.h"
#include "platform/paths.h"
#include "platform/pause_point.h"

namespace orbdex::tools {

std::unique_ptr<FileSystem> ToolFileSystem(const ToolHooks& hooks) {
  char cwd[PATH_MAX];
  auto fs = std::make_unique<FileSystem>(DriveMap::FromEnvironment(), ::getcwd(cwd, sizeof cwd) ? cwd : ".");
  // A hook given by the caller takes precedence over the environment's pause point.
  fs->faultHook = hooks.faultHook ? hooks.faultHook : PausePointFromEnvironment();
  return fs;
}

std::string Reason(int code, int err) {
  // An errno that does not give this code belongs to something else.
  bool fits = false;
  // The system's text is used only if errno maps to `code` for one of these operations; errno 0
  // never fits.
  for (FileOp op : {FileOp::OpenRead, FileOp::Read, FileOp::Write})
    fits = fits || (err != 0 && ResultCodeFromErrno(err, op) == code);
  if (code == exitcode::kPathNotFound && err == ENOENT) fits = true;  // a folder on the way
  const std::string why = fits ? std::strerror(err) : ResultCodeText(code);
  return why + " (error " + std::to_string(code) + ")";
}

std::string ReasonOfErrno(int err, FileOp op) {
  return Reason(ResultCodeFromErrno(err, op), err);
}

namespace {

void CannotRead(const char* tool, const std::string& what, int code, int sysErr, std::ostream& err) {
  err << tool << ": cannot read " << what << ": " << Reason(code, sysErr) << "\n";
}

}  // namespace

int OpenNamedInput(const char* tool, FileSystem& fs, const std::string& name, std::string* path,
                   std::ostream& err) {
  // Stays 0 when Resolve fails, so Reason uses the code's own text.
  int sysErr = 0;
  int code = fs.Resolve(name, path);
  if (code) {
    CannotRead(tool, Shown(name), code, sysErr, err);
    return -1;
  }
  const int fd = OpenRegularFile(*path, O_RDONLY, 0, &sysErr);
  if (fd >= 0) return fd;
  code = ResultCodeFromErrno(sysErr, FileOp::OpenRead);
  // A missing folder changes the code but leaves errno at ENOENT, the pair Reason accepts
  // specially.
  if (code == exitcode::kFileNotFound && !IsFolder(FolderOf(*path))) code = exitcode::kPathNotFound;
  // A FIFO, device or socket: no file access, said as such.
  if (sysErr == EISDIR && !IsFolder(*path)) sysErr = 0;
  CannotRead(tool, Shown(name), code, sysErr, err);
  return -1;
}

OpenedFile OpenInput(const char* tool, const std::string& input, const ToolHooks& hooks, std::ostream& err) {
  OpenedFile o;
  o.fs = ToolFileSystem(hooks);
  int fd = -1;
  std::string path;
  if (input != "-") {
    fd = OpenNamedInput(tool, *o.fs, input, &path, err);
  } else {
    o.standardInput = true;
    // A close-on-exec duplicate, so the TextFile never holds descriptor 0 itself.
    fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    const int sysErr = errno;
    if (fd < 0)
      CannotRead(tool, "standard input", ResultCodeFromErrno(sysErr, FileOp::OpenRead), sysErr, err);
  }
  // The failure is already reported; `file` stays null though `fs` is set.
  if (fd < 0) return o;
  o.file = std::make_unique<TextFile>(*o.fs);
  o.file->OpenDescriptor(fd, path);
  return o;
}

}  // namespace orbdex::tools
