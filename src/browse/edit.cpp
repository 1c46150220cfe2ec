#include "browse/edit.h"

#include <string>

#include "browse/browse.h"
#include "help/help.h"
#include "screen/screen.h"
#include "shell/shell.h"
#include "store/datafile.h"
#include "store/records.h"

namespace orbdex {
namespace {

const FieldLayout& Current(App& app) {
  return app.state.layout[app.state.currentField];
}

void ApplyCursorRule(App& app) {
  const FieldLayout& f = Current(app);
  app.console.GotoXY(f.valueX + app.state.editPos - 1, f.valueY);
}

// Writes the whole buffer from the value's start, with a blank after it when
// it shrank, and puts the cursor back.
void RedrawBuffer(App& app, bool trailingBlank) {
  const FieldLayout& f = Current(app);
  app.console.GotoXY(f.valueX, f.valueY);
  app.console.Write(app.state.editBuffer);
  if (trailingBlank) app.console.Write(" ");
  ApplyCursorRule(app);
}

void UpdateLength(AppState& st) {
  st.editLen = static_cast<std::int16_t>(st.editBuffer.size());
}

void Insert(App& app) {
  AppState& st = app.state;
  // The field separator would split the value into two fields when the
  // record is read back: it is refused like any other key that cannot go in.
  if (st.keyChar == kFieldSeparator) {
    Beep(app);
    return;
  }
  st.editBuffer.insert(static_cast<std::size_t>(std::max<int>(st.editPos - 1, 0)),
                       static_cast<char>(st.keyChar));
  UpdateLength(st);
  ++st.editPos;
  RedrawBuffer(app, false);
  st.recordDirty = true;
}

void MoveEditField(App& app, bool next) {
  AppState& st = app.state;
  st.fields[st.currentField] = st.editBuffer;
  st.currentField = StepField(st.currentField, next);
  ShowEditField(app);
}

// After a save, a Help that did not open leaves Browse mode with the empty
// record of the rewrite in memory: go back to editing the saved record, as
// leaving Help would.
void ReturnToEditing(App& app) {
  app.state.mode = Mode::Browse;
  GotoRecord(app);
  app.state.keyCode = key::kF9;
  DispatchKey(app);
}

}  // namespace

void ShowEditField(App& app) {
  AppState& st = app.state;
  st.editBuffer = st.fields[st.currentField];
  st.editPos = 1;
  UpdateLength(st);
  const FieldLayout& f = Current(app);
  app.console.GotoXY(f.valueX, f.valueY);
  app.console.Write(st.editBuffer);
  app.console.GotoXY(f.valueX, f.valueY);
}

void EnterEditMode(App& app) {
  SetMode(app, Mode::Edit);
  ShowEditField(app);
}

void SaveEditedRecord(App& app) {
  AppState& st = app.state;
  st.fields[st.currentField] = st.editBuffer;
  st.recordDirty = false;
  // The record shown in a DataFile without records is no line of the file:
  // then there is no old line to drop, and the edit is a record of its own.
  const bool inFile = st.currentRecord >= 1 && st.currentRecord <= st.recordCount;
  st.skipRecord = inFile ? st.currentRecord : 0;
  // The new version at the end and the old line dropped, in one rewrite:
  // the counts as an append leaves them, then as the rewrite needs them.
  const std::int32_t lines = st.recordCount;
  FieldValues edited = st.fields;
  st.currentRecord = st.recordCount + 1;
  st.recordCount = st.currentRecord;
  st.positionRecord = 0;
  RewriteDataFileAppending(app, lines, edited);
  st.skipRecord = 0;
  if (inFile) --st.recordCount;
  st.currentRecord = st.recordCount;  // the last record, where the edited one now stands
}

void EditKey(App& app) {
  AppState& st = app.state;
  switch (st.keyCode) {
    case key::kBackspace:
      if (st.editPos <= 1) return;
      --st.editPos;
      st.editBuffer.erase(static_cast<std::size_t>(st.editPos - 1));
      UpdateLength(st);
      RedrawBuffer(app, true);
      st.recordDirty = true;
      return;
    case key::kDel:
      if (st.editPos >= 1) st.editBuffer.erase(static_cast<std::size_t>(st.editPos - 1));
      UpdateLength(st);
      RedrawBuffer(app, true);
      st.recordDirty = true;
      return;
    case key::kHome:
      st.editPos = 1;
      ApplyCursorRule(app);
      return;
    case key::kLeft:
      if (st.editPos > 1) {
        --st.editPos;
        ApplyCursorRule(app);
      }
      return;
    case key::kRight:
      if (st.editPos <= st.editLen) {
        ++st.editPos;
        ApplyCursorRule(app);
      }
      return;
    case key::kEnd:
      st.editPos = static_cast<std::int16_t>(st.editLen + 1);
      ApplyCursorRule(app);
      return;
    case key::kTab:
    case key::kEnter:
    case key::kDown: MoveEditField(app, true); return;
    case key::kShiftTab:
    case key::kUp: MoveEditField(app, false); return;
    case key::kEsc: {
      const FieldLayout& f = Current(app);
      app.console.GotoXY(f.valueX, f.valueY);
      app.console.Write(std::string(static_cast<std::size_t>(std::max<int>(st.editLen, 0)), ' '));
      ShowEditField(app);
      return;
    }
    case key::kF1: {
      bool saved = st.recordDirty;
      if (saved) SaveEditedRecord(app);
      st.modeTitle = "Edit";
      if (ShowHelp(app)) return;
      if (saved)
        ReturnToEditing(app);
      else
        ApplyCursorRule(app);  // Edit mode simply goes on
      return;
    }
    case key::kF2:
      if (st.recordDirty) SaveEditedRecord(app);
      SetMode(app, Mode::Browse);
      GotoRecord(app);
      ShowTitleBar(app);
      return;
    default:
      if (st.keyCode >= 32 && st.keyCode <= 254) Insert(app);
      return;
  }
}

}  // namespace orbdex
