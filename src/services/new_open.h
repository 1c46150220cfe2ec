#pragma once
// The questions that change the open DataFile: a new one, or another
// existing one.

#include <string>

#include "screen/app.h"

namespace orbdex {

// Whether the answer to "Filename for New File:" may be made into a new
// file: 0, or the code to report (5 for a file another program has open, a
// file that may not be written, no regular file, a symlink that reaches
// nothing, or another user's symlink in a shared sticky folder).
// `holdsAnything`: an existing file with something in it, which is
// replaced only with consent. `seen`: what stands at the name now, which
// the new file replaces only while it stands there (TextFile's
// CreateReplacement).
int CheckNewFileName(App& app, const std::string& name, bool* holdsAnything, NameSeen* seen);
// Asks "Confirm: Replace existing file (y/n)? "; true only for y or Y.
bool ConsentToReplace(App& app);
// How many times a name that changed between the question and the write is
// looked at and asked about again before it is refused (Error 5): another
// program that keeps changing it cannot hold the program in a loop.
inline constexpr int kLooksAtAChangedName = 3;

// Asks until a new DataFile exists, then loads it and shows record 1 in
// Browse mode. Expects the DataFile closed.
void CreateDataFile(App& app);
// Asks for a name and opens that DataFile instead of the current one.
void OpenDataFile(App& app);

}  // namespace orbdex
