#pragma once
// Mode switches, each a call through the table of modes (App::modes): a
// mode enters another without knowing it.

#include "screen/app.h"

namespace orbdex {

// Enters mode `m` as its row says; false when it was not entered and the
// calling mode goes on.
bool EnterMode(App& app, Mode m);
// Help over mode `caller`, whose section it shows and to which leaving
// returns; false when Help did not open (no HelpFile named or found) and
// `caller` goes on.
bool EnterHelp(App& app, Mode caller);
// Back in mode `m` after Help (or a question) drew over it: the record
// drawn, then the mode entered as Browse's key for it enters it, or else
// its key bar shown over the record.
void ResumeMode(App& app, Mode m);

}  // namespace orbdex
