#include "browse/browse.h"

#include <string>

#include "screen/prompt.h"
#include "screen/record_view.h"
#include "screen/screen.h"
#include "services/disk_checks.h"
#include "services/mode_switch.h"
#include "services/new_open.h"
#include "services/records.h"

namespace orbdex {
namespace {

// Redraws the old value plain and the new one highlighted.
void MoveField(App& app, bool next) {
  AppState& st = app.state;
  ShowFieldValue(app, st.currentField, HighlightOff);
  Highlight(app, HighlightOn);
  st.currentField = StepField(st.currentField, next);
  ShowFieldValue(app, st.currentField, HighlightOn);
  Highlight(app, HighlightOff);
}

void ShowMovedRecord(App& app) {
  // A program that holds no lock (it could not write the file when it
  // opened it) sees other programs' saves: a move to a file that is not the
  // one read reads it anew.
  if (!app.data.locked() && app.data.ChangedOnDisk()) {
    ReadAnew(app);
    return;
  }
  ShowTitleBar(app);
  GotoRecord(app);
}

}  // namespace

void DeleteRecord(App& app) {
  AppState& st = app.state;
  // A file without records has nothing to delete.
  if (st.recordCount < 1) {
    Beep(app);
    return;
  }
  // Say that the DataFile cannot be written before asking, not after.
  if (CheckBeforeWrite(app) == DiskCheck::Refused) return;
  std::string answer =
      Prompt(app, "Confirm: Delete record #" + std::to_string(st.currentRecord) + " (y/n)? ", "y");
  if (answer != "y" && answer != "Y") {
    ShowTitleBar(app);  // the question stood on its row
    GotoRecord(app);
    return;
  }
  switch (CheckBeforeWrite(app)) {
    case DiskCheck::Refused: return;
    case DiskCheck::Changed:
      // Line n may no longer be the record shown: delete nothing.
      ReadAnew(app);
      return;
    case DiskCheck::Go: break;
  }
  // A DataFile always holds a record: the only one gives way to an empty
  // one, in the same rewrite.
  const FieldValues empty;
  RewriteDataFile(app, st.currentRecord, st.recordCount > 1 ? nullptr : &empty, st.currentRecord);
}

void NewRecord(App& app) {
  AppState& st = app.state;
  DiskCheck check = CheckBeforeWrite(app);
  if (check == DiskCheck::Refused) return;
  for (auto& f : st.fields) f.clear();
  const RecordsAfter after = app.data.Append(st.fields);
  if (int refused = app.data.lastWrite().refused) {
    CheckIo(app, refused);
    ShowRecordReadAnew(app);
    return;
  }
  // After another program's change (between keys, or lines it appended
  // while this one was written) the count is stale: the record just added
  // is the last of the file read anew.
  if (check == DiskCheck::Changed || app.data.lastWrite().othersWrote) {
    ReadAnew(app, kLastRecord);
    return;
  }
  // Still in Browse mode: the counter and the new record are drawn, the key
  // bar stays as it stands.
  st.recordCount = after.count;
  st.currentRecord = after.record;
  ShowTitleBar(app);
  GotoRecord(app);
}

LoopAction BrowseKey(App& app, KeyCode code) {
  AppState& st = app.state;
  switch (code) {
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
    case key::kF1: EnterHelp(app, Mode::Browse); break;
    case key::kF2: EnterMode(app, Mode::Layout); break;
    case key::kF3:
      app.data.Close();
      CreateDataFile(app);
      break;
    case key::kF4: OpenDataFile(app); break;
    case key::kF5: EnterMode(app, Mode::Import); break;
    case key::kF6: EnterMode(app, Mode::Util); break;
    case key::kF7: DeleteRecord(app); break;
    case key::kF8: NewRecord(app); break;
    case key::kEnter:
    case key::kF9: EnterMode(app, Mode::Edit); break;
    case key::kF10: return LoopAction::Quit;
    default: break;
  }
  return LoopAction::Continue;
}

}  // namespace orbdex
