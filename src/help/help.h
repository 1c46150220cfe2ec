#pragma once
// The help viewer: the section of the HelpFile for the calling mode, twelve
// lines a page; and the About box.

#include "screen/app.h"

namespace orbdex {

inline constexpr const char* kDefaultHelpFile = "orbdex.hlp";

// Shows the help section of the mode in help.returnTo (EnterHelp sets it);
// false when Help was not entered (no location given, or the file could
// not be opened), and that mode goes on. Leaving Help returns to it.
bool EnterHelpMode(App& app);
void HelpNextPage(App& app);
void HelpPrevPage(App& app);
void ShowAbout(App& app);
void LeaveHelp(App& app);
LoopAction HelpKey(App& app, KeyCode code);

}  // namespace orbdex
