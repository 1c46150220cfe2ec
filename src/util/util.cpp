/*
 * Routes one Util mode key to a find, sort, field list, help or mode change, passing the shared
 * App to each.
 */
#include "util/util.h"

#include "screen/field_list.h"
#include "screen/record_view.h"
#include "screen/screen.h"
#include "services/mode_switch.h"
#include "util/find.h"
#include "util/sort.h"

namespace orbdex {

LoopAction UtilKey(App& app, KeyCode code) {
  AppState& st = app.state;
  switch (code) {
    case key::kF1: EnterHelp(app, Mode::Util); break;
    case key::kF2: SetMode(app, Mode::Browse); break;
    case key::kF4: FindRecord(app); break;
    case key::kF6: SortSetup(app); break;
    // The field list keys act whether or not F6 has drawn the list.
    case key::kUp: ShowFieldList(app, FieldListOp::Up); break;
    case key::kDown: ShowFieldList(app, FieldListOp::Down); break;
    case key::kPgUp: ShowFieldList(app, FieldListOp::First); break;
    case key::kPgDn: ShowFieldList(app, FieldListOp::Last); break;
    case key::kEnter:
    case key::kF9: SortRecords(app); break;
    case key::kEsc:
    case key::kF10:
      // The find flag is cleared before ShowRecord runs, so the redraw works from a state with no
      // active find.
      st.find.active = false;
      ShowRecord(app);
      SetMode(app, Mode::Browse);
      break;
    default: break;
  }
  // Leaving Util is only a mode change, so even Esc and unknown keys keep the loop going.
  return LoopAction::Continue;
}

}  // namespace orbdex
