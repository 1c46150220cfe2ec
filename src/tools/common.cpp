#include "tools/common.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

#include "platform/exit.h"
#include "platform/io.h"
#include "platform/paths.h"
#include "store/datafile.h"

namespace orbdex::tools {

std::unique_ptr<FileSystem> ToolFileSystem(const ToolHooks& hooks) {
  char cwd[PATH_MAX];
  auto fs = std::make_unique<FileSystem>(DriveMap::FromEnvironment(), ::getcwd(cwd, sizeof cwd) ? cwd : ".");
  fs->faultHook = hooks.faultHook;
  return fs;
}

std::string Reason(int code, int err) {
  // An errno that does not give this code belongs to something else.
  bool fits = false;
  for (FileOp op : {FileOp::OpenRead, FileOp::Read, FileOp::Write})
    fits = fits || (err != 0 && ResultCodeFromErrno(err, op) == code);
  if (code == exitcode::kPathNotFound && err == ENOENT) fits = true;  // a folder on the way
  const std::string why = fits ? std::strerror(err) : ResultCodeText(code);
  return why + " (error " + std::to_string(code) + ")";
}

std::string ReasonOfErrno(int err, FileOp op) {
  return Reason(ResultCodeFromErrno(err, op), err);
}

OpenedFile OpenInput(const char* tool, const std::string& input, const ToolHooks& hooks, std::ostream& err) {
  OpenedFile o;
  o.fs = ToolFileSystem(hooks);
  int fd = -1;
  std::string path;
  int code = 0, sysErr = 0;
  if (input == "-") {
    o.standardInput = true;
    fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) code = ResultCodeFromErrno(sysErr = errno, FileOp::OpenRead);
  } else if (!(code = o.fs->Resolve(input, &path))) {
    fd = OpenRegularFile(path, O_RDONLY, 0, &sysErr);
    if (fd < 0) {
      code = ResultCodeFromErrno(sysErr, FileOp::OpenRead);
      if (code == exitcode::kFileNotFound && !IsFolder(FolderOf(path))) code = exitcode::kPathNotFound;
      // A FIFO, device or socket: no file access, said as such.
      if (sysErr == EISDIR && !IsFolder(path)) sysErr = 0;
    }
  }
  if (fd < 0) {
    err << tool << ": cannot read " << (input == "-" ? "standard input" : input) << ": "
        << Reason(code, sysErr) << "\n";
    return o;
  }
  o.file = std::make_unique<TextFile>(*o.fs);
  o.file->OpenDescriptor(fd, path);
  return o;
}

std::vector<std::string> LeftoverTemporaryFiles(const std::string& folder) {
  std::vector<std::string> found;
  DIR* d = ::opendir(folder.c_str());
  if (!d) return found;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    // orbdex.tmp.* and obsort.tmp.* (and the bare names of older saves),
    // and the EnvironmentFile's ORBDEX.ENV.*, never ORBDEX.ENV itself.
    bool temp = name.rfind("ORBDEX.ENV.", 0) == 0;
    for (const char* prefix : {kRewriteTempName, kSortTempName})
      temp = temp || name.rfind(std::string(prefix) + ".", 0) == 0 || name == prefix;
    if (temp) found.push_back(JoinPath(folder, name));
  }
  ::closedir(d);
  std::sort(found.begin(), found.end());
  std::vector<std::string> left;
  const std::time_t now = std::time(nullptr);
  for (const std::string& path : found) {
    int err = 0;
    int fd = OpenRegularFile(path, O_RDONLY, 0, &err);
    if (fd < 0) continue;
    struct stat st {};
    bool old = ::fstat(fd, &st) == 0 && now - st.st_mtime >= 5;
    // Its writer holds a lock on it while it writes.
    bool held = !LockExclusive(fd);
    ::close(fd);
    if (old && !held) left.push_back(path);
  }
  return left;
}

}  // namespace orbdex::tools
