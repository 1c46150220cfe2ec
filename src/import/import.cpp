#include "import/import.h"

#include <string>

#include "screen/prompt.h"
#include "screen/record_view.h"
#include "screen/screen.h"
#include "services/mode_switch.h"
#include "services/new_open.h"

namespace orbdex {

LoopAction ImportKey(App& app, KeyCode code) {
  switch (code) {
    case key::kF1: EnterHelp(app, Mode::Import); break;
    case key::kF2:
    case key::kEsc: SetMode(app, Mode::Browse); break;
    case key::kF5: ImportTabFile(app); break;
    case key::kF9: ImportPhoneBook(app); break;
    default: break;
  }
  return LoopAction::Continue;
}

namespace importing {

bool OpenSourceAndNewFile(App& app, std::string_view sourceCaption, Session* s) {
  AppState& st = app.state;
  std::string source = Prompt(app, sourceCaption, "");
  if (source.empty()) return false;
  s->source.OpenRead(source);
  if (!CheckIo(app)) return false;
  std::string name = Prompt(app, "Filename for New File:", "");
  if (name.empty()) {
    s->source.Close();
    return false;
  }
  // Making the new file would empty the source before it is read.
  if (s->source.IsSameFileAs(name)) {
    s->source.Close();
    FlashMessage(app, "The new file is the file to import");
    return false;
  }
  // Replace a file that holds anything only with the user's consent, and
  // never one that another program has open or that may not be written.
  bool holdsAnything = false;
  if (!CheckIo(app, CheckNewFileName(app, name, &holdsAnything))) {
    s->source.Close();
    GotoRecord(app);
    return false;
  }
  if (holdsAnything && !ConsentToReplace(app)) {
    s->source.Close();
    return false;
  }
  // Write the new file beside its name; it takes the name only when
  // complete, so a failed import leaves the old file of that name whole.
  int code = app.data.InUseElsewhere(name) ? exitcode::kAccessDenied : s->out.Start(name, kRewriteTempName);
  if (!CheckIo(app, code)) {
    s->source.Close();
    GotoRecord(app);
    return false;
  }
  StartBusy(app);
  s->previous = st.dataFileName;
  st.dataFileName = name;
  return true;
}

void FinishImport(App& app, Session* s) {
  AppState& st = app.state;
  s->source.Close();
  s->out.Commit();
  if (!LoadDataFile(app)) {
    // The new DataFile is complete but cannot be opened now: the one that
    // was open before stays the open one (or, failing that, a new one).
    st.dataFileName = s->previous;
    if (!LoadDataFile(app)) {
      CreateDataFile(app);
      return;
    }
  }
  SetMode(app, Mode::Browse);
  GotoRecord(app);
}

}  // namespace importing
}  // namespace orbdex
