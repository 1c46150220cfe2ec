#pragma once
// The EnvironmentFile "C:\_DAT\ORBDEX.ENV": the title line, the DataFile's
// name and the HelpFile's name, carried from one run to the next.

#include "screen/app.h"

namespace orbdex {

inline constexpr const char* kEnvironmentFileName = "C:\\_DAT\\ORBDEX.ENV";

// Reads it at start-up; false (after CheckIo's report, unless `quietly`)
// when it cannot be opened.
bool ReadEnvironmentFile(App& app, bool quietly = false);
// Writes it at a normal end, its lines ending as the one read did; false
// (after CheckIo's report) when it cannot be made or the system refuses to
// put it in place. A write that fails (a full disk) throws, the old file
// left as it was. `quietly`: nothing is shown and nothing waited for,
// whatever fails.
bool WriteEnvironmentFile(App& app, bool quietly = false);

}  // namespace orbdex
