#include "import/import.h"

#include <string>

#include "platform/exit.h"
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
  s->replaces = DataFile::IdentityAt(app.files, name, &s->replaced);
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
  s->named = &st.dataFileName;
  return true;
}

void FinishImport(App& app, Session* s) {
  AppState& st = app.state;
  s->source.Close();
  // Right before the rename, once the new file is on disk: a file that
  // another program opened, changed or put at the name since the question
  // is not replaced.
  s->out.text().SyncReplacement();
  DataFile::FileIdentity now;
  const bool there = DataFile::IdentityAt(app.files, st.dataFileName.str(), &now);
  bool refused = there != s->replaces || (there && !(now == s->replaced)) ||
                 (there && app.data.InUseElsewhere(st.dataFileName.str()));
  UniqueFd lock;
  if (!refused) {
    try {
      lock = s->out.CommitHoldingLock();
    } catch (const ProgramExit& e) {
      if (!e.refused) throw;
      refused = true;  // the system refused the rename
    }
  }
  if (refused) {
    s->out.Abandon();
    s->named = nullptr;
    st.dataFileName = s->previous;
    st.layout = app.data.layout();
    st.busy = false;
    CheckIo(app, exitcode::kAccessDenied);
    SetMode(app, Mode::Import);
    GotoRecord(app);
    return;
  }
  // The new DataFile is locked from its creation on: its lock passes to
  // the open DataFile before it is opened.
  s->named = nullptr;  // the new file is in place under its name
  app.data.HoldLock(std::move(lock));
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
