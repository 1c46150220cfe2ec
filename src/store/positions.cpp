#include "store/positions.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/exit.h"
#include "platform/line_parts.h"
#include "platform/lines.h"
#include "platform/result_codes.h"

namespace orbdex {

FileIdentity IdentityOfStat(const struct stat& st) {
  return {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
          static_cast<long long>(st.st_size),
          static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
}

bool IdentityOfDescriptor(int fd, FileIdentity* id) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return false;
  *id = IdentityOfStat(st);
  return true;
}

namespace {

// The spacing a table of `bytes` of lines like the first ones read would
// end with: noting at it from the start spares the halvings (each a pass
// over the table, and a noting for every line early on) on the way there.
std::int64_t LikelySpacing(TextFile& file, long long bytes) {
  const std::string_view first = file.RawBuffered();
  const std::size_t lines =
      CountByte(first.data(), first.data() + first.size(), LineTerminator(file.lineEnd()));
  if (lines == 0 || bytes <= 0) return 1;
  const double likelyLines =
      static_cast<double>(bytes) * static_cast<double>(lines) / static_cast<double>(first.size());
  std::int64_t every = 1;
  while (likelyLines / static_cast<double>(every) >= static_cast<double>(LinePositions::kMaxOffsets))
    every *= 2;
  return every;
}

}  // namespace

std::int64_t LinePositions::CountFromStart(TextFile& file, long long partsFrom, FileIdentity* seen) {
  FileIdentity before;
  const bool known = IdentityOfDescriptor(file.descriptor(), &before);
  if (seen) *seen = before;
  struct stat st {};
  if (known && file.lineEnd() != LineEnd::Any && before.size - file.Tell() >= partsFrom &&
      ::fstat(file.descriptor(), &st) == 0 && S_ISREG(st.st_mode) && LinePartsToUse() > 1)
    return CountInParts(file, before);
  Begin(0, file.Tell());
  segments_.back().every = LikelySpacing(file, before.size - file.Tell());
  std::int64_t lines = 0;
  for (;;) {
    const std::int64_t step = Next() - lines;
    const std::int64_t passed = SkipLines(file, step);
    lines += passed;
    if (passed < step || file.Eof()) break;
    Note(file.Tell());
  }
  FileIdentity after;
  if (known && IdentityOfDescriptor(file.descriptor(), &after) && after == before) {
    madeFrom_ = after;
    valid_ = true;
    SetEnd(lines, file.Tell());  // the walk stops at the end of the text
  } else {
    Forget();
  }
  return lines;
}

std::int64_t LinePositions::CountInParts(TextFile& file, const FileIdentity& before) {
  FileSystem& fs = file.fileSystem();
  if (int err = fs.Fault(FileOp::Read, file.hostPath())) FailFileOp(err, FileOp::Read);
  const long long from = file.Tell();
  const int count = LinePartsToUse();
  const LineEnd kind = file.lineEnd();
  const LineParts counted = CountLinesInParts(
      file.descriptor(), from, before.size, kind, count, LikelySpacing(file, before.size - from),
      kMaxOffsets / static_cast<std::size_t>(count), [&fs] { fs.Poll(); });
  if (counted.err) FailFileOp(counted.err, FileOp::Read);
  // The text ends at the first byte 26, in whichever part it is.
  long long textEnd = before.size;
  std::size_t used = counted.parts.size();
  for (std::size_t i = 0; i < counted.parts.size(); ++i)
    if (counted.parts[i].textEnd >= 0) {
      textEnd = counted.parts[i].textEnd;
      used = i + 1;
      break;
    }
  Forget();
  offsets_.reserve(kMaxOffsets);
  std::int64_t lines = 0;  // the terminators before each part
  long long lastTerminator = -1;
  for (std::size_t i = 0; i < used; ++i) {
    const LinePart& part = counted.parts[i];
    // Part 0's first start is the line at `from`; any other part's, the
    // line after its first terminator.
    const Segment segment{i == 0 ? 0 : lines + 1, part.every, offsets_.size()};
    for (long long start : part.starts) {
      if (start >= textEnd) break;  // the text ended: no line starts there
      offsets_.push_back(start);
    }
    if (offsets_.size() > segment.first) segments_.push_back(segment);
    lines += part.terminators;
    if (part.lastTerminator >= 0) lastTerminator = part.lastTerminator;
  }
  // Bytes after the last line end are a last line of their own.
  long long lastStart = lastTerminator < 0 ? from : lastTerminator + 1;
  if (kind == LineEnd::Cr && lastTerminator >= 0 && lastStart < textEnd) {
    char next = 0;
    if (::pread(file.descriptor(), &next, 1, lastStart) == 1 && next == '\n') ++lastStart;
  }
  if (lastStart < textEnd) ++lines;
  FileIdentity after;
  if (!segments_.empty() && IdentityOfDescriptor(file.descriptor(), &after) && after == before) {
    madeFrom_ = after;
    valid_ = true;
    SetEnd(lines, textEnd);
  } else {
    Forget();
  }
  return lines;
}

void LinePositions::Begin(std::int64_t line, long long offset) {
  Forget();
  offsets_.reserve(kMaxOffsets);
  segments_.push_back({line, 1, 0});
  offsets_.push_back(offset);
}

void LinePositions::Note(long long offset) {
  offsets_.push_back(offset);
  if (offsets_.size() == kMaxOffsets) {
    // Full: every other offset goes, and k doubles (noting makes one
    // segment only).
    for (std::size_t i = 0; 2 * i < offsets_.size(); ++i) offsets_[i] = offsets_[2 * i];
    offsets_.resize(offsets_.size() / 2);
    segments_.back().every *= 2;
  }
}

void LinePositions::Seal(int fd) {
  valid_ = !offsets_.empty() && IdentityOfDescriptor(fd, &madeFrom_);
}

void LinePositions::Grew(const FileIdentity& was, int fd, long long added) {
  FileIdentity now;
  if (!valid_ || !(was == madeFrom_) || !IdentityOfDescriptor(fd, &now) || now.dev != was.dev ||
      now.ino != was.ino || now.size < was.size) {
    Forget();
    return;
  }
  madeFrom_ = now;
  // Ours follows a text that ended at the file's end; anything else and
  // the end is not known.
  if (textEnd_ == was.size)
    SetEnd(endLines_ + 1, textEnd_ + added);
  else
    SetEnd(-1, -1);
}

bool LinePositions::End(const FileIdentity& now, std::int64_t* lines, long long* offset) const {
  if (!valid_ || textEnd_ < 0 || !(now == madeFrom_)) return false;
  *lines = endLines_;
  *offset = textEnd_;
  return true;
}

LinePositions::Place LinePositions::Before(std::int64_t line, const FileIdentity& now) const {
  if (!valid_ || segments_.empty() || line < segments_.front().base || !(now == madeFrom_)) return {};
  // The last segment that begins at or before the line.
  auto s = std::upper_bound(segments_.begin(), segments_.end(), line,
                            [](std::int64_t l, const Segment& seg) { return l < seg.base; }) -
           1;
  const std::size_t end = s + 1 == segments_.end() ? offsets_.size() : (s + 1)->first;
  std::size_t i = static_cast<std::size_t>((line - s->base) / s->every);
  i = std::min(i, end - s->first - 1);
  return {s->base + static_cast<std::int64_t>(i) * s->every, offsets_[s->first + i]};
}

void LinePositions::Forget() {
  SetEnd(-1, -1);
  offsets_.clear();
  segments_.clear();
  valid_ = false;
}

}  // namespace orbdex
