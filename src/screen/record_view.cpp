/*
 * Loads the DataFile into the application state and draws its current record. LoadDataFile sets
 * the count, the layout and currentRecord but reads no record, so GotoRecord has to follow it
 * before the new record shows.
 */
#include "screen/record_view.h"

#include "screen/screen.h"

namespace orbdex {

void ShowRecord(App& app) {
  Console& con = app.console;
  AppState& st = app.state;
  ClearBody(app, false);
  for (int n = 1; n <= kFieldCount; ++n) {
    const FieldLayout& f = st.layout[n];
    con.GotoXY(f.valueX, f.valueY);
    con.Write(st.fields[n]);
    con.GotoXY(f.labelX, f.labelY);
    con.Write(f.name);
  }
  // A mode without its own title leaves titleMode at Layout, so Placing gets no highlight either.
  if (!st.busy && st.titleMode == Mode::Layout) return;
  // An active find keeps its current field; otherwise each drawing goes back to field 1.
  if (!st.find.active) st.currentField = 1;
  const FieldLayout& f = st.layout[st.currentField];
  con.GotoXY(f.valueX, f.valueY);
  Highlight(app, HighlightOn);
  con.Write(st.fields[st.currentField]);
  Highlight(app, HighlightOff);
}

void GotoRecord(App& app) {
  app.data.Read(app.state.currentRecord, &app.state.fields);
  ShowRecord(app);
}

void ShowFieldValue(App& app, int field, HighlightState state) {
  const FieldLayout& f = app.state.layout[field];
  app.console.GotoXY(f.valueX, f.valueY);
  Highlight(app, state);
  app.console.Write(app.state.fields[field]);
}

bool LoadDataFile(App& app) {
  AppState& st = app.state;
  int code = app.data.Open(st.dataFileName);
  if (code == kNotADataFile) {
    FlashMessage(app, kNotADataFileText);
    return false;
  }
  if (!CheckIo(app, code)) return false;
  // Set only after a successful open: a failed one leaves these values as they were.
  st.currentRecord = 1;
  st.recordCount = app.data.recordCount();
  st.layout = app.data.layout();
  st.dataFileLoaded = true;
  return true;
}

}  // namespace orbdex
