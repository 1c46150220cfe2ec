#pragma once
// The help viewer and the About box.

#include "state/app.h"

namespace orbdex {

void HelpKey(App& app);

}  // namespace orbdex
