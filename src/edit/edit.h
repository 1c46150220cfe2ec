#pragma once
// Edit mode: a one-line editor over the current field's value, in place.

#include "screen/app.h"

namespace orbdex {

bool EnterEditMode(App& app);  // Browse Enter and F9
void ShowEditField(App& app);
// Saves the record in memory: its old line dropped, the new version at the
// end, which Browse mode then shows. False when the save was not made as
// planned (the DataFile cannot be written, or another program changed it):
// then Browse mode shows the file as it is, and the user has been told.
bool SaveEditedRecord(App& app);
LoopAction EditKey(App& app, KeyCode code);

}  // namespace orbdex
