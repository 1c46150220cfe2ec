#pragma once
// Util mode: Find and Sort.

#include "screen/app.h"

namespace orbdex {

void UtilKey(App& app, KeyCode code);

}  // namespace orbdex
