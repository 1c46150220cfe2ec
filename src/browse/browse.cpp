#include "browse/browse.h"

#include <string>

#include "browse/disk_checks.h"
#include "browse/edit.h"
#include "browse/new_open.h"
#include "help/help.h"
#include "layout/layout.h"
#include "screen/prompt.h"
#include "screen/record_view.h"
#include "screen/screen.h"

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
  // Without records there is nothing to delete; counting on would leave the
  // record counter wrong.
  if (st.recordCount < 1) {
    Beep(app);
    return;
  }
  // A DataFile that cannot be written is said so before the question.
  if (CheckBeforeWrite(app) == DiskCheck::Refused) return;
  std::string answer =
      Prompt(app, "Confirm: Delete record #" + std::to_string(st.currentRecord) + " (y/n)? ", "y");
  if (answer == "y" || answer == "Y") {
    switch (CheckBeforeWrite(app)) {
      case DiskCheck::Refused: return;
      case DiskCheck::Changed:
        // The line numbers may not be the ones shown: nothing is deleted.
        ReadAnew(app);
        return;
      case DiskCheck::Go: break;
    }
    if (st.recordCount > 1) {
      RewriteDataFile(app, st.currentRecord);
      st.currentRecord = st.currentRecord < 2 ? 1 : st.currentRecord - 1;
    } else {
      // The only record: the empty record that keeps the DataFile from
      // being empty goes in by the same rewrite.
      FieldValues empty;
      RewriteDataFile(app, st.currentRecord, &empty);
      st.currentRecord = 1;
    }
    st.recordCount = app.data.recordCount();
  }
  ShowTitleBar(app);
  GotoRecord(app);
}

void NewRecord(App& app) {
  AppState& st = app.state;
  DiskCheck check = CheckBeforeWrite(app);
  if (check == DiskCheck::Refused) return;
  for (auto& f : st.fields) f.clear();
  app.data.Append(st.fields);
  if (int refused = app.data.lastWrite().refused) {
    CheckIo(app, refused);
    ShowRecordReadAnew(app);
    return;
  }
  if (check == DiskCheck::Changed || app.data.lastWrite().othersWrote) {
    st.currentRecord = app.data.recordCount() + 1;  // the new record, the last of the file read anew
    ReadAnew(app);
    return;
  }
  st.currentRecord = st.recordCount + 1;
  st.recordCount = app.data.recordCount();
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
    case key::kF1: ShowHelp(app, Mode::Browse); break;
    case key::kF2: EnterLayoutMode(app); break;
    case key::kF3:
      app.data.Close();
      CreateDataFile(app);
      break;
    case key::kF4: OpenDataFile(app); break;
    case key::kF5: SetMode(app, Mode::Import); break;
    case key::kF6: SetMode(app, Mode::Util); break;
    case key::kF7: DeleteRecord(app); break;
    case key::kF8: NewRecord(app); break;
    case key::kEnter:
    case key::kF9: EnterEditMode(app); break;
    case key::kF10: return LoopAction::Quit;
    default: break;
  }
  return LoopAction::Continue;
}

}  // namespace orbdex
