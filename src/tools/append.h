#pragma once
// orbdex-import --append: the records of an input added to an existing
// DataFile in one safe rewrite by the program's own rules. Its lock is held
// from the first look to the rename; the file is checked for changes by
// other programs right before the rename; it is all or nothing; the
// LayoutHeader and every line stay as they are (the Ctrl-Z bytes that would
// hide lines after them are dropped, as F8 drops them), and the new lines
// end as the file's own do (LF or CR LF).
//
// Values go to the fields of the same label when every label the input
// gives is one of the DataFile's (compared case-blind, a trailing colon and
// blanks ignored; an input's own "Field N:" for a column it does not have
// counts as no label), else, with --by-position, value k to field k; a
// partial match is refused.

#include <functional>
#include <ostream>

#include "formats/source.h"
#include "platform/dos_names.h"
#include "tools/import_command_line.h"

namespace orbdex::tools {

// The exit status; messages and the summary go to `err`. `readError` gives
// the errno of a failed read of the input (0: none).
int AppendRecords(FileSystem& fs, const ImportCommandLine& cl, int inputFd, formats::ByteSource& source,
                  const std::function<int()>& readError, std::ostream& err);

}  // namespace orbdex::tools
