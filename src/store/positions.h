#pragma once
// Where records stand in the open DataFile: the byte offset of every k-th
// line, noted while the lines are counted, so that a move to any record
// reads on from the nearest noted line before it instead of from the start.
//
// At most kMaxOffsets offsets are kept; when the table is full, k doubles
// and every other offset goes. A file counted in parts has a run of such
// offsets for each part, from the part's first line. The table holds only for the file it was
// made from: before each use the open descriptor's device, inode, size and
// modification time must be the ones it was counted with, so a move never
// shows anything that reading from the start would not.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/text_file.h"

namespace orbdex {

// What tells one version of a file from another.
struct FileIdentity {
  unsigned long long dev = 0, ino = 0;
  long long size = 0, mtimeNs = 0;
  bool operator==(const FileIdentity&) const = default;
};
// The identity of a file as stat gives it, and of the file open as `fd`
// (false when fstat fails).
FileIdentity IdentityOfStat(const struct stat& st);
bool IdentityOfDescriptor(int fd, FileIdentity* id);

class LinePositions {
 public:
  static constexpr std::size_t kMaxOffsets = 4096;

  // Counts the lines of `file` from its start (where it stands) to its end,
  // noting where every k-th line starts. The table is kept only when the
  // file did not change while it was counted. A file of `partsFrom` bytes
  // or more is counted in parts at once (platform/line_parts.h), each part
  // noting every k-th line from its own first line; the table is then the
  // parts' tables one after the other. Where `file` stands afterwards is
  // left open: the caller moves.
  static constexpr long long kPartsFrom = 8 << 20;
  // `seen`, when asked for: the file as the count began (all zero when
  // fstat failed).
  std::int64_t CountFromStart(TextFile& file, long long partsFrom = kPartsFrom, FileIdentity* seen = nullptr);

  // Noting while a file is written (or read) line by line: Begin with the
  // line that starts at `offset`; each time the line Next() is reached,
  // Note where it starts; Seal once the file is whole and open as `fd`,
  // from when the table holds for it. Until then it holds for no file.
  void Begin(std::int64_t line, long long offset);
  std::int64_t Next() const {
    const Segment& s = segments_.back();
    return s.base + static_cast<std::int64_t>(offsets_.size() - s.first) * s.every;
  }
  void Note(long long offset);
  void Seal(int fd);
  // Where the text of the file the table holds for ends, and how many
  // lines stand before that: known from a count, given by a writer.
  void SetEnd(std::int64_t lines, long long offset) {
    endLines_ = lines;
    textEnd_ = offset;
  }
  // Our own line of `added` bytes went to the end of the file the table
  // holds for, which was `was` (open as `fd`, now longer): the offsets
  // noted stand, and hold for it as it is now.
  void Grew(const FileIdentity& was, int fd, long long added);
  // The end of the text and the lines before it, of the file open now
  // as `now` says, when it is the one the table holds for.
  bool End(const FileIdentity& now, std::int64_t* lines, long long* offset) const;

  // The noted line nearest at or before line `line` (from 0) of the file
  // open now, `now` being what fstat of its descriptor gives, and its
  // offset; line 0 at offset 0 when nothing noted may be used.
  struct Place {
    std::int64_t line = 0;
    long long offset = 0;
  };
  Place Before(std::int64_t line, const FileIdentity& now) const;

  void Forget();
  // The memory the table holds.
  std::size_t bytes() const { return offsets_.capacity() * sizeof(long long); }

 private:
  std::int64_t CountInParts(TextFile& file, const FileIdentity& before);
  // Offsets noted one spacing apart from a line on: offsets_[first + i]
  // is where line base + i * every starts, up to the next segment's first.
  struct Segment {
    std::int64_t base = 0;
    std::int64_t every = 1;
    std::size_t first = 0;
  };
  std::vector<long long> offsets_;
  std::vector<Segment> segments_;  // by base; noting adds to the last
  FileIdentity madeFrom_;
  std::int64_t endLines_ = -1;  // the lines before textEnd_
  long long textEnd_ = -1;      // where the text ends (-1: not known)
  bool valid_ = false;
};

}  // namespace orbdex
