#pragma once
// The DataFile: ten LayoutHeader lines, then one record per line, pieces
// separated by the byte 254. Reading, counting and positioning.

#include <cstdint>
#include <string>
#include <string_view>

#include "state/app.h"

namespace orbdex {

// Opens dataFileName in DataText, counts the records and reads the layout.
// False when the file cannot be opened (CheckIo has reported it).
bool LoadDataFile(App& app);
void ReadRecord(App& app, int slot, unsigned char separator);
// Opens a DataFile that is to become the open one, to test that it can be:
// one open in another program reports code 5 (no file access). CheckIo
// follows, as after any tested open.
void TestOpenDataFile(App& app, TextFile& slot, std::string_view name);
// Reports code 5 when another program has the file open; true when free.
bool NotInUseElsewhere(App& app, std::string_view name);
void StoreField(App& app, int n, std::string_view text);
void SkipLine(TextFile& file);
// SkipLine `n` times, or until the end of the file when `stopAtEof`; returns
// how many lines it passed. The same as the single steps, at memchr speed.
std::int64_t SkipLines(TextFile& file, std::int64_t n, bool stopAtEof);
void GotoRecord(App& app);

// A LayoutHeader number: blanks, a sign, decimal digits or "$" and hex digits;
// anything else reads as 0. The low 16 bits are the coordinate.
std::int16_t ReadLayoutNumber(std::string_view text);

// The ten values of one line split at the separator, as ReadRecord splits
// a line it reads: pieces after the tenth dropped, each cut to 40 bytes.
void SplitFields(std::string_view line, unsigned char separator, FieldValues* out);

// Reads a DataFile as the program does, for the companion tools: the
// LayoutHeader, then one record at a time.
class RecordReader {
 public:
  // `file` is open for reading at its start.
  explicit RecordReader(TextFile& file);
  const Layout& layout() const { return layout_; }
  std::int64_t recordCount() const { return count_; }
  // The next record; false after the last.
  bool Next(FieldValues* out);
  // The next record's line as it stands in the file (valid until the next
  // read); false after the last.
  bool NextLine(std::string_view* line);

 private:
  TextFile& file_;
  Layout layout_;
  std::int64_t count_ = 0, read_ = 0;
  std::string spill_;
};

// One LayoutHeader line without its line end.
std::string LayoutLine(const FieldLayout& f);
// The DefaultLayout of field k (1 to 10).
FieldLayout DefaultFieldLayout(int k);
// The ten values in memory as a record line, without its line end.
std::string RecordLine(const FieldValues& fields);

}  // namespace orbdex
