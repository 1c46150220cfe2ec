#pragma once
// The record on the screen, and the open DataFile's operations as the
// screen shows them: loading it, moving to a record, a rewrite.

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

// Opens dataFileName as the DataFile: its count and layout in memory,
// record 1 current. False (after CheckIo's or FlashMessage's report) when it
// cannot be opened or is no DataFile.
bool LoadDataFile(App& app);
// Writes the DataFile anew with the layout in memory, without record line
// `drop` (0: none) and with `add` appended when given; then shows record
// currentRecord in Browse mode. False when the system refused the write
// (said so; nothing changed); other programs' lines written meanwhile are
// kept, and "DataFile changed: read anew" says so.
bool RewriteDataFile(App& app, std::int64_t drop, const FieldValues* add = nullptr);

}  // namespace orbdex
