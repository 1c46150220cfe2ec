#pragma once
// Util mode: Find and Sort.

#include "screen/app.h"

namespace orbdex {

LoopAction UtilKey(App& app, KeyCode code);

}  // namespace orbdex
