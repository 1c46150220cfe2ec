#pragma once
// How a command that changed the DataFile ends: the count and the current
// record taken from the store's answer, once, and the record shown once.

#include "screen/app.h"

namespace orbdex {

// What a command that ends in Browse mode draws last. Where the layout puts
// a label or value on row 1, 15 or 16, that one stands on top: the record
// over the title bar and the key bar, or the two bars over the record.
enum class DrawnLast { Record, Bars };

// Makes `after` the count and the current record, and shows that record in
// Browse mode.
void ShowInBrowse(App& app, RecordsAfter after, DrawnLast last = DrawnLast::Record);
// Writes the DataFile anew with the layout in memory (DataFile::Rewrite
// says what `drop`, `add` and `keep` do) while the Wait box shows, then
// shows the record it added or kept in Browse mode. A write the system
// refuses is said so (Error 5; nothing changed); lines other programs
// append meanwhile are kept, and "DataFile changed: read anew" says so.
RecordsAfter RewriteDataFile(App& app, std::int64_t drop, const FieldValues* add, std::int64_t keep,
                             DrawnLast last = DrawnLast::Record);

}  // namespace orbdex
