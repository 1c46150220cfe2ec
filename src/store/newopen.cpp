#include "store/newopen.h"

#include "screen/screen.h"
#include "shell/prompt.h"
#include "store/datafile.h"

namespace orbdex {

void CreateDataFile(App& app) {
  AppState& st = app.state;
  for (;;) {
    st.promptAnswer = Prompt(app, "Filename for New File:", "");
    if (st.promptAnswer.empty()) {
      Beep(app);
      continue;
    }
    // Emptying a DataFile another program has open would lose its work.
    if (NotInUseElsewhere(app, st.promptAnswer)) app.dataText.Create(st.promptAnswer);
    if (!CheckIo(app)) continue;
    st.dataFileName = st.promptAnswer;
    for (int k = 1; k <= kFieldCount; ++k) {
      st.layout[k] = DefaultFieldLayout(k);
      app.dataText.WriteLn(LayoutLine(st.layout[k]));
    }
    for (auto& f : st.fields) f.clear();
    app.dataText.WriteLn(RecordLine(st.fields));
    app.dataText.Close();
    // Only a file that went away at once fails to load; then ask again.
    if (!LoadDataFile(app)) continue;
    SetMode(app, Mode::Browse);
    GotoRecord(app);
    return;
  }
}

void OpenDataFile(App& app) {
  AppState& st = app.state;
  st.promptAnswer = Prompt(app, "Filename to Open:", "");
  if (st.promptAnswer.empty()) return;
  TestOpenDataFile(app, app.auxText, st.promptAnswer);
  if (!CheckIo(app)) return;
  app.auxText.Close();
  app.dataText.Close();
  LongText previousName = st.dataFileName;
  std::int32_t previousRecord = st.currentRecord;
  st.dataFileName = st.promptAnswer;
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
