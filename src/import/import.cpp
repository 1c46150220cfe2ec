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

namespace {

// Whether what `seen` found at `name` may be replaced by the new DataFile
// once the user agreed: its lock is taken for the session (a file another
// program opened while the question waited stays as it is). The open
// DataFile's own lock is the program's already.
bool HoldReplacedLock(App& app, Session* s, const std::string& name, const NameSeen& seen) {
  s->replacedLock.Release();
  if (!seen.exists) return true;
  return s->replacedLock.Take(name) || !app.data.InUseElsewhere(name);
}

// Asks about what stands at `name` as it is now: 0 to go on (nothing
// there, an empty file, or the user's yes), -1 for the user's no, or the
// code of a name that cannot be replaced.
int AskAboutName(App& app, Session* s, const std::string& name, NameSeen* seen) {
  bool holdsAnything = false;
  if (int code = CheckNewFileName(app, name, &holdsAnything, seen)) return code;
  if (holdsAnything && !ConsentToReplace(app)) return -1;
  return HoldReplacedLock(app, s, name, *seen) ? 0 : exitcode::kAccessDenied;
}

}  // namespace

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
  // The new file would replace the very file it is made from.
  if (s->source.IsSameFileAs(name)) {
    s->source.Close();
    FlashMessage(app, "The new file is the file to import");
    return false;
  }
  // Replace a file that holds anything only with the user's consent, and
  // never one that another program has open or that may not be written.
  // The new file is written beside its name and takes it only when
  // complete, so a failed import leaves the old file of that name whole;
  // it replaces only what the user was asked about (a name that changed
  // in the meantime is asked about again).
  for (int look = 0;; ++look) {
    int code = AskAboutName(app, s, name, &s->seen);
    if (code == -1) {
      s->source.Close();
      return false;
    }
    if (!code && !s->out.text().CreateReplacement(name, kRewriteTempName, s->seen))
      code = app.files.TakeResult();
    if (code == kNameNotAsSeen && look + 1 < kLooksAtAChangedName) continue;
    if (code == kNameNotAsSeen) code = exitcode::kAccessDenied;
    if (!CheckIo(app, code)) {
      s->source.Close();
      s->replacedLock.Release();
      GotoRecord(app);
      return false;
    }
    break;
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
  TextFile& out = s->out.text();
  const std::string name = st.dataFileName.str();
  // Once the new file is on disk, right before its rename, the name is
  // looked at again. A file that another program put at a free name since
  // the question is asked about as if it had been there (the new file
  // waits, complete; the user's no leaves everything as it was, as at the
  // first question). A file that was replaced, changed or removed since
  // the user agreed to replace it is not replaced (Error 5): its lines may
  // be new.
  int code = 0;
  bool declined = false;
  UniqueFd lock;
  for (int look = 1;; ++look) {
    try {
      lock = s->out.CommitHoldingLock();
      break;
    } catch (const ProgramExit& e) {
      if (!e.refused) throw;
      code = e.code;  // the system refused the rename, or the name changed
    }
    const bool appeared = out.nameChanged() && out.IsOpen() && !s->seen.exists;
    if (!appeared || look >= kLooksAtAChangedName) break;
    st.busy = false;
    code = AskAboutName(app, s, name, &s->seen);
    declined = code == -1;
    if (!code && !out.Retarget(s->seen)) code = exitcode::kAccessDenied;
    if (code) break;
  }
  if (declined) code = 0;
  s->replacedLock.Release();
  if (code || declined) {
    s->out.Abandon();
    s->named = nullptr;
    st.dataFileName = s->previous;
    st.layout = app.data.layout();
    st.busy = false;
    if (code) CheckIo(app, code);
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
