#pragma once
// Import mode: PhoneBook files and tab-separated text files.

#include "state/app.h"

namespace orbdex {

void ImportKey(App& app);

}  // namespace orbdex
