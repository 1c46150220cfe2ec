#include "store/records.h"

#include <string>

#include "screen/screen.h"
#include "shell/prompt.h"
#include "store/datafile.h"

namespace orbdex {

void AppendRecord(App& app) {
  AppState& st = app.state;
  app.dataText.Close();
  AppendLineSafely(app.files, st.dataFileName, RecordLine(st.fields) + "\r\n");
  app.dataText.OpenReadOrFail(st.dataFileName);
  st.positionRecord = 0;
  st.currentRecord = st.recordCount + 1;
  st.recordCount = st.currentRecord;
  for (int i = 0; i < 10; ++i) SkipLine(app.dataText);
}

namespace {

void Rewrite(App& app, std::int32_t lines, const FieldValues* last) {
  AppState& st = app.state;
  TextFile& data = app.dataText;
  TextFile& temp = app.tempText;
  st.modeTitle = "Wait";
  ShowTitleBar(app);
  data.Close();
  data.OpenReadOrFail(st.dataFileName);
  temp.CreateReplacementOrFail(data.hostPath(), kRewriteTempName);
  for (int k = 1; k <= kFieldCount; ++k) {
    temp.WriteLn(LayoutLine(st.layout[k]));
    SkipLine(data);
  }
  // Record lines are copied byte for byte; only their line ends become CR LF.
  for (std::int32_t n = 1; n <= lines; ++n) {
    bool keep = n != st.skipRecord;
    data.CopyToLineEnd(keep ? &temp : nullptr);
    data.PassLineEnd();
    if (keep) temp.WriteLn();
  }
  if (last) temp.WriteLn(RecordLine(*last));
  data.Close();
  temp.Close();  // the complete copy takes the DataFile's place in one step
  st.positionRecord = 0;
  data.OpenReadOrFail(st.dataFileName);
  for (int i = 0; i < 10; ++i) SkipLine(data);
  GotoRecord(app);
  SetMode(app, Mode::Browse);
}

}  // namespace

void RewriteDataFile(App& app) {
  Rewrite(app, app.state.recordCount, nullptr);
}

void RewriteDataFileAppending(App& app, std::int32_t lines, const FieldValues& last) {
  Rewrite(app, lines, &last);
}

void DeleteRecord(App& app) {
  AppState& st = app.state;
  // Without records there is nothing to delete; counting on would leave the
  // record counter wrong.
  if (st.recordCount < 1) {
    Beep(app);
    return;
  }
  st.promptAnswer =
      Prompt(app, "Confirm: Delete record #" + std::to_string(st.currentRecord) + " (y/n)? ", "y");
  if (st.promptAnswer == "y" || st.promptAnswer == "Y") {
    st.skipRecord = st.currentRecord;
    if (st.recordCount > 1) {
      RewriteDataFile(app);
      st.skipRecord = 0;
      --st.recordCount;
      st.currentRecord = st.currentRecord < 2 ? 1 : st.currentRecord - 1;
    } else {
      // The only record: the empty record that keeps the DataFile from
      // being empty goes in by the same rewrite.
      FieldValues empty;
      RewriteDataFileAppending(app, st.recordCount, empty);
      st.skipRecord = 0;
      st.recordCount = 1;
      st.currentRecord = 1;
    }
  }
  ShowTitleBar(app);
  GotoRecord(app);
}

void NewRecord(App& app) {
  for (auto& f : app.state.fields) f.clear();
  AppendRecord(app);
  ShowTitleBar(app);
  GotoRecord(app);
}

}  // namespace orbdex
