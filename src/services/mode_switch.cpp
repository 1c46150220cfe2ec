/*
 * Switches modes through the functions and resume keys in App::modes, with SetMode for a row that
 * has none.
 */
#include "services/mode_switch.h"

#include "screen/record_view.h"
#include "screen/screen.h"

namespace orbdex {

bool EnterMode(App& app, Mode m) {
  const ModeRow& row = app.modes[m];
  if (row.enter) return row.enter(app);
  SetMode(app, m);
  return true;
}

bool EnterHelp(App& app, Mode caller) {
  app.state.help.returnTo = caller;
  return EnterMode(app, Mode::Help);
}

void ResumeMode(App& app, Mode m) {
  const ModeRow& row = app.modes[m];
  if (row.resumeKey == 0) {
    // SetMode comes first because ShowRecord decides about the highlight by titleMode.
    SetMode(app, m);
    ShowRecord(app);
    return;
  }
  ShowRecord(app);
  app.modes[Mode::Browse].key(app, row.resumeKey);
}

}  // namespace orbdex
