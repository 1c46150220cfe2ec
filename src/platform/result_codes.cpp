#include "platform/result_codes.h"

#include <cerrno>

namespace orbdex {

int ResultCodeFromErrno(int err, FileOp op) {
  switch (err) {
    case 0: return 0;
    case ENOENT: return exitcode::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return exitcode::kPathNotFound;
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
    case EIO: return op == FileOp::Read ? exitcode::kReadFault : exitcode::kDeviceFault;
    default: return op == FileOp::Read ? exitcode::kReadFault : exitcode::kGeneralFailure;
  }
}

}  // namespace orbdex
