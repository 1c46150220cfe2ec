#pragma once
// The DataFile as it stands on disk, looked at right before every write:
// another program may have changed it, replaced it, deleted it or made it
// read-only since it was read.

#include "screen/app.h"

namespace orbdex {

enum class DiskCheck {
  Go,       // write as planned
  Changed,  // another program changed the DataFile: nothing of its may be lost
  Refused,  // not written: said so (a DataFile gone is followed by the new-file question)
};

DiskCheck CheckBeforeWrite(App& app);
// Says that the DataFile changed, reads it anew and shows record
// min(currentRecord, count) in Browse mode.
void ReadAnew(App& app);
// After a refused save in Edit or Layout mode: Browse mode with the record
// and the layout read anew from the file (the changes are dropped).
void ShowRecordReadAnew(App& app);

}  // namespace orbdex
