#include "util/util.h"

#include "screen/screen.h"

namespace orbdex {

void UtilKey(App& app) {
  AppState& st = app.state;
  switch (st.keyCode) {
    case key::kF2:
      SetMode(app, Mode::Browse);
      break;
    case key::kEsc:
    case key::kF10:
      st.findActive = false;
      ShowRecord(app);
      SetMode(app, Mode::Browse);
      break;
    default:
      // F1 help, F4 Find, F6 and the field list keys for Sort: not yet.
      break;
  }
}

}  // namespace orbdex
