#pragma once
// The record on the screen, and the open DataFile as the screen shows it:
// loading it, moving to a record.

#include "screen/app.h"
#include "screen/screen.h"

namespace orbdex {

// Writes every label and value of the record in memory at its layout
// position and highlights the current field (none in Layout's modes).
void ShowRecord(App& app);
// Reads record currentRecord into memory and shows it.
void GotoRecord(App& app);
// Writes one value at its place, highlighted or not.
void ShowFieldValue(App& app, int field, HighlightState state);
// The field after (or before) `field`, round from 10 to 1 and back.
inline std::int16_t StepField(std::int16_t field, bool next) {
  if (next) return static_cast<std::int16_t>(field >= kFieldCount ? 1 : field + 1);
  return static_cast<std::int16_t>(field <= 1 ? kFieldCount : field - 1);
}

// Opens dataFileName as the DataFile: its count and layout in memory,
// record 1 current. False (after CheckIo's or FlashMessage's report) when it
// cannot be opened or is no DataFile.
bool LoadDataFile(App& app);

}  // namespace orbdex
