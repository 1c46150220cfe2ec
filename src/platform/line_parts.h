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

// Where a search in parts found its text first, by the place where it
// starts (FoldedSearch::FirstInCounting), or that the text ended first.
struct PartsFound {
  long long match = -1;           // where the text starts (-1: nowhere before the end of the text)
  std::int64_t terminators = 0;   // line terminators from `from` to the match
  long long lastTerminator = -1;  // where the last of them stands (-1: none)
  int err = 0;                    // the errno of a read that failed
};

// Looks for `search` in the bytes [from, size) of the file open as `fd`, up
// to the first byte 26, in `count` parts at once as CountLinesInParts
// counts; the first place the text starts wins, and a part stops as soon
// as one before it found it.
PartsFound FindInParts(int fd, long long from, long long size, LineEnd kind, const FoldedSearch& search,
                       int count, const std::function<void()>& poll);

// The parts worth counting in at once here: 1 on a machine of one CPU.
int LinePartsToUse();

}  // namespace orbdex
