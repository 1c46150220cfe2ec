#include "tools/common.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/cp437.h"
#include "platform/exit.h"
#include "platform/io.h"
#include "platform/paths.h"
#include "platform/pause_point.h"

namespace orbdex::tools {

std::unique_ptr<FileSystem> ToolFileSystem(const ToolHooks& hooks) {
  char cwd[PATH_MAX];
  auto fs = std::make_unique<FileSystem>(DriveMap::FromEnvironment(), ::getcwd(cwd, sizeof cwd) ? cwd : ".");
  fs->faultHook = hooks.faultHook ? hooks.faultHook : PausePointFromEnvironment();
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

namespace {

void Escape(unsigned char b, std::string* out) {
  switch (b) {
    case 0x1B: *out += "\\e"; return;
    case '\t': *out += "\\t"; return;
    case '\r': *out += "\\r"; return;
    case '\n': *out += "\\n"; return;
    case '\\': *out += "\\\\"; return;
  }
  static const char kHex[] = "0123456789abcdef";
  *out += "\\x";
  *out += kHex[b >> 4];
  *out += kHex[b & 15];
}

bool Control(unsigned char b) {
  return b < 0x20 || b == 0x7F;
}

}  // namespace

std::string Shown(std::string_view name) {
  std::string out;
  for (std::size_t i = 0; i < name.size();) {
    const unsigned char b = static_cast<unsigned char>(name[i]);
    if (b < 0x80) {
      if (Control(b) || b == '\\')
        Escape(b, &out);
      else
        out += static_cast<char>(b);
      ++i;
      continue;
    }
    // One UTF-8 sequence, whole and shortest, and no C1 control.
    const std::size_t n = b >= 0xF5 ? 0 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
    bool valid = n > 0 && i + n <= name.size();
    char32_t c = n == 2 ? b & 0x1F : n == 3 ? b & 0x0F : b & 0x07;
    for (std::size_t k = 1; valid && k < n; ++k) {
      const unsigned char t = static_cast<unsigned char>(name[i + k]);
      valid = (t & 0xC0) == 0x80;
      c = (c << 6) | (t & 0x3F);
    }
    valid = valid && !(c >= 0x80 && c <= 0x9F) && !(n == 3 && c < 0x800) &&
            !(n == 4 && (c < 0x10000 || c > 0x10FFFF)) && !(c >= 0xD800 && c <= 0xDFFF);
    if (!valid) {
      Escape(b, &out);
      ++i;
      continue;
    }
    out.append(name.substr(i, n));
    i += n;
  }
  return out;
}

std::string ShownCp437(std::string_view bytes) {
  std::string out;
  for (unsigned char b : bytes) {
    if (Control(b) || b == '\\')
      Escape(b, &out);
    else if (b < 0x80)
      out += static_cast<char>(b);
    else
      AppendUtf8(cp437::ToUnicode(b), &out);
  }
  return out;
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
    err << tool << ": cannot read " << (input == "-" ? "standard input" : Shown(input)) << ": "
        << Reason(code, sysErr) << "\n";
    return o;
  }
  o.file = std::make_unique<TextFile>(*o.fs);
  o.file->OpenDescriptor(fd, path);
  return o;
}

}  // namespace orbdex::tools
