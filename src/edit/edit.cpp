#include "browse/edit.h"

#include <string>

#include "browse/browse.h"
#include "browse/disk_checks.h"
#include "help/help.h"
#include "screen/record_view.h"
#include "screen/screen.h"

namespace orbdex {
namespace {

const FieldLayout& Current(App& app) {
  return app.state.layout[app.state.currentField];
}

void ApplyCursorRule(App& app) {
  const FieldLayout& f = Current(app);
  app.console.GotoXY(f.valueX + app.state.edit.pos - 1, f.valueY);
}

std::int16_t Length(const EditState& e) {
  return static_cast<std::int16_t>(e.buffer.size());
}

// Writes the whole buffer from the value's start, with a blank after it when
// it shrank, and puts the cursor back.
void RedrawBuffer(App& app, bool trailingBlank) {
  const FieldLayout& f = Current(app);
  app.console.GotoXY(f.valueX, f.valueY);
  app.console.Write(app.state.edit.buffer);
  if (trailingBlank) app.console.Write(" ");
  ApplyCursorRule(app);
}

void Insert(App& app, unsigned char c) {
  EditState& e = app.state.edit;
  // The field separator would split the value into two fields when the
  // record is read back: it is refused like any other key that cannot go in.
  if (c == kFieldSeparator) {
    Beep(app);
    return;
  }
  e.buffer.insert(static_cast<std::size_t>(std::max<int>(e.pos - 1, 0)), static_cast<char>(c));
  ++e.pos;
  RedrawBuffer(app, false);
  e.dirty = true;
}

void MoveEditField(App& app, bool next) {
  AppState& st = app.state;
  st.fields[st.currentField] = st.edit.buffer;
  st.currentField = StepField(st.currentField, next);
  ShowEditField(app);
}

// After a save, a Help that did not open leaves Browse mode with the empty
// record of the rewrite in memory: go back to editing the saved record, as
// leaving Help would.
void ReturnToEditing(App& app) {
  GotoRecord(app);
  EnterEditMode(app);
}

}  // namespace

void ShowEditField(App& app) {
  AppState& st = app.state;
  st.edit.buffer = st.fields[st.currentField];
  st.edit.pos = 1;
  const FieldLayout& f = Current(app);
  app.console.GotoXY(f.valueX, f.valueY);
  app.console.Write(st.edit.buffer);
  app.console.GotoXY(f.valueX, f.valueY);
}

void EnterEditMode(App& app) {
  SetMode(app, Mode::Edit);
  ShowEditField(app);
}

bool SaveEditedRecord(App& app) {
  AppState& st = app.state;
  st.fields[st.currentField] = st.edit.buffer;
  st.edit.dirty = false;
  switch (CheckBeforeWrite(app)) {
    case DiskCheck::Refused:
      if (app.data.IsOpen()) ShowRecordReadAnew(app);
      return false;
    case DiskCheck::Changed: {
      // The old line may not be where it was: the edit is kept as a new
      // record and no line is dropped.
      FieldValues edited = st.fields;
      app.data.Append(edited);
      st.currentRecord = app.data.recordCount() + 1;
      ReadAnew(app);
      return false;
    }
    case DiskCheck::Go: break;
  }
  // The record shown in a DataFile without records is no line of the file:
  // then there is no old line to drop, and the edit is a record of its own.
  const bool inFile = st.currentRecord >= 1 && st.currentRecord <= st.recordCount;
  const std::int64_t drop = inFile ? st.currentRecord : 0;
  // The new version at the end and the old line dropped, in one rewrite;
  // the counter shows them as an append leaves them while it runs.
  FieldValues edited = st.fields;
  st.currentRecord = st.recordCount + 1;
  st.recordCount = st.currentRecord;
  RewriteDataFile(app, drop, &edited);
  st.recordCount = app.data.recordCount();
  st.currentRecord = st.recordCount;  // the last record, where the edited one now stands
  return true;
}

void EditKey(App& app, KeyCode code) {
  AppState& st = app.state;
  EditState& e = st.edit;
  switch (code) {
    case key::kBackspace:
      if (e.pos <= 1) return;
      --e.pos;
      e.buffer.erase(static_cast<std::size_t>(e.pos - 1));
      RedrawBuffer(app, true);
      e.dirty = true;
      return;
    case key::kDel:
      if (e.pos >= 1) e.buffer.erase(static_cast<std::size_t>(e.pos - 1));
      RedrawBuffer(app, true);
      e.dirty = true;
      return;
    case key::kHome:
      e.pos = 1;
      ApplyCursorRule(app);
      return;
    case key::kLeft:
      if (e.pos > 1) {
        --e.pos;
        ApplyCursorRule(app);
      }
      return;
    case key::kRight:
      if (e.pos <= Length(e)) {
        ++e.pos;
        ApplyCursorRule(app);
      }
      return;
    case key::kEnd:
      e.pos = static_cast<std::int16_t>(Length(e) + 1);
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
      app.console.Write(std::string(static_cast<std::size_t>(std::max<int>(Length(e), 0)), ' '));
      ShowEditField(app);
      return;
    }
    case key::kF1: {
      bool saved = e.dirty;
      // A save that could not be made as planned has said why and left
      // Edit mode.
      if (saved && !SaveEditedRecord(app)) return;
      if (ShowHelp(app, Mode::Edit)) return;
      if (saved)
        ReturnToEditing(app);
      else
        ApplyCursorRule(app);  // Edit mode simply goes on
      return;
    }
    case key::kF2:
      if (e.dirty && !SaveEditedRecord(app)) return;
      SetMode(app, Mode::Browse);
      GotoRecord(app);
      ShowTitleBar(app);
      return;
    default:
      if (code >= 32 && code <= 254) Insert(app, static_cast<unsigned char>(code));
      return;
  }
}

}  // namespace orbdex
