#pragma once
// The layout designer: Layout mode picks a field in the field list box;
// Placing mode moves its label or value with the cursor keys.

#include "screen/app.h"

namespace orbdex {

void EnterLayoutMode(App& app);  // Browse F2
void LayoutKey(App& app, KeyCode code);
void PlacingKey(App& app, KeyCode code);

}  // namespace orbdex
