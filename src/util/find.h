#pragma once
// Find: the records from the current one on are searched for a text, with
// the letters a to z matched case-blind.

#include <string>
#include <string_view>

#include "screen/app.h"

namespace orbdex {

void FindRecord(App& app);  // Util F4

// The letters a to z become A to Z; every other byte stays.
std::string UpperCase(std::string_view text);

}  // namespace orbdex
