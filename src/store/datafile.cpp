// The DataFile read: open, the count, record n read, and where records
// stand. What holds here:
// - identity_ is the file as it was opened and counted (or as a rewrite
//   made it), and the checks before a write compare the file at the name
//   with it;
// - readFrom_ is the version of the open file that the read buffer and
//   position_ stand for: every move looks at the open descriptor first and
//   reads from the start when it is another version now; position_ is the
//   record last read, or kUnknownPosition;
// - positions_ holds only for the very file it was noted in (its device,
//   inode, size and modification time), and says so at each use.
#include "store/datafile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/exit.h"
#include "platform/paths.h"

namespace orbdex {

bool MayWrite(const std::string& hostPath) {
  std::string real = hostPath;
  if (char* r = ::realpath(hostPath.c_str(), nullptr)) {
    real = r;
    std::free(r);
  }
  // access() answers EROFS for a read-only file system too.
  return ::access(real.c_str(), W_OK) == 0 && ::access(FolderOf(real).c_str(), W_OK | X_OK) == 0;
}

int DataFile::Open(std::string_view name) {
  // A reader (open without the lock) reading its DataFile anew after
  // another program's save: the owner that holds the file now does not
  // take it from the reader.
  const bool reread = text_.IsOpen() && !lock_.held() && name == name_;
  text_.CloseQuietly();
  if (!reread && lock_.HeldElsewhere(name)) return exitcode::kAccessDenied;
  if (!text_.OpenRead(name)) return fs_.TakeResult();
  // Only a program that may write the file locks it: a reader keeps no
  // owner from it, and takes the lock before a first write (CheckOnDisk).
  if (!MayWrite(text_.hostPath())) {
    lock_.Release();
  } else if (!lock_.Take(name) && !reread) {
    text_.Close();
    return exitcode::kAccessDenied;
  }
  UseLineEndOfLayoutHeader(text_);
  // Fewer lines than a LayoutHeader: not a DataFile. Taking it would give
  // a negative record count, and the next rewrite would drop its lines.
  FileIdentity counted;
  std::int64_t lines = positions_.CountFromStart(text_, LinePositions::kPartsFrom, &counted);
  if (lines < kLayoutLines) {
    text_.Close();
    return kNotADataFile;
  }
  name_ = std::string(name);
  // The file as the count began: one changed while it was counted is
  // found changed at the next look, and read anew.
  RememberIdentity();
  if (counted.ino != 0) identity_ = counted;
  readFrom_ = identity_;
  count_ = lines - kLayoutLines;
  text_.Rewind();
  FieldValues values;
  for (int k = 1; k <= kFieldCount; ++k) {
    ReadFields(text_, &values);
    layout_[k] = FieldLayoutOf(values);
  }
  position_ = 0;
  return 0;
}

void DataFile::Close() {
  if (text_.IsOpen()) text_.Close();
}

void DataFile::Reopen() {
  text_.OpenReadOrFail(name_);
  RememberIdentity();
  readFrom_ = identity_;
  SkipLines(text_, kLayoutLines);
  position_ = 0;
}

DataFile::FileIdentity DataFile::IdentityOfOpen(int fd) {
  // fstat of an open descriptor fails only on a broken file system, which
  // ends the program.
  FileIdentity id;
  if (!IdentityOfDescriptor(fd, &id)) throw ProgramExit{ResultCodeFromErrno(errno, FileOp::Read)};
  return id;
}

void DataFile::RememberIdentity() {
  identity_ = IdentityOfOpen(text_.descriptor());
}

void DataFile::TakeNoted(LinePositions noted, const FileIdentity& made) {
  // Only for the very file written: another put in its name's place since
  // has lines of its own.
  FileIdentity now = IdentityOfOpen(text_.descriptor());
  positions_ = std::move(noted);
  if (now.dev == made.dev && now.ino == made.ino) {
    positions_.Seal(text_.descriptor());
    // Its text ends where our writing did, after the records counted.
    positions_.SetEnd(kLayoutLines + count_, made.size);
  } else {
    positions_.Forget();
  }
}

bool DataFile::IdentityOnDisk(FileIdentity* id) const {
  std::string path;
  struct stat st {};
  if (fs_.Resolve(name_, &path) != 0 || ::stat(path.c_str(), &st) != 0) return false;
  *id = IdentityOfStat(st);
  return true;
}

bool DataFile::ChangedOnDisk() const {
  FileIdentity now;
  return !IdentityOnDisk(&now) || !(now == identity_);
}

int DataFile::CheckOnDisk() {
  std::string path;
  if (int code = fs_.Resolve(name_, &path)) return code;
  FileIdentity now;
  if (!IdentityOnDisk(&now)) return exitcode::kFileNotFound;
  // A file that cannot be written is said so first: nothing can be done
  // with it, changed or not.
  if (!MayWrite(path)) return exitcode::kAccessDenied;
  const bool changed = !(now == identity_);
  // The lock of the file at the name now: a program that opened the file
  // as a reader takes it here, and one that holds the lock of a file
  // another program put in its place takes the new one's.
  if (!lock_.Holds(name_) && !lock_.Take(name_)) return exitcode::kAccessDenied;
  return changed ? kChangedOnDisk : 0;
}

void DataFile::PositionAfter(std::int64_t n) {
  n = std::max<std::int64_t>(n, 0);
  // Reading on from the record last read, or back a few records from it
  // or from the end of the text, or from the nearest noted line before,
  // whichever is nearest; else from the start.
  const std::int64_t line = kLayoutLines + n;
  // What the open file is now, looked at once for every way below.
  const FileIdentity now = text_.IsOpen() ? IdentityOfOpen(text_.descriptor()) : FileIdentity{};
  if (text_.IsOpen() && !(now == readFrom_)) {
    // Changed since it was last read (in place too: the same inode, other
    // bytes): neither the read buffer nor the record last read stands for
    // it. It is read from the start (or a table noted for this very
    // version), and read on from there while it stays as it is now.
    text_.SeekTo(0);
    position_ = kUnknownPosition;
    readFrom_ = now;
  }
  const LinePositions::Place noted = positions_.Before(line, now);
  std::int64_t endLines = -1;
  long long end = -1;
  const bool nearEnd = n < count_ && count_ - n < line - noted.line && positions_.End(now, &endLines, &end) &&
                       endLines == kLayoutLines + count_;
  long long at = 0;
  if (position_ != kUnknownPosition && n >= position_ && kLayoutLines + position_ >= noted.line) {
    SkipLines(text_, n - position_);
  } else if (position_ != kUnknownPosition && n < position_ && line - noted.line > position_ - n &&
             StartBack(now, text_.Tell(), position_ - n, &at)) {
    if (!text_.SeekWithinBuffer(at)) text_.SeekTo(at);
  } else if (nearEnd && StartBack(now, end, count_ - n, &at)) {
    // Near the last record (End): back from the end of the text.
    if (!text_.SeekWithinBuffer(at)) text_.SeekTo(at);
  } else {
    text_.SeekTo(noted.offset);
    SkipLines(text_, line - noted.line);
  }
  position_ = n;
}

namespace {

// Where the line `back` lines before the one that starts at the end of
// `bytes` starts, as an index of `bytes`, when `bytes` holds it whole
// (its terminator before it included, or the file's start at bytes[0]
// when `atStart`); -1 otherwise.
long long LineStartBack(std::string_view bytes, std::int64_t back, LineEnd kind, bool atStart) {
  if (bytes.empty()) return -1;
  const char term = LineTerminator(kind);
  // The line that the read position follows: ended (its terminator, and
  // in a Cr file the LF after it, right before), or the unended last one.
  std::size_t end = bytes.size();
  const bool ended = bytes[end - 1] == term ||
                     (kind == LineEnd::Cr && bytes[end - 1] == '\n' && end >= 2 && bytes[end - 2] == '\r');
  // The start `back` lines before: right after the terminator `back` + 1
  // (after an unended line, `back`) counted back from there.
  std::int64_t want = ended ? back + 1 : back;
  while (want > 0) {
    const void* t = ::memrchr(bytes.data(), term, end);
    if (!t) break;
    end = static_cast<std::size_t>(static_cast<const char*>(t) - bytes.data());
    --want;
  }
  if (want == 0) {
    std::size_t start = end + 1;
    if (kind == LineEnd::Cr && start < bytes.size() && bytes[start] == '\n') ++start;
    return static_cast<long long>(start);
  }
  // The file's first line: no terminator before it.
  return atStart && want == 1 ? 0 : -1;
}

}  // namespace

bool DataFile::StartBack(const FileIdentity& now, long long from, std::int64_t back, long long* at) {
  // Only in the file as it was read: its bytes before the read position
  // are then the lines read there, in the read buffer as on disk.
  constexpr std::int64_t kMostBack = 64;
  constexpr long long kMostBytes = 1 << 18;
  if (back > kMostBack || !(now == readFrom_)) return false;
  const LineEnd kind = text_.lineEnd();
  // First in what is buffered before the read position: nothing to read.
  const std::string_view buffered = from == text_.Tell() ? text_.BufferedBefore() : std::string_view();
  const long long bufferAt = from - static_cast<long long>(buffered.size());
  if (long long start = LineStartBack(buffered, back, kind, bufferAt == 0); start >= 0) {
    *at = bufferAt + start;
    return true;
  }
  std::string bytes;
  // A few KiB back, more while the lines are longer.
  for (long long size = 4096;; size *= 2) {
    const long long low = std::max(0LL, from - size);
    bytes.resize(static_cast<std::size_t>(from - low));
    if (bytes.empty() ||
        ::pread(text_.descriptor(), bytes.data(), bytes.size(), low) != static_cast<ssize_t>(bytes.size()))
      return false;
    backRead_ += static_cast<long long>(bytes.size());
    if (long long start = LineStartBack(bytes, back, kind, low == 0); start >= 0) {
      *at = low + start;
      return true;
    }
    if (low == 0 || size >= kMostBytes) return false;
  }
}

void DataFile::Read(std::int64_t n, FieldValues* out) {
  PositionAfter(n - 1);
  ReadFields(text_, out);
  // Record 0 reads as record 1 does, which leaves the place unknown.
  position_ = n >= 1 ? n : kUnknownPosition;
}

void DataFile::ReadWhole() {
  const std::string name = name_;
  if (int code = Open(name)) throw ProgramExit{code == kNotADataFile ? exitcode::kGeneralFailure : code};
}

RecordReader::RecordReader(TextFile& file) : file_(file) {
  UseLineEndOfLayoutHeader(file_);
  FieldValues values;
  for (int k = 1; k <= kFieldCount; ++k) {
    if (!LineFollows(file_)) return;
    ReadFields(file_, &values);
    layout_[k] = FieldLayoutOf(values);
  }
  isDataFile_ = true;
}

RecordReader::Got RecordReader::Next(std::string_view* line, FieldValues* fields) {
  if (!isDataFile_ || !LineFollows(file_)) return Got::None;
  if (TakeBufferedLine(file_, line)) return Got::Line;
  ReadFields(file_, fields);
  return Got::Fields;
}

}  // namespace orbdex
