#include "services/new_open.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "screen/prompt.h"
#include "screen/record_view.h"
#include "screen/screen.h"

namespace orbdex {

int CheckNewFileName(App& app, const std::string& name, bool* holdsAnything) {
  *holdsAnything = false;
  if (app.data.InUseElsewhere(name)) return exitcode::kAccessDenied;
  std::string path;
  if (int code = app.files.Resolve(name, &path)) return code;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;  // a new name
  if (!S_ISREG(st.st_mode)) return exitcode::kAccessDenied;
  if (::access(path.c_str(), W_OK) != 0) return exitcode::kAccessDenied;
  *holdsAnything = st.st_size > 0;
  return 0;
}

bool ConsentToReplace(App& app) {
  std::string answer = Prompt(app, "Confirm: Replace existing file (y/n)? ", "n");
  return answer == "y" || answer == "Y";
}

void CreateDataFile(App& app) {
  AppState& st = app.state;
  for (;;) {
    std::string name = Prompt(app, "Filename for New File:", "");
    if (name.empty()) {
      Beep(app);
      continue;
    }
    // A file that holds anything is emptied only when the user says so; one
    // another program has open, or one that may not be written, never.
    bool holdsAnything = false;
    if (!CheckIo(app, CheckNewFileName(app, name, &holdsAnything))) continue;
    if (holdsAnything && !ConsentToReplace(app)) continue;
    // Its lock is taken after the answer and before anything is emptied (a
    // file another program opened meanwhile stays as it is, Error 5), and
    // held from then on.
    if (!CheckIo(app, app.data.CreateNew(name))) continue;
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
