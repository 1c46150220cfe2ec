#pragma once
// Import mode: a new DataFile made from a PhoneBook file or a tab-separated
// text file.

#include <string_view>

#include "state/app.h"

namespace orbdex {

void ImportKey(App& app);
void ImportPhoneBook(App& app);  // Import F9
void ImportTabFile(App& app);    // Import F5

namespace importing {

// Asks for the source (opened in AuxText) and the new file's name, and
// opens the new DataFile in DataText; `previous` gets the name of the
// DataFile that was open. False when the user cancelled or a file could not
// be opened or made; the open DataFile is then as it was.
bool OpenSourceAndNewFile(App& app, std::string_view sourceCaption, LongText* previous);
// Writes the layout in memory as the new file's LayoutHeader.
void WriteLayoutHeader(App& app);
// A value byte that would split or end a record line becomes a blank.
inline char SafeValueByte(unsigned char b) {
  return b == 13 || b == 26 || b == kFieldSeparator ? ' ' : static_cast<char>(b);
}
// Closes both files and shows record 1 of the new DataFile in Browse mode
// (of the previous one, should the new one not open).
void FinishImport(App& app, const LongText& previous);

}  // namespace importing
}  // namespace orbdex
