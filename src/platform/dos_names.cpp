#include "platform/dos_names.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/cp437.h"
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

bool IsAscii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// Decodes one UTF-8 character at `at` (advanced past it); false, leaving
// `at` alone, for bytes that are no valid character (overlong forms,
// surrogates and code points past U+10FFFF included).
bool DecodeUtf8(std::string_view s, std::size_t* at, char32_t* cp) {
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  std::size_t i = *at;
  unsigned char first = b(i);
  int need = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  char32_t c = 0;
  if (first < 0x80) {
    *cp = first;
    *at = i + 1;
    return true;
  } else if (first >= 0xC2 && first <= 0xDF) {
    need = 1;
    c = first & 0x1F;
  } else if (first >= 0xE0 && first <= 0xEF) {
    need = 2;
    c = first & 0x0F;
    if (first == 0xE0) lo = 0xA0;
    if (first == 0xED) hi = 0x9F;
  } else if (first >= 0xF0 && first <= 0xF4) {
    need = 3;
    c = first & 0x07;
    if (first == 0xF0) lo = 0x90;
    if (first == 0xF4) hi = 0x8F;
  } else {
    return false;
  }
  if (s.size() - i <= static_cast<std::size_t>(need)) return false;
  for (int k = 1; k <= need; ++k) {
    unsigned char n = b(i + static_cast<std::size_t>(k));
    if (n < lo || n > hi) return false;
    lo = 0x80;
    hi = 0xBF;
    c = (c << 6) | (n & 0x3F);
  }
  *cp = c;
  *at = i + static_cast<std::size_t>(need) + 1;
  return true;
}

bool IsUtf8(std::string_view s) {
  char32_t cp;
  for (std::size_t at = 0; at < s.size();)
    if (!DecodeUtf8(s, &at, &cp)) return false;
  return true;
}

// Code page 437 letters in UTF-8.
std::string Cp437ToUtf8(std::string_view s) {
  std::string out;
  for (char c : s) AppendUtf8(cp437::ToUnicode(static_cast<unsigned char>(c)), &out);
  return out;
}

bool IsSeparator(char c) {
  return c == '/' || c == '\\';
}

// The entry of folder `base` that a part of a name stands for, and in
// `form` the host name the part is kept as. The host names the part may
// stand for are looked for in order: typed code page 437 letters name the
// file by their UTF-8 under a UTF-8 locale, else by the bytes themselves
// (as older versions made it); a part that is UTF-8 already is the host's
// own name. Each is looked for as it is, then case-blind; a new file gets
// the first form.
std::string EntryFor(const std::string& base, std::string_view part, bool utf8Names, std::string* form) {
  std::vector<std::string> forms{std::string(part)};
  if (utf8Names && !IsAscii(part)) {
    if (IsUtf8(part))
      forms.push_back(Cp437ToUtf8(part));
    else
      forms.insert(forms.begin(), Cp437ToUtf8(part));
  }
  for (const std::string& f : forms)
    if (part == "." || part == ".." || NameExists(JoinPath(base, f))) {
      *form = f;
      return f;
    }
  for (const std::string& f : forms)
    if (std::string other = FindCaseBlind(base, f); !other.empty()) {
      *form = f;
      return other;
    }
  *form = forms[0];
  return forms[0];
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
    const std::string old = home.empty() ? std::string() : home + "/.local/share/orbdex/C";
    // XDG_DATA_HOME only as an absolute path (the XDG rule: a relative one
    // is to be ignored); while only the old place holds drive C, it stays
    // there, so that a user who sets the variable later loses nothing.
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') {
      std::string place = JoinPath(xdg, "orbdex/C");
      if (IsFolder(place) || old.empty() || !IsFolder(old)) map.roots[2] = place;
    }
    if (map.roots[2].empty()) map.roots[2] = old;
    map.defaultDriveC = !map.roots[2].empty();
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

int FileSystem::Resolve(std::string_view name, std::string* hostPath, std::string* hostName) const {
  std::string base;
  std::string spelling;  // the name in the host's bytes, drive and separators as given
  std::string_view rest = name;
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
    int drive = (name[0] & ~0x20) - 'A';
    const std::string& root = drives_.roots[drive];
    // A drive without a folder does not exist; a drive whose folder is
    // missing (drive C before anything made it) has no such path.
    if (root.empty()) return exitcode::kInvalidDrive;
    if (!IsFolder(root)) return exitcode::kPathNotFound;
    base = root;
    spelling = name.substr(0, 2);
    rest.remove_prefix(2);
  } else if (!name.empty() && IsSeparator(name[0])) {
    base = "/";
  } else {
    base = cwd_;
  }
  while (!rest.empty()) {
    if (IsSeparator(rest[0])) {
      spelling.push_back(rest[0]);
      rest.remove_prefix(1);
      continue;
    }
    std::size_t end = 0;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    std::string_view part = rest.substr(0, end);
    rest.remove_prefix(end);
    std::string form;
    const std::string entry = EntryFor(base, part, utf8Names_, &form);
    base = JoinPath(base, entry);
    spelling += form;
  }
  // The name the program keeps is at most 255 bytes of the host's; typed
  // letters whose UTF-8 runs past that name no host file.
  if (spelling.size() > kLongestName && spelling.size() > name.size()) return exitcode::kNameTooLong;
  *hostPath = base;
  if (hostName) *hostName = spelling;
  return 0;
}

std::string FileSystem::HostName(std::string_view name) const {
  std::string path, host;
  return Resolve(name, &path, &host) == 0 ? host : std::string(name);
}

std::string FileSystem::ShownName(std::string_view name) const {
  if (!utf8Names_ || IsAscii(name) || !IsUtf8(name)) return std::string(name);
  std::string shown;
  char32_t cp;
  for (std::size_t at = 0; at < name.size() && DecodeUtf8(name, &at, &cp);) {
    auto byte = cp437::FromUnicode(cp);
    // A control byte would act on the screen instead of showing.
    shown.push_back(byte && *byte >= 0x20 && *byte != 0x7F ? static_cast<char>(*byte) : '?');
  }
  return shown;
}

int FileSystem::Delete(std::string_view name) {
  std::string path;
  if (int r = Resolve(name, &path)) return r;
  if (int err = Fault(FileOp::Delete, path)) return ResultCodeFromErrno(err, FileOp::Delete);
  if (::unlink(path.c_str()) != 0) return ResultCodeFromErrno(errno, FileOp::Delete);
  return 0;
}

}  // namespace orbdex
