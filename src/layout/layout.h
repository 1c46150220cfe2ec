#pragma once
// The layout designer: Layout mode picks a field in the field list box;
// Placing mode moves its label or value with the cursor keys.

#include "screen/app.h"

namespace orbdex {

bool EnterLayoutMode(App& app);  // Browse F2
LoopAction LayoutKey(App& app, KeyCode code);
LoopAction PlacingKey(App& app, KeyCode code);

}  // namespace orbdex
