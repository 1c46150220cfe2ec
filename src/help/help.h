#pragma once
// The help viewer: the section of the HelpFile for the calling mode, twelve
// lines a page; and the About box.

#include "state/app.h"

namespace orbdex {

inline constexpr const char* kDefaultHelpFile = "orbdex.hlp";

// Shows the help section of the current mode; false when Help was not
// entered (no location given, or the file could not be opened), and the
// calling mode goes on.
bool ShowHelp(App& app);
void HelpNextPage(App& app);
void HelpPrevPage(App& app);
void ShowAbout(App& app);
void LeaveHelp(App& app);
void HelpKey(App& app);

}  // namespace orbdex
