#pragma once
// Edit mode: a one-line editor over the current field's value, in place.

#include "screen/app.h"

namespace orbdex {

void EnterEditMode(App& app);  // Browse Enter and F9
void ShowEditField(App& app);
void SaveEditedRecord(App& app);
void EditKey(App& app, KeyCode code);

}  // namespace orbdex
