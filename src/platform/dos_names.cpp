#include "platform/dos_names.h"

#include <dirent.h>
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
