#include "layout/layout.h"

namespace orbdex {

// Layout mode is not reachable yet: Browse F2 does not enter it.
void LayoutKey(App&) {}
void PlacingKey(App&) {}

}  // namespace orbdex
