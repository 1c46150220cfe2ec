#include "help/help.h"

namespace orbdex {

// Help mode is not reachable yet: no F1 enters it.
void HelpKey(App&) {}

}  // namespace orbdex
