#pragma once
// Changing records: a record is appended as a new last line, and a rewrite
// through a temporary file drops one line. Records never change in place.

#include "state/app.h"

namespace orbdex {

inline constexpr const char* kRewriteTempName = "orbdex.tmp";

// Appends the record in memory; currentRecord and recordCount become the old
// recordCount + 1, and DataText is open just past the LayoutHeader.
void AppendRecord(App& app);
// Writes the DataFile anew with the layout in memory and without record line
// skipRecord, then shows record currentRecord in Browse mode.
void RewriteDataFile(App& app);
// The same in one step with a record added at the end: the first `lines`
// record lines are copied (less skipRecord), then `last`. What an append
// followed by a rewrite would make, without the file in between.
void RewriteDataFileAppending(App& app, std::int32_t lines, const FieldValues& last);
void DeleteRecord(App& app);  // Browse F7
void NewRecord(App& app);     // Browse F8

}  // namespace orbdex
