#pragma once
// The one record format: how a DataFile's bytes become lines, and a line
// its ten values. Every reader, writer and tool goes through here, so that
// the program, the sort, the imports and the tools never disagree.
//
// Lines: the bytes of a file up to its physical end or its first byte 26
// (Ctrl-Z). A line runs up to the next CR; the CR and an LF right after it
// end the line. Every CR ends a line, so an empty line is a line (of ten
// empty values); an LF anywhere else is a byte of the line; bytes after the
// last line end are a last line of their own.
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

#include "platform/text_file.h"
#include "state/types.h"

namespace orbdex {

inline constexpr int kLayoutLines = 10;

// ---- Lines of bytes in memory

// Calls `onLine(line)` for each line of `bytes` (already cut at a byte 26),
// in order; stops early when it returns false.
template <typename OnLine>
void ForEachLine(std::string_view bytes, OnLine onLine) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const void* cr = std::memchr(bytes.data() + at, '\r', bytes.size() - at);
    std::size_t end =
        cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - bytes.data()) : bytes.size();
    if (!onLine(bytes.substr(at, end - at))) return;
    at = end + 1;
    if (cr && at < bytes.size() && bytes[at] == '\n') ++at;
  }
}

// The bytes of a file that hold lines: up to its first byte 26.
inline std::string_view TextPart(std::string_view bytes) {
  return bytes.substr(0, bytes.find('\x1A'));
}

// ---- Lines of a file being read

// How many lines follow from where the file stands; reads it to its end.
std::int64_t CountLines(TextFile& file);
// Passes `n` lines, or as many as there are; returns how many it passed.
std::int64_t SkipLines(TextFile& file, std::int64_t n);
// Copies up to `n` lines from where `in` stands to `out`, byte for byte,
// each ended with CR LF (an unended last line too); returns how many.
std::int64_t CopyLines(TextFile& in, TextFile& out, std::int64_t n);
// Whether a line follows (neither the physical end nor a byte 26 is next).
inline bool LineFollows(TextFile& file) {
  return !file.Eof();
}

// Reads the next line piece by piece without ever holding it:
// `onBytes(piece, bytes)` gets the bytes of piece `piece` (from 0) in order,
// in one or more calls, `piece` growing by one at each separator. Then the
// line end is passed. The answer: how many pieces the line has (its
// separators and one), and whether a line end ended it (else the end of
// the file did). `lfEnds`: an LF alone ends the line too (text files
// written elsewhere), else it is a byte of the line.
struct ScannedLine {
  std::size_t pieces = 1;
  bool ended = false;
};
template <typename OnBytes>
ScannedLine ScanLinePieces(TextFile& file, unsigned char separator, bool lfEnds, OnBytes onBytes) {
  std::size_t piece = 0;
  for (;;) {
    std::string_view v = file.Buffered();
    if (v.empty()) return {piece + 1, false};  // the end of the file ends the line
    const char* p = v.data();
    const void* cr = std::memchr(p, '\r', v.size());
    std::size_t stop = cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - p) : v.size();
    if (lfEnds)
      if (const void* lf = std::memchr(p, '\n', stop))
        stop = static_cast<std::size_t>(static_cast<const char*>(lf) - p);
    std::size_t from = 0;
    while (const void* sep = std::memchr(p + from, separator, stop - from)) {
      std::size_t s = static_cast<std::size_t>(static_cast<const char*>(sep) - p);
      if (s > from) onBytes(piece, std::string_view(p + from, s - from));
      ++piece;
      from = s + 1;
    }
    if (stop > from) onBytes(piece, std::string_view(p + from, stop - from));
    if (stop < v.size()) {  // the line end
      char end = p[stop];
      file.Skip(stop + 1);
      if (end == '\r' && file.Peek() == '\n') file.Skip(1);
      return {piece + 1, true};
    }
    file.Skip(v.size());
  }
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
