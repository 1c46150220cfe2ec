#pragma once
// Appending a line to a file so that it is there whole or not at all, beside
// other programs that append to it at the same moment.

#include <string_view>

#include "platform/dos_names.h"

namespace orbdex {

struct AppendResult {
  bool appended = false;
  // Not appended: the offset of a byte 26 that bytes other than byte 26
  // follow (another program's lines, as a rule). Cutting there would cut
  // them; the caller first rewrites the file without its bytes 26.
  long long ctrlZAt = -1;
  // Appended, after lines another program appended since the file was
  // looked at (the kernel put ours behind theirs).
  bool behindOthers = false;
};

// Appends one line to a closed file, in append mode (O_APPEND: a line
// another program appends at the same moment stays whole), all or nothing:
// - a byte 26 within 128 bytes of the end (of the end now, or of `readEnd`,
//   where the file ended when it was read) ends the text: where nothing but
//   bytes 26 follow it, and the size is still the one looked at, the file
//   is cut there and the line takes its place; where anything else follows
//   it, nothing is written and AppendResult says where it is;
// - a last line without a line end is ended first; `line` ends in its
//   file's line end (LF, or CR LF), which tells which one that is;
// - after a failure the file is cut back to where it was only while
//   nothing was appended behind our bytes; otherwise a partial line of ours
//   is closed with a line end (no other program's line is cut). A failure
//   ends the program, and the fatal report says which it was.
AppendResult AppendLineSafely(FileSystem& fs, std::string_view name, std::string_view line,
                              long long readEnd = -1);

}  // namespace orbdex
