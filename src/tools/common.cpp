#include "tools/common.h"

#include <unistd.h>

#include <climits>

#include "state/product.h"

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

}  // namespace orbdex::tools
