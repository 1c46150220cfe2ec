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

class OutputFile {
 public:
  // Checks and opens `name` for `tool`; null, with the reason in `error`,
  // when it may not be written. `inputs` are open descriptors of the
  // tool's inputs.
  static std::unique_ptr<OutputFile> Open(FileSystem& fs, const std::string& name,
                                          const std::vector<int>& inputs, std::string* error);
  ~OutputFile();

  // Never fails here: a failure is kept and reported by Commit.
  void Write(std::string_view bytes);
  // Puts the output in place; false with the reason in `error`. Without a
  // Commit the output is abandoned (its temporary file removed).
  bool Commit(std::string* error);

 private:
  explicit OutputFile(FileSystem& fs) : replacement_(fs) {}
  TextFile replacement_;
  int direct_ = -1;
  int failure_ = 0;  // the result code of the first failure
  std::string name_;
};

}  // namespace orbdex::tools
