#pragma once
// Appending a line to a file so that it is there whole or not at all.

#include <string_view>

#include "platform/dos_names.h"

namespace orbdex {

// Appends one line to a closed file, all or nothing: a byte 26 among the last
// 128 bytes is cut away first (the line takes its place), a last line without
// a line end is ended first, and after a failure the file is as it was. A
// failure ends the program. `line` ends in its file's line end (LF, or
// CR LF), which also ends an unended last line.
void AppendLineSafely(FileSystem& fs, std::string_view name, std::string_view line);

}  // namespace orbdex
