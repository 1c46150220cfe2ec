#include "services/new_open.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/paths.h"
#include "screen/prompt.h"
#include "screen/record_view.h"
#include "screen/screen.h"

namespace orbdex {

int CheckNewFileName(App& app, const std::string& name, bool* holdsAnything, NameSeen* seen) {
  *holdsAnything = false;
  std::string path;
  if (int code = app.files.Resolve(name, &path)) return code;
  *seen = LookAtName(path);
  if (!seen->exists) return 0;  // a new name
  // A link that reaches nothing is no place to make a file through: the
  // file would appear wherever its owner pointed it.
  if (!seen->reaches) return seen->statErr == ELOOP ? exitcode::kSymlinkLoop : exitcode::kAccessDenied;
  if (!seen->regular() || !MayFollowLink(*seen)) return exitcode::kAccessDenied;
  if (app.data.InUseElsewhere(name)) return exitcode::kAccessDenied;
  if (::access(path.c_str(), W_OK) != 0) return exitcode::kAccessDenied;
  *holdsAnything = !seen->empty();
  return 0;
}

bool ConsentToReplace(App& app) {
  std::string answer = Prompt(app, "Confirm: Replace existing file (y/n)? ", "n");
  return answer == "y" || answer == "Y";
}

namespace {

// Makes `name` a new DataFile, asking first where it would replace a file
// that holds anything: true once it is made, false (after its error row)
// when the user said no or it cannot be made. A name that changed between
// the question and the write is looked at and asked about again as it
// stands then: nothing is made or replaced that the user was not asked
// about.
bool MakeNamedDataFile(App& app, const std::string& name) {
  for (int look = 0;; ++look) {
    // A file that holds anything is emptied only when the user says so; one
    // another program has open, or one that may not be written, never.
    bool holdsAnything = false;
    NameSeen seen;
    if (!CheckIo(app, CheckNewFileName(app, name, &holdsAnything, &seen))) return false;
    if (holdsAnything && !ConsentToReplace(app)) return false;
    // The replaced file's lock is taken after the answer and held until the
    // new file is in its place (a file another program opened meanwhile
    // stays as it is, Error 5); the new file's is held from then on.
    int code = app.data.CreateNew(name, seen);
    if (code != kNameNotAsSeen) return CheckIo(app, code);
    if (look + 1 >= kLooksAtAChangedName) return CheckIo(app, exitcode::kAccessDenied);
  }
}

}  // namespace

void CreateDataFile(App& app) {
  AppState& st = app.state;
  for (;;) {
    std::string name = Prompt(app, "Filename for New File:", "");
    if (name.empty()) {
      Beep(app);
      continue;
    }
    if (!MakeNamedDataFile(app, name)) continue;
    st.dataFileName = name;
    st.layout = DefaultLayout();
    for (auto& f : st.fields) f.clear();
    // Only a file that went away at once fails to load; then ask again.
    if (!LoadDataFile(app)) continue;
    SetMode(app, Mode::Browse);
    GotoRecord(app);
    return;
  }
}

void OpenDataFile(App& app) {
  AppState& st = app.state;
  std::string name = Prompt(app, "Filename to Open:", "");
  if (name.empty()) return;
  {
    // Tried first, so that a name that cannot be opened leaves the open
    // DataFile as it is.
    TextFile probe(app.files);
    int code = app.data.InUseElsewhere(name) ? exitcode::kAccessDenied
                                             : (probe.OpenRead(name) ? 0 : app.files.TakeResult());
    if (!CheckIo(app, code)) return;
    probe.Close();
  }
  app.data.Close();
  LongText previousName = st.dataFileName;
  std::int64_t previousRecord = st.currentRecord;
  st.dataFileName = name;
  if (LoadDataFile(app)) {
    SetMode(app, Mode::Browse);
    GotoRecord(app);
    return;
  }
  // Not a loadable DataFile after all: the one that was open stays open, on
  // the record that was shown.
  st.dataFileName = previousName;
  if (!LoadDataFile(app)) {
    CreateDataFile(app);
    return;
  }
  st.currentRecord = previousRecord;
  SetMode(app, Mode::Browse);
  GotoRecord(app);
}

}  // namespace orbdex
