#pragma once
// The DataFile as it stands on disk, looked at right before every write:
// another program may have changed it, replaced it, deleted it or made it
// read-only since it was read.

#include <cstdint>

#include "screen/app.h"

namespace orbdex {

enum class DiskCheck {
  Go,       // write as planned
  Changed,  // another program changed the DataFile: nothing of its may be lost
  Refused,  // not written: said so (a DataFile gone is followed by the new-file question)
};

DiskCheck CheckBeforeWrite(App& app);
// ReadAnew's `record` for the last record of the file read anew.
inline constexpr std::int64_t kLastRecord = INT64_MAX;
// Says that the DataFile changed, reads it anew and shows record
// min(`record`, count) in Browse mode (record 1 of a file without records).
void ReadAnew(App& app, std::int64_t record);
// The same, the record shown kept where the file still has it.
inline void ReadAnew(App& app) {
  ReadAnew(app, app.state.currentRecord);
}
// After a refused save in Edit or Layout mode: Browse mode with the record
// and the layout read anew from the file (the changes are dropped).
void ShowRecordReadAnew(App& app);

}  // namespace orbdex
