#pragma once
// The layout designer: Layout and Placing modes.

#include "state/app.h"

namespace orbdex {

void LayoutKey(App& app);
void PlacingKey(App& app);

}  // namespace orbdex
