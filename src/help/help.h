#pragma once
// The help viewer and the About box.

#include "state/app.h"

namespace orbdex {

// Shows the help section of the current mode; false when Help was not entered
// (no help file located), and the calling mode goes on.
bool ShowHelp(App& app);
void HelpKey(App& app);

}  // namespace orbdex
