/*
 * Splits and joins slash-separated paths as text, asks the file system about them, and compares
 * names ignoring ASCII case.
 */
#include "platform/paths.h"

#include <sys/stat.h>

namespace orbdex {
namespace {

char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

}  // namespace

std::string FolderOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  // A slash at index 0 is kept: "/a" gives "/", while "a/b" gives "a".
  return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

std::string BaseNameOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string JoinPath(const std::string& base, std::string_view part) {
  std::string r = base;
  // An empty base gets a slash too, so joining "a" to it gives "/a".
  if (r.empty() || r.back() != '/') r.push_back('/');
  r.append(part);
  return r;
}

bool IsFolder(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool NameExists(const std::string& p) {
  struct stat st {};
  // lstat does not follow a link, so one whose target is gone still counts.
  return ::lstat(p.c_str(), &st) == 0;
}

bool SameCaseBlind(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

}  // namespace orbdex
