#pragma once
// Result codes of file operations, as the program reports them ("Error 2:
// File not found"), and the host's errno mapped onto them.

#include <cstddef>

namespace orbdex {

// The longest file name the program keeps, in the host's bytes (a DataFile's
// or help file's name, as the EnvironmentFile remembers it).
inline constexpr std::size_t kLongestName = 255;

namespace exitcode {
constexpr int kNormal = 0;
constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kTooManyOpenFiles = 4;
constexpr int kAccessDenied = 5;
constexpr int kInvalidDrive = 15;
constexpr int kGeneralFailure = 31;
// A symlink loop: Linux's own number for it, in the range DOS left unused.
constexpr int kSymlinkLoop = 40;
constexpr int kReadFault = 100;
constexpr int kDiskFull = 101;
constexpr int kFileNotOpen = 103;
constexpr int kNotOpenForInput = 104;
constexpr int kNotOpenForOutput = 105;
constexpr int kDriveNotReady = 152;
constexpr int kDeviceFault = 162;
// A name longer than the host takes (a part past 255 bytes, a path past
// PATH_MAX, or typed letters whose UTF-8 runs past the 255 bytes the program
// keeps): the code Windows gives a name too long.
constexpr int kNameTooLong = 206;
constexpr int kUserBreak = 255;
}  // namespace exitcode

// Operations a test can make fail, to see the program's answer to a broken
// disk; the operation also decides the code of a failure. Map: a file just
// mapped, before its pages are first read.
enum class FileOp { OpenRead, Create, Read, Write, Sync, Close, Delete, Rename, Truncate, Map };

// Maps an errno of a failed operation to a result code.
int ResultCodeFromErrno(int err, FileOp op);

// What a result code means, as an error report says it ("File not found").
const char* ResultCodeText(int code);

}  // namespace orbdex
