#pragma once
// The questions that change the open DataFile: a new one, or another
// existing one.

#include "screen/app.h"

namespace orbdex {

// Asks until a new DataFile exists, then loads it and shows record 1 in
// Browse mode. Expects the DataFile closed.
void CreateDataFile(App& app);
// Asks for a name and opens that DataFile instead of the current one.
void OpenDataFile(App& app);

}  // namespace orbdex
