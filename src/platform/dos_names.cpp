#include "platform/dos_names.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/paths.h"

namespace orbdex {
namespace {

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
    std::string home;
    if (const char* h = std::getenv("HOME"); h && *h) {
      home = h;
    } else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir) {
      home = pw->pw_dir;
    }
    if (!home.empty()) {
      map.roots[2] = home + "/.local/share/orbdex/C";
      map.defaultDriveC = true;
    }
  }
  return map;
}

void MakeDefaultDriveC(const DriveMap& drives) {
  if (!drives.defaultDriveC) return;
  // Each folder on the way, as mkdir -p makes them; one that cannot be made
  // shows later as the path not found that it is.
  const std::string dat = drives.roots[2] + "/_DAT";
  for (std::size_t at = 0; (at = dat.find('/', at + 1)) != std::string::npos;)
    ::mkdir(dat.substr(0, at).c_str(), 0777);
  ::mkdir(dat.c_str(), 0777);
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
    // A drive without a folder does not exist; a drive whose folder is
    // missing (drive C before anything made it) has no such path.
    if (root.empty()) return exitcode::kInvalidDrive;
    if (!IsFolder(root)) return exitcode::kPathNotFound;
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
    std::string exact = JoinPath(base, part);
    if (part == "." || part == ".." || NameExists(exact)) {
      base = exact;
      continue;
    }
    std::string other = FindCaseBlind(base, part);
    base = other.empty() ? exact : JoinPath(base, other);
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

}  // namespace orbdex
