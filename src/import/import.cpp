#include "import/import.h"

#include "screen/screen.h"

namespace orbdex {

void ImportKey(App& app) {
  switch (app.state.keyCode) {
    case key::kF2:
    case key::kEsc:
      SetMode(app, Mode::Browse);
      break;
    default:
      // F1 help, F5 tab file, F9 PhoneBook: not yet.
      break;
  }
}

}  // namespace orbdex
