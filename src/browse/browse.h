#pragma once
// Browse mode, where the program starts and to which every mode returns.

#include "screen/app.h"

namespace orbdex {

LoopAction BrowseKey(App& app, KeyCode code);
void DeleteRecord(App& app);  // Browse F7
void NewRecord(App& app);     // Browse F8

// The field after (or before) `field`, round from 10 to 1 and back.
inline std::int16_t StepField(std::int16_t field, bool next) {
  if (next) return static_cast<std::int16_t>(field >= 10 ? 1 : field + 1);
  return static_cast<std::int16_t>(field <= 1 ? 10 : field - 1);
}

}  // namespace orbdex
