#pragma once
// Browse mode, where the program starts and to which every mode returns.

#include "screen/app.h"

namespace orbdex {

LoopAction BrowseKey(App& app, KeyCode code);
void DeleteRecord(App& app);  // Browse F7
void NewRecord(App& app);     // Browse F8

}  // namespace orbdex
