/*
 * Turns a failed operation's errno into a result code, and a result code into the words of an
 * error report; both are plain switches that keep no state.
 */
#include "platform/result_codes.h"

#include <cerrno>

namespace orbdex {

int ResultCodeFromErrno(int err, FileOp op) {
  switch (err) {
    case 0: return 0;
    // The errno alone can't tell a missing file from a missing folder, so TextFile's opens check
    // the folder themselves and turn this 2 into 3.
    case ENOENT: return exitcode::kFileNotFound;
    case ENOTDIR: return exitcode::kPathNotFound;
    case ENAMETOOLONG: return exitcode::kNameTooLong;
    case ELOOP: return exitcode::kSymlinkLoop;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY: return exitcode::kAccessDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return exitcode::kDiskFull;
    case EMFILE:
    case ENFILE: return exitcode::kTooManyOpenFiles;
    // The operation decides here: EIO gives 100 for a Read, but 162 for a Write or Sync.
    case EIO: return op == FileOp::Read ? exitcode::kReadFault : exitcode::kDeviceFault;
    default: return op == FileOp::Read ? exitcode::kReadFault : exitcode::kGeneralFailure;
  }
}

const char* ResultCodeText(int code) {
  switch (code) {
    case exitcode::kFileNotFound: return "File not found";
    case exitcode::kPathNotFound: return "Path not found";
    case exitcode::kAccessDenied: return "No File access";
    case exitcode::kInvalidDrive: return "Invalid Drive No";
    case exitcode::kReadFault: return "Disk read error";
    case exitcode::kDiskFull: return "Disk write error";
    case exitcode::kDriveNotReady: return "Drive not ready";
    // Codes with no case above, such as 4, 40 and 206, end here, and so does 0.
    default: return "Other";
  }
}

}  // namespace orbdex
