#pragma once
// Sort: the DataFile rewritten with its records in ascending order of one
// field, chosen in the " SORT BY " field list.

#include <cstdint>
#include <string_view>
#include <vector>

#include "screen/app.h"

namespace orbdex {

void SortSetup(App& app);    // Util F6
void SortRecords(App& app);  // Util Enter and F9

// The order in which the sort writes records whose keys are given (record n
// has keys[n - 1]): pass p takes record p if it is still unwritten, else the
// lowest-numbered unwritten one, unless some unwritten record has a strictly
// smaller key, in which case the lowest-numbered record with the smallest key
// is taken. Keys compare as unsigned byte strings. O(N log N).
std::vector<std::uint32_t> SortOrder(const std::vector<std::string_view>& keys);

}  // namespace orbdex
