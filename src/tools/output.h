#pragma once
// Where a companion tool writes a file, by one rule for every tool: never
// over its own input (the same file, whatever the name), never over a
// DataFile that an Orbdex program has open; a regular file is written
// beside itself and renamed into place when complete (with the permissions
// a new file gets, or the replaced file's); anything else (a pipe, a
// terminal, /dev/stdout) is written to directly.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_names.h"
#include "platform/text_file.h"

namespace orbdex::tools {

// Whether standard output is a regular file and the one open at `fd`
// (`orbdex-export FILE >> FILE`), and what a tool says then.
bool IsStandardOutput(int fd);
inline constexpr const char* kStandardOutputIsInput =
    "standard output is the input: writing it would destroy what is read";

class OutputFile {
 public:
  // Checks and opens `name` for `tool`; null, with the reason in `error`,
  // when it may not be written. `inputs` are open descriptors of the
  // tool's inputs.
  // `holdBack`: a device or pipe gets nothing before Commit either (what
  // is written waits in an unnamed temporary file), for a tool that may
  // still decide to write nothing at all.
  static std::unique_ptr<OutputFile> Open(FileSystem& fs, const std::string& name,
                                          const std::vector<int>& inputs, std::string* error,
                                          bool holdBack = false);
  ~OutputFile();

  // Never fails here: a failure is kept and reported by Commit.
  void Write(std::string_view bytes);
  // Puts the output in place; false with the reason in `error`. Without a
  // Commit the output is abandoned (its temporary file removed).
  bool Commit(std::string* error);

 private:
  explicit OutputFile(FileSystem& fs) : replacement_(fs) {}
  // Writes what is buffered for a device or pipe (or its spool).
  void FlushDirect();

  TextFile replacement_;
  int direct_ = -1;
  int spool_ = -1;      // held back: the unnamed file the bytes wait in
  std::string buffer_;  // for direct_ (or spool_), written 64 KiB at a time
  int failure_ = 0;     // the result code of the first failure
  std::string name_;
};

}  // namespace orbdex::tools
