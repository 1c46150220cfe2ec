#include "browse/browse.h"

#include "browse/edit.h"
#include "help/help.h"
#include "layout/layout.h"
#include "screen/screen.h"
#include "store/datafile.h"
#include "store/newopen.h"
#include "store/records.h"

namespace orbdex {
namespace {

void DrawField(App& app, int n, HighlightState state) {
  const FieldLayout& f = app.state.layout[n];
  app.console.GotoXY(f.valueX, f.valueY);
  Highlight(app, state);
  app.console.Write(app.state.fields[n]);
}

// Redraws the old value plain and the new one highlighted.
void MoveField(App& app, bool next) {
  AppState& st = app.state;
  DrawField(app, st.currentField, HighlightOff);
  Highlight(app, HighlightOn);
  st.currentField = StepField(st.currentField, next);
  DrawField(app, st.currentField, HighlightOn);
  Highlight(app, HighlightOff);
}

void ShowMovedRecord(App& app) {
  ShowTitleBar(app);
  GotoRecord(app);
}

}  // namespace

void BrowseKey(App& app) {
  AppState& st = app.state;
  switch (st.keyCode) {
    case key::kTab:
    case key::kDown: MoveField(app, true); break;
    case key::kShiftTab:
    case key::kUp: MoveField(app, false); break;
    case key::kRight:
      if (++st.currentRecord > st.recordCount) {
        st.currentRecord = st.recordCount;
        Beep(app);
      }
      ShowMovedRecord(app);
      break;
    case key::kLeft:
      if (--st.currentRecord < 1) {
        st.currentRecord = 1;
        Beep(app);
      }
      ShowMovedRecord(app);
      break;
    case key::kHome:
      st.currentRecord = 1;
      ShowMovedRecord(app);
      break;
    case key::kEnd:
      st.currentRecord = st.recordCount;
      ShowMovedRecord(app);
      break;
    case key::kF1: ShowHelp(app); break;
    case key::kF2: EnterLayoutMode(app); break;
    case key::kF3:
      app.dataText.Close();
      CreateDataFile(app);
      break;
    case key::kF4: OpenDataFile(app); break;
    case key::kF5: SetMode(app, Mode::Import); break;
    case key::kF6: SetMode(app, Mode::Util); break;
    case key::kF7: DeleteRecord(app); break;
    case key::kF8: NewRecord(app); break;
    case key::kEnter:
    case key::kF9: EnterEditMode(app); break;
    case key::kF10: st.keyCode = key::kQuitCode; break;
    default: break;
  }
}

}  // namespace orbdex
