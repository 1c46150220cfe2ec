#pragma once
// How a command that changed the DataFile ends: the count and the current
// record taken from the store's answer, once, and the record shown once.

#include "screen/app.h"

namespace orbdex {

// Makes `after` the count and the current record, and shows that record in
// Browse mode.
void ShowInBrowse(App& app, RecordsAfter after);
// Writes the DataFile anew with the layout in memory (DataFile::Rewrite
// says what `drop`, `add` and `keep` do) while the Wait box shows, then
// shows the record it added or kept in Browse mode. A write the system
// refuses is said so (Error 5; nothing changed); lines other programs
// append meanwhile are kept, and "DataFile changed: read anew" says so.
RecordsAfter RewriteDataFile(App& app, std::int64_t drop, const FieldValues* add, std::int64_t keep);

}  // namespace orbdex
