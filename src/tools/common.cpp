#include "tools/common.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <ctime>

#include "platform/io.h"
#include "platform/paths.h"
#include "state/product.h"
#include "store/datafile.h"

namespace orbdex::tools {

bool AnswerStandardOptions(const std::string& tool, const std::vector<std::string>& args, const char* usage,
                           std::ostream& out) {
  for (const std::string& a : args) {
    if (a == "--") return false;
    if (a == "--help" || a == "-h") {
      out << usage;
      return true;
    }
    if (a == "--version") {
      out << tool << " (" << kProductTitle << ")\n";
      return true;
    }
  }
  return false;
}

OpenedFile OpenInput(const std::string& tool, const std::string& input, const char* usage,
                     std::ostream& err) {
  OpenedFile o;
  if (input.empty()) {
    err << tool << ": which DataFile?\n" << usage;
    return o;
  }
  char cwd[PATH_MAX];
  o.fs = std::make_unique<FileSystem>(DriveMap::FromEnvironment(), ::getcwd(cwd, sizeof cwd) ? cwd : ".");
  o.file = std::make_unique<TextFile>(*o.fs);
  if (!o.file->OpenRead(input)) {
    err << tool << ": cannot read " << input << " (error " << o.fs->TakeResult() << ")\n";
    o.file.reset();
  }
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
