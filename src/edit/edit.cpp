#include "edit/edit.h"

#include <string>

#include "screen/record_view.h"
#include "screen/screen.h"
#include "services/disk_checks.h"
#include "services/mode_switch.h"
#include "services/records.h"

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
  // Byte 254 separates fields: in a value it would split it in two when the
  // record is read back. Refuse it as any key that cannot go in.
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

bool EnterEditMode(App& app) {
  SetMode(app, Mode::Edit);
  ShowEditField(app);
  return true;
}

bool SaveEditedRecord(App& app) {
  AppState& st = app.state;
  st.fields[st.currentField] = st.edit.buffer;
  st.edit.dirty = false;
  switch (CheckBeforeWrite(app)) {
    case DiskCheck::Refused:
      if (app.data.IsOpen()) ShowRecordReadAnew(app);
      return false;
    case DiskCheck::Changed:
      // The old line may have moved: drop no line, and keep the edit as a
      // new record, the last of the file read anew.
      app.data.Append(st.fields);
      ReadAnew(app, kLastRecord);
      return false;
    case DiskCheck::Go: break;
  }
  // In a DataFile without records the record shown is no line of the file:
  // there is no old line to drop.
  const bool inFile = st.currentRecord >= 1 && st.currentRecord <= st.recordCount;
  // One rewrite drops the old line and appends the new version.
  RewriteDataFile(app, inFile ? st.currentRecord : 0, &st.fields, 0);
  return true;
}

// One function because it is Edit mode's table of keys: each case is the
// few lines that key does, and split up they would read no better.
LoopAction EditKey(App& app, KeyCode code) {
  AppState& st = app.state;
  EditState& e = st.edit;
  switch (code) {
    case key::kBackspace:
      if (e.pos <= 1) break;
      --e.pos;
      e.buffer.erase(static_cast<std::size_t>(e.pos - 1));
      RedrawBuffer(app, true);
      e.dirty = true;
      break;
    case key::kDel:
      if (e.pos >= 1) e.buffer.erase(static_cast<std::size_t>(e.pos - 1));
      RedrawBuffer(app, true);
      e.dirty = true;
      break;
    case key::kHome:
      e.pos = 1;
      ApplyCursorRule(app);
      break;
    case key::kLeft:
      if (e.pos > 1) {
        --e.pos;
        ApplyCursorRule(app);
      }
      break;
    case key::kRight:
      if (e.pos <= Length(e)) {
        ++e.pos;
        ApplyCursorRule(app);
      }
      break;
    case key::kEnd:
      e.pos = static_cast<std::int16_t>(Length(e) + 1);
      ApplyCursorRule(app);
      break;
    case key::kTab:
    case key::kEnter:
    case key::kDown: MoveEditField(app, true); break;
    case key::kShiftTab:
    case key::kUp: MoveEditField(app, false); break;
    case key::kEsc: {
      const FieldLayout& f = Current(app);
      app.console.GotoXY(f.valueX, f.valueY);
      app.console.Write(std::string(static_cast<std::size_t>(std::max<int>(Length(e), 0)), ' '));
      ShowEditField(app);
      break;
    }
    case key::kF1: {
      const bool saved = e.dirty;
      // A save that failed has said why and left Edit mode.
      if (saved && !SaveEditedRecord(app)) break;
      if (EnterHelp(app, Mode::Edit)) break;
      // No Help: go on editing the saved record, which the save left shown
      // in Browse mode.
      if (saved)
        ResumeMode(app, Mode::Edit);
      else
        ApplyCursorRule(app);
      break;
    }
    case key::kF2:
      if (e.dirty) {
        // The save ends in Browse mode, or has told why not.
        if (!SaveEditedRecord(app)) break;
      } else {
        SetMode(app, Mode::Browse);
        GotoRecord(app);
      }
      ShowTitleBar(app);  // which leaves the cursor on the key bar
      break;
    default:
      if (code >= 32 && code <= 254) Insert(app, static_cast<unsigned char>(code));
      break;
  }
  return LoopAction::Continue;
}

}  // namespace orbdex
