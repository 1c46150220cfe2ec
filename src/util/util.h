#pragma once
// Util mode: Find and Sort.

#include "state/app.h"

namespace orbdex {

void UtilKey(App& app);

}  // namespace orbdex
