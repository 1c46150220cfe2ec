#pragma once
// Edit mode: a one-line editor over the current field's value, in place.

#include "screen/app.h"

namespace orbdex {

void EnterEditMode(App& app);  // Browse Enter and F9
void ShowEditField(App& app);
// Saves the record in memory, its old line dropped and the new version at the
// end. False when the save was not made as planned (the DataFile cannot be
// written, or another program changed it): then Browse mode shows the file
// as it is, and the user has been told.
bool SaveEditedRecord(App& app);
void EditKey(App& app, KeyCode code);

}  // namespace orbdex
