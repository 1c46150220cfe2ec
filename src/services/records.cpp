#include "services/records.h"

#include "screen/record_view.h"
#include "screen/screen.h"

namespace orbdex {

void ShowInBrowse(App& app, RecordsAfter after, DrawnLast last) {
  app.state.recordCount = after.count;
  app.state.currentRecord = after.record;
  // Browse's title first, so that the record is drawn with its steady
  // highlight on field 1, never the blinking one of "Wait".
  SetMode(app, Mode::Browse);
  GotoRecord(app);
  if (last == DrawnLast::Bars) {
    ShowTitleBar(app);
    ShowKeyBar(app);
  }
}

RecordsAfter RewriteDataFile(App& app, std::int64_t drop, const FieldValues* add, std::int64_t keep,
                             DrawnLast last) {
  StartBusy(app);
  const RecordsAfter after = app.data.Rewrite(app.state.layout, drop, add, keep);
  // Refused by the system, nothing changed; or other programs wrote while
  // it ran, and everything of theirs is kept. The layout is the file's.
  const DataFile::WriteReport& w = app.data.lastWrite();
  if (w.refused) {
    app.state.busy = false;
    CheckIo(app, w.refused);
  } else if (w.othersWrote) {
    FlashMessage(app, kChangedOnDiskText);
  }
  app.state.layout = app.data.layout();
  ShowInBrowse(app, after, last);
  return after;
}

}  // namespace orbdex
