#pragma once
// The lines of a large file counted in parts at once: each part of its
// bytes read and scanned by a thread of its own, which is how a count of
// a file of many megabytes takes less time than one read of it.
//
// A part holds the line terminators (platform/lines.h) among its bytes;
// every terminator is in exactly one part, so the parts' counts add up to
// the file's. Lines end by the file's kind, Cr or Lf (not Any).

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/byte_scan.h"
#include "platform/text_file.h"

namespace orbdex {

struct LinePart {
  long long from = 0, to = 0;     // its bytes, [from, to) of the file
  std::int64_t terminators = 0;   // before the end of the text
  long long textEnd = -1;         // where a byte 26 in it ends the text (-1: none)
  long long lastTerminator = -1;  // the offset of the last of them (-1: none)
  // Where lines start, `every` lines apart (see CountLinesInParts for the
  // first). `every` doubles, and every other start goes, whenever `most`
  // would be kept.
  std::int64_t every = 1;
  std::vector<long long> starts;
  int err = 0;  // the errno of a read that failed
};

struct LineParts {
  std::vector<LinePart> parts;
  int err = 0;  // the first read failure of any part
};

// Counts the terminators of the file open as `fd` from `from` (a line
// start) to `size`, in `count` parts of about equal size, the first read
// by this thread and the others each by a thread of its own.
//
// Noting: part 0 keeps `from` and then the start of every `every`-th line
// after it (the lines `every`, 2 `every`, ... from `from`); every other
// part keeps the start of the line after its first terminator and after
// every `every`-th one from there. A start that is the end of the file (or
// of its text) is kept too: the caller knows where the text ends. At most
// `most` starts a part.
//
// `poll` is called by this thread between its reads (it may throw: the
// other threads are stopped and joined first).
LineParts CountLinesInParts(int fd, long long from, long long size, LineEnd kind, int count,
                            std::int64_t every, std::size_t most, const std::function<void()>& poll);

// Where a text found in a line counts: within one of the line's first
// `pieces` pieces (the bytes between separators), in that piece's first
// `pieceBytes` bytes. A DataFile's values are such pieces.
struct PiecesThatCount {
  char separator;
  int pieces;
  std::size_t pieceBytes;
};

// What a match tells of its line (PlaceOfMatch).
enum class MatchPlace {
  Counts,       // it lies within a piece that counts
  NotHere,      // it does not; a later match in the same line may
  NotInLine,    // it lies past the last piece that counts, and so does any later one in the line
  NeedEarlier,  // the bytes given do not reach back to where its piece or its line starts
};

// Judges the match of a text of `size` bytes at `match`, by the bytes
// [b, e) around it (the match among them, wholly): `b` is where the match's
// line starts when `bIsLineStart`, else any byte before the match. A line
// ends as platform/lines.h says (Cr or Lf); bytes 26 are the caller's to
// stop at. Where the byte after the match is needed (an Lf file's text
// ending in CR) and is past `e`, the match counts: the caller, which reads
// the line, tells.
MatchPlace PlaceOfMatch(const char* b, const char* match, const char* e, std::size_t size, bool bIsLineStart,
                        LineEnd kind, const PiecesThatCount& where);

// The first place in [from, own) where `search`'s text starts and counts
// (MatchPlace::Counts), wholly before the first byte 26: as
// FoldedSearch::FirstInCounting, with the line ends before it counted
// (`end`: the match, else the first byte 26, else own). [b, from) are bytes
// before it that a match's line may be looked back at (a line starts at `b`
// when `bIsLineStart`), [own, e) bytes after it that a match may end in.
// `*passingLine`, kept from one call to the next: the line the scan is in
// holds the text only past its last piece that counts, and its other
// matches are passed unlooked at. `needEarlier`: `match` is a match whose
// line starts before `b`, for the caller to judge (PlaceOfMatch).
struct CountingFound {
  const char* match;
  const char* end;
  std::size_t counted;
  bool needEarlier;
};
CountingFound FirstCountingIn(const FoldedSearch& search, const char* b, const char* from, const char* own,
                              const char* e, bool bIsLineStart, LineEnd kind, const PiecesThatCount& where,
                              bool* passingLine);
// The same at a given level (no wider than BestScanLevel()): for the tests,
// which hold every level to the byte-by-byte one.
namespace scan_at {
CountingFound FirstCountingIn(ScanLevel level, const FoldedSearch& search, const char* b, const char* from,
                              const char* own, const char* e, bool bIsLineStart, LineEnd kind,
                              const PiecesThatCount& where, bool* passingLine);
}  // namespace scan_at

// Where a search in parts found its text first, by the place where it
// starts (FoldedSearch::FirstInCounting), or that the text ended first.
struct PartsFound {
  long long match = -1;           // where the text starts (-1: nowhere before the end of the text)
  std::int64_t terminators = 0;   // line terminators from `from` to the match
  long long lastTerminator = -1;  // where the last of them stands (-1: none)
  int err = 0;                    // the errno of a read that failed
};

// Looks for `search` in the bytes [from, size) of the file open as `fd` (a
// line starts at `from`), up to the first byte 26, in `count` parts at once
// as CountLinesInParts counts, for the first place where the text lies
// within a piece that counts (`where`); each part passes the lines that
// hold it only elsewhere itself, each line once. The first such place wins,
// and a part stops as soon as one before it found one.
PartsFound FindInParts(int fd, long long from, long long size, LineEnd kind, const FoldedSearch& search,
                       const PiecesThatCount& where, int count, const std::function<void()>& poll);

// The parts worth counting in at once here: 1 on a machine of one CPU.
int LinePartsToUse();

}  // namespace orbdex
