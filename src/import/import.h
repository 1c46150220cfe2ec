#pragma once
// Import mode: a new DataFile made from a PhoneBook file or a tab-separated
// text file.

#include <string_view>

#include "screen/app.h"
#include "store/lock.h"

namespace orbdex {

LoopAction ImportKey(App& app, KeyCode code);
void ImportPhoneBook(App& app);  // Import F9
void ImportTabFile(App& app);    // Import F5

namespace importing {

// One import under way: the source read, the new DataFile written beside
// its name (it takes that name only when complete), and the name of the
// DataFile that was open before.
struct Session {
  explicit Session(FileSystem& fs) : source(fs), out(fs), replacedLock(fs) {}
  // An import that never got its new file into place (an interrupt, a
  // failure) leaves the name of the DataFile as it was, so that the
  // EnvironmentFile never names a file that is not there.
  ~Session() {
    if (named) *named = previous;
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  LongText* named = nullptr;  // the DataFile's name, while it is the new one's
  TextFile source;
  DataFileWriter out;
  LongText previous;
  // What stood at the new file's name when the user was last asked.
  NameSeen seen;
  // The lock of the file the new DataFile replaces, taken after the answer
  // and held until the new file is in its place (none for a free name, or
  // for the open DataFile, whose lock the program holds already).
  DataFileLock replacedLock;
};

// Asks for the source and the new file's name, opens the one and begins the
// other. False when the user cancelled or a file could not be opened or
// made; the open DataFile is then as it was.
bool OpenSourceAndNewFile(App& app, std::string_view sourceCaption, Session* s);
// A value byte that would split or end a record line becomes a blank.
inline char SafeValueByte(unsigned char b) {
  return b == 13 || b == 26 || b == kFieldSeparator ? ' ' : static_cast<char>(b);
}
// Puts the new DataFile in place and shows its record 1 in Browse mode (the
// previous DataFile's, should the new one not open).
void FinishImport(App& app, Session* s);

}  // namespace importing
}  // namespace orbdex
