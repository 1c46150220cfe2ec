#pragma once
// What the companion tools share: their file system, the DataFile named on
// the command line opened for reading, and how they say why a file
// operation failed.

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_names.h"
#include "platform/result_codes.h"
#include "platform/shown.h"
#include "platform/text_file.h"

namespace orbdex::tools {

// What a run of a tool may be handed besides its arguments and streams:
// the tests' fault hook on its file operations.
struct ToolHooks {
  std::function<int(FileOp, const std::string& hostPath)> faultHook;
  // Plain lines taken in bulk by the vector scans (the usual way); false:
  // every line the byte-by-byte way, which the tests hold the bulk way to.
  bool bulk = true;
};

// The file system of the current folder and the drives of the environment.
std::unique_ptr<FileSystem> ToolFileSystem(const ToolHooks& hooks);

// Why a file operation failed: the system's reason and the result code,
// "No such file or directory (error 2)". `err` is the errno of the failure
// (0 when none is known: then the code's own text stands for it).
std::string Reason(int code, int err);
// The same from an errno alone.
std::string ReasonOfErrno(int err, FileOp op);

// Text from outside is made safe for a terminal by the one escaping of
// every message, Shown and ShownCp437 (platform/shown.h).

// A count and its noun in the number it takes: "1 line", "2 lines".
template <typename N>
std::string Counted(N n, const char* one, const char* more) {
  return std::to_string(n) + " " + (n == 1 ? one : more);
}

struct OpenedFile {
  std::unique_ptr<FileSystem> fs;
  std::unique_ptr<TextFile> file;
  bool standardInput = false;
};

// Opens the file `name` names (never "-") for reading: a regular file only
// (a FIFO, device or folder by name is refused at once, error 5, never
// waited on or read without end). The descriptor, with its host path in
// `path`; or -1 after telling `err` why not.
int OpenNamedInput(const char* tool, FileSystem& fs, const std::string& name, std::string* path,
                   std::ostream& err);

// Opens `input` for reading: "-" is standard input (a pipe too); any other
// name must be a regular file (a FIFO, device or folder by name is refused
// at once, error 5). Null in `file` after telling `err` why not.
OpenedFile OpenInput(const char* tool, const std::string& input, const ToolHooks& hooks, std::ostream& err);

}  // namespace orbdex::tools
