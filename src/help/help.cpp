#include "help/help.h"

namespace orbdex {

// A stand-in until the help viewer exists: Help is never entered, so every
// caller goes on in its own mode, as it does when no help file is found.
bool ShowHelp(App&) { return false; }

void HelpKey(App&) {}

}  // namespace orbdex
