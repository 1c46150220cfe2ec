#include "services/records.h"

#include "screen/record_view.h"
#include "screen/screen.h"

namespace orbdex {

void ShowInBrowse(App& app, RecordsAfter after) {
  app.state.recordCount = after.count;
  app.state.currentRecord = after.record;
  SetMode(app, Mode::Browse);
  GotoRecord(app);
}

RecordsAfter RewriteDataFile(App& app, std::int64_t drop, const FieldValues* add, std::int64_t keep) {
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
  ShowInBrowse(app, after);
  return after;
}

}  // namespace orbdex
