#include "browse/new_open.h"

#include <string>

#include "screen/prompt.h"
#include "screen/record_view.h"
#include "screen/screen.h"

namespace orbdex {

void CreateDataFile(App& app) {
  AppState& st = app.state;
  for (;;) {
    std::string name = Prompt(app, "Filename for New File:", "");
    if (name.empty()) {
      Beep(app);
      continue;
    }
    // Emptying a DataFile another program has open would lose its work.
    int code = app.data.InUseElsewhere(name) ? exitcode::kAccessDenied : CreateNewDataFile(app.files, name);
    if (!CheckIo(app, code)) continue;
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
