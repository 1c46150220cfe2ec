#include "services/disk_checks.h"

#include <algorithm>

#include "screen/record_view.h"
#include "screen/screen.h"
#include "services/new_open.h"
#include "services/records.h"
#include "store/record_format.h"

namespace orbdex {

DiskCheck CheckBeforeWrite(App& app) {
  int code = app.data.CheckOnDisk();
  if (code == 0) return DiskCheck::Go;
  if (code == kChangedOnDisk) {
    // Cut below a LayoutHeader, it is no DataFile any more: a rewrite would
    // put a LayoutHeader in the place of the lines it holds now.
    TextFile now(app.files);
    if (!now.OpenRead(app.state.dataFileName.str()) || CountLines(now) >= kLayoutLines) {
      app.files.TakeResult();
      return DiskCheck::Changed;
    }
    now.Close();
    FlashMessage(app, kNotADataFileText);
    app.data.Close();
    CreateDataFile(app);
    return DiskCheck::Refused;
  }
  CheckIo(app, code);
  if (code == exitcode::kFileNotFound || code == exitcode::kPathNotFound) {
    // Gone from disk: there is nothing left to show; a new DataFile, as at
    // start-up.
    app.data.Close();
    CreateDataFile(app);
  }
  return DiskCheck::Refused;
}

void ReadAnew(App& app, std::int64_t record) {
  AppState& st = app.state;
  FlashMessage(app, kChangedOnDiskText);
  if (!LoadDataFile(app)) {
    app.data.Close();
    CreateDataFile(app);
    return;
  }
  ShowInBrowse(app, {st.recordCount, std::max<std::int64_t>(1, std::min(record, st.recordCount))});
}

void ShowRecordReadAnew(App& app) {
  AppState& st = app.state;
  st.layout = app.data.layout();
  SetMode(app, Mode::Browse);
  GotoRecord(app);
}

}  // namespace orbdex
