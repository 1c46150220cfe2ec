#pragma once
// The questions that change the open DataFile: a new one, or another
// existing one.

#include <string>

#include "screen/app.h"

namespace orbdex {

// Whether the answer to "Filename for New File:" may be made into a new
// file: 0, or the code to report (5 for a file another program has open, a
// file that may not be written, or no regular file). `holdsAnything`: an
// existing file with something in it, which is replaced only with consent.
int CheckNewFileName(App& app, const std::string& name, bool* holdsAnything);
// Asks "Confirm: Replace existing file (y/n)? "; true only for y or Y.
bool ConsentToReplace(App& app);

// Asks until a new DataFile exists, then loads it and shows record 1 in
// Browse mode. Expects the DataFile closed.
void CreateDataFile(App& app);
// Asks for a name and opens that DataFile instead of the current one.
void OpenDataFile(App& app);

}  // namespace orbdex
