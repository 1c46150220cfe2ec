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

// Text from outside (a file's bytes, a file name) made safe for a terminal:
// no byte of it can move the cursor, sound the bell or start an escape
// sequence. Control bytes (C0, DEL) become \e, \t, \r, \n or \xNN, and so does
// a backslash's own "\\".
// A host name: valid UTF-8 stays, but for the C1 controls and any byte that
// is no UTF-8, which become \xNN.
std::string Shown(std::string_view hostName);
// Code page 437 bytes (a DataFile's): the characters Orbdex shows for
// them, in UTF-8, the control bytes escaped.
std::string ShownCp437(std::string_view bytes);

struct OpenedFile {
  std::unique_ptr<FileSystem> fs;
  std::unique_ptr<TextFile> file;
  bool standardInput = false;
};

// Opens `input` for reading: "-" is standard input (a pipe too); any other
// name must be a regular file (a FIFO, device or folder by name is refused
// at once, error 5). Null in `file` after telling `err` why not.
OpenedFile OpenInput(const char* tool, const std::string& input, const ToolHooks& hooks, std::ostream& err);

}  // namespace orbdex::tools
