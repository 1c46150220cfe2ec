#pragma once
// The one record format: how a DataFile's bytes become lines, and a line
// its ten values. Every reader, writer and tool goes through here, so that
// the program, the sort, the imports and the tools never disagree.
//
// Lines: the bytes of a file up to its physical end or its first byte 26
// (Ctrl-Z), ended as platform/lines.h says: a DataFile's lines end in CR
// (an LF right after it belongs to the line end, any other LF is a byte of
// the line) unless they end in LF. Every line end ends a line, so an empty
// line is a line (of ten empty values); bytes after the last line end are
// a last line of their own.
//
// Values: a line's pieces between the separator bytes 254. The first ten
// are the values, each cut to its first 40 bytes; later pieces are dropped;
// missing ones are empty.
//
// The first ten lines are the LayoutHeader: one line per field, its pieces
// the value column and row, the label column and row, and the label.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/lines.h"
#include "platform/text_file.h"
#include "state/types.h"

namespace orbdex {

inline constexpr int kLayoutLines = 10;

// Lines: the walker of platform/lines.h, by the file's own line end
// (CountLines, SkipLines, CopyLines, ScanLinePieces, TakeBufferedLine,
// ForEachLine).

// Whether a line follows (neither the physical end nor a byte 26 is next).
inline bool LineFollows(TextFile& file) {
  return !file.Eof();
}

// Reads the next line as its ten values (bounded: nothing past 40 bytes of
// a value is kept) and passes the line end.
void ReadFields(TextFile& file, FieldValues* out, unsigned char separator = kFieldSeparator);

// The next line when it lies whole in the read buffer with its line end:
// the view (valid until the next read) and the line passed. False, with
// nothing read, otherwise.
bool TakeBufferedLine(TextFile& file, std::string_view* line);

// ---- One line in memory

// The ten values of a line.
void SplitFields(std::string_view line, FieldValues* out, unsigned char separator = kFieldSeparator);
// Value k (1 to 10) of a line, as SplitFields gives it.
std::string_view FieldOf(std::string_view line, int k, unsigned char separator = kFieldSeparator);
// Whether a line is its values as they stand: at most nine separators and
// no piece longer than a value.
bool IsPlainRecordLine(std::string_view line, unsigned char separator = kFieldSeparator);
// The separators of a plain line (0 to 9), or -1 for a line that is not.
int PlainLineSeparators(std::string_view line, unsigned char separator = kFieldSeparator);
// Appends the record line of a line's values (what RecordLine of its
// SplitFields gives), taking the line itself when it is plain.
void AppendRecordLineOf(std::string_view line, std::string* out, unsigned char separator = kFieldSeparator);
// The ten values as a record line, without its line end.
std::string RecordLine(const FieldValues& fields);

// ---- The LayoutHeader

// A LayoutHeader number: blanks, a sign, decimal digits or "$" and hex digits;
// anything else reads as 0. The low 16 bits are the coordinate.
std::int16_t ReadLayoutNumber(std::string_view text);
// The layout of a field from its LayoutHeader line's values.
FieldLayout FieldLayoutOf(const FieldValues& values);
// One LayoutHeader line without its line end.
std::string LayoutLine(const FieldLayout& f);
// The DefaultLayout of field k (1 to 10), and all ten.
FieldLayout DefaultFieldLayout(int k);
Layout DefaultLayout();

}  // namespace orbdex
