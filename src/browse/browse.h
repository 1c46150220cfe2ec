#pragma once
// Browse mode, where the program starts and to which every mode returns.

#include "state/app.h"

namespace orbdex {

void BrowseKey(App& app);

}  // namespace orbdex
