#pragma once
// Browse mode, where the program starts and every mode returns; Edit mode.

#include "state/app.h"

namespace orbdex {

void BrowseKey(App& app);
void EditKey(App& app);

}  // namespace orbdex
