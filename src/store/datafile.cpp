#include "store/datafile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "platform/append.h"
#include "platform/byte_scan.h"
#include "platform/exit.h"
#include "platform/io.h"
#include "platform/line_parts.h"
#include "platform/parallel.h"
#include "platform/paths.h"
#include "store/line_gather.h"

namespace orbdex {
namespace {

// Where Find's text counts in a record line: within one of its values.
constexpr PiecesThatCount kValues{static_cast<char>(kFieldSeparator), kFieldCount, FieldText::kMax};

}  // namespace

void DataFileWriter::StartOrFail(const std::string& hostPath, std::string_view tempName) {
  out_.CreateReplacementOrFail(hostPath, tempName);
}

int DataFileWriter::Start(std::string_view name, std::string_view tempName) {
  if (out_.CreateReplacement(name, tempName)) return 0;
  return out_.fileSystem().TakeResult();
}

void DataFileWriter::WriteLayout(const Layout& layout) {
  for (int k = 1; k <= kFieldCount; ++k) out_.WriteLn(LayoutLine(layout[k]));
}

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

namespace {

// The identity of the file open at `fd`; fstat of an open descriptor fails
// only on a broken file system, which ends the program.
DataFile::FileIdentity IdentityOfOpen(int fd) {
  FileIdentity id;
  if (!IdentityOfDescriptor(fd, &id)) throw ProgramExit{ResultCodeFromErrno(errno, FileOp::Read)};
  return id;
}

}  // namespace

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

bool DataFile::IdentityAt(FileSystem& fs, std::string_view name, FileIdentity* id) {
  std::string path;
  struct stat st {};
  if (fs.Resolve(name, &path) != 0 || ::stat(path.c_str(), &st) != 0) return false;
  *id = IdentityOfStat(st);
  return true;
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

RecordsAfter DataFile::Append(const FieldValues& record) {
  lastWrite_ = {};
  const FileIdentity before = identity_;
  text_.Close();
  const std::string line = RecordLine(record) + std::string(LineEndBytes(text_.lineEnd()));
  try {
    // Bytes 26 with other programs' lines behind them: the file is first
    // rewritten without them, then appended to (each round sees the file
    // anew; a program that writes bytes 26 all the time wins no round).
    long long readEnd = identity_.size;
    for (int round = 0;; ++round) {
      AppendResult r = AppendLineSafely(fs_, name_, line, readEnd);
      if (r.behindOthers) lastWrite_.othersWrote = true;
      if (r.appended) break;
      if (round == 3) throw ProgramExit{exitcode::kGeneralFailure};
      DropCtrlZ(r.ctrlZAt);
      // The lines behind the bytes 26 are records now: counted anew.
      lastWrite_.othersWrote = true;
      readEnd = -1;
    }
  } catch (const ProgramExit& e) {
    if (!e.refused) throw;
    lastWrite_.refused = e.code;
  }
  if (lastWrite_.othersWrote) {
    ReadWhole();  // ours is the last line
    return {count_, count_};
  }
  Reopen();
  if (!lastWrite_.refused) {
    ++count_;
    // The lines before ours stand where they stood.
    positions_.Grew(before, text_.descriptor(), static_cast<long long>(line.size()));
  }
  return {count_, count_};
}

namespace {

// Closes a descriptor on a thread of its own. The last one on a file that a
// save replaced makes the file system free the file, which for a large
// file takes as long as a good part of the save, and nothing waits for it.
void ReleaseInBackground(UniqueFd fd) {
  if (!fd) return;
  try {
    StartWorker([f = std::move(fd)]() mutable { f.Reset(); }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: it is closed here, as `fd` goes.
  }
}

}  // namespace

namespace {

// Copies the bytes of `in` from where it stands to its physical end into
// `out`, every byte 26 dropped: a run of them between the bytes of a line
// and more bytes ends that line, so that no two lines become one. `last` is
// the last byte written (0 for none), kept from one call to the next.
// Returns the number of line ends written.
std::int64_t CopyDroppingCtrlZ(TextFile& in, TextFile& out, char* last, bool* lineBreakDue) {
  const char endByte = out.lineEnd() == LineEnd::Lf ? '\n' : '\r';
  std::int64_t ends = 0;
  for (std::string_view v = in.RawBuffered(); !v.empty(); v = in.RawBuffered()) {
    std::size_t i = 0;
    while (i < v.size()) {
      std::size_t z = v.find('\x1A', i);
      std::size_t e = z == std::string_view::npos ? v.size() : z;
      if (e > i) {
        if (*lineBreakDue) {
          out.Write(LineEndBytes(out.lineEnd()));
          ++ends;
        }
        *lineBreakDue = false;
        const std::string_view piece = v.substr(i, e - i);
        out.Write(piece);
        ends += static_cast<std::int64_t>(std::count(piece.begin(), piece.end(), endByte));
        *last = v[e - 1];
      }
      if (z == std::string_view::npos) break;
      if (*last && *last != '\r' && *last != '\n') *lineBreakDue = true;
      i = z + 1;
    }
    in.Skip(v.size());
  }
  return ends;
}

// Copies `n` bytes of `in` as they are.
void CopyBytes(TextFile& in, TextFile& out, long long n, char* last) {
  while (n > 0) {
    std::string_view v = in.RawBuffered();
    if (v.empty()) throw ProgramExit{exitcode::kReadFault};  // cut short under the copy
    v = v.substr(0, static_cast<std::size_t>(std::min<long long>(n, static_cast<long long>(v.size()))));
    out.Write(v);
    *last = v.back();
    in.Skip(v.size());
    n -= static_cast<long long>(v.size());
  }
}

}  // namespace

DataFile::CopyEnd DataFile::CopyUntilStill(DataFileWriter& out, FileIdentity seen,
                                           const std::function<void()>& copyOn) {
  // A file that grows at every look for this long is left as it is (as a
  // file replaced is): the copy would never be complete.
  constexpr int kMaxRounds = 256;
  for (int round = 0; round < kMaxRounds; ++round) {
    const FileIdentity now = IdentityOfOpen(text_.descriptor());
    // Shorter, or changed without growing: not an append, so no copy can
    // keep what the other program did.
    if (now.size < seen.size || (now.size == seen.size && now.mtimeNs != seen.mtimeNs))
      return CopyEnd::Replaced;
    if (now.size > seen.size) {
      // Appended to since: the new lines follow the copy.
      text_.ReadOn();
      copyOn();
      seen = now;
      lastWrite_.othersWrote = true;
      continue;
    }
    out.text().SyncReplacement();
    // Still the same over the flush, and still the file at the name: the
    // copy is complete. Otherwise look again.
    FileIdentity atName;
    if (!IdentityOnDisk(&atName) || atName.dev != now.dev || atName.ino != now.ino) return CopyEnd::Replaced;
    if (atName == now) {
      stillSize_ = now.size;
      return CopyEnd::Still;
    }
  }
  return CopyEnd::Replaced;
}

bool DataFile::KeepLateLines(int oldFd, long long copiedTo) {
  // Another program's `>>` that opened the DataFile's name right before the
  // rename writes into the old file a moment after: what came behind the
  // copy follows in the new file, whole lines, now and once more a moment
  // later.
  bool kept = false;
  for (int look = 0; look < 2; ++look) {
    if (look > 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    struct stat st {};
    if (::fstat(oldFd, &st) != 0 || st.st_size <= copiedTo) continue;
    std::string path;
    if (fs_.Resolve(name_, &path) != 0) return kept;
    UniqueFd to(::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    if (!to) return kept;
    std::string late(static_cast<std::size_t>(st.st_size - copiedTo), '\0');
    const ssize_t got = ::pread(oldFd, late.data(), late.size(), copiedTo);
    if (got <= 0) return kept;
    late.resize(static_cast<std::size_t>(got));
    copiedTo += got;
    // Bytes 26 would end the text there: they go, as in the copy.
    late.erase(std::remove(late.begin(), late.end(), '\x1A'), late.end());
    if (late.empty()) continue;
    const char last = late.back();
    if (last != '\n' && last != '\r') late.append(LineEndBytes(text_.lineEnd()));
    if (!WriteAll(to.get(), late)) throw ProgramExit{ResultCodeFromErrno(errno, FileOp::Write)};
    if (::fsync(to.get()) != 0 && errno != EINVAL)
      throw ProgramExit{ResultCodeFromErrno(errno, FileOp::Sync)};
    kept = true;
  }
  if (kept) lastWrite_.othersWrote = true;
  return kept;
}

namespace {

// CopyLines, noting in `noted` where each line of `out` that it asks for
// starts; `line` is the number of the line of `out` that starts next.
std::int64_t CopyLinesNoting(TextFile& in, TextFile& out, std::int64_t n, LinePositions& noted,
                             std::int64_t* line) {
  std::int64_t done = 0;
  while (done < n) {
    const std::int64_t step = std::min(n - done, noted.Next() - *line);
    const std::int64_t got = CopyLines(in, out, step);
    done += got;
    *line += got;
    if (got < step) break;
    if (*line == noted.Next()) noted.Note(out.WritePosition());
  }
  return done;
}

}  // namespace

DataFile::CopyEnd DataFile::RewriteOnce(const Layout& layout, std::int64_t drop, const FieldValues* add,
                                        std::int64_t* added) {
  text_.CloseQuietly();  // open for reading only, or closed already
  text_.OpenReadOrFail(name_);
  const FileIdentity start = IdentityOfOpen(text_.descriptor());
  DataFileWriter out(fs_);
  out.StartOrFail(text_.hostPath(), kRewriteTempName);
  out.text().SetLineEnd(text_.lineEnd());  // the file keeps its line end
  out.WriteLayout(layout);
  SkipLines(text_, kLayoutLines);
  // Lines are copied byte for byte, a buffer at a time (a CR alone gets its
  // LF); where the new file's lines start is noted on the way, so that the
  // record shown after it is found without reading the file again.
  LinePositions noted;
  std::int64_t line = kLayoutLines;
  noted.Begin(line, out.text().WritePosition());
  std::int64_t written = 0;
  if (drop >= 1) {
    written = CopyLinesNoting(text_, out.text(), drop - 1, noted, &line);
    SkipLines(text_, 1);
  }
  written += CopyLinesNoting(text_, out.text(), INT64_MAX, noted, &line);
  // What other programs append while the copy runs follows it. Behind a
  // byte 26 (which ends the copy) such lines are kept too, the bytes 26
  // dropped.
  char last = '\n';
  bool lineBreakDue = false;
  auto copyOn = [&] {
    if (text_.Eof() && !text_.AtPhysicalEnd()) {
      written += CopyDroppingCtrlZ(text_, out.text(), &last, &lineBreakDue);
      if (last != '\r' && last != '\n') {
        out.text().Write(LineEndBytes(out.text().lineEnd()));
        ++written;
        last = '\n';
      }
    } else {
      written += CopyLines(text_, out.text(), INT64_MAX);
    }
  };
  if (CopyUntilStill(out, start, copyOn) == CopyEnd::Replaced) return CopyEnd::Replaced;
  if (add) {
    out.WriteLine(RecordLine(*add));
    *added = ++written;
    // Lines that arrive while it is flushed follow it.
    if (CopyUntilStill(out, IdentityOfOpen(text_.descriptor()), copyOn) == CopyEnd::Replaced)
      return CopyEnd::Replaced;
  }
  // The old file stays open here until its copy is in place: then it is
  // let go on another thread (see ReleaseInBackground). Without a
  // descriptor to spare (dup fails), it is closed here, which only waits.
  UniqueFd old(::dup(text_.descriptor()));
  const long long copiedTo =
      stillSize_;  // all of it was looked at (a Ctrl-Z's tail as it was is no one's new line)
  text_.Close();
  const FileIdentity made = IdentityOfOpen(out.text().descriptor());
  // The complete copy takes the DataFile's place in one step, and the lock
  // passes to it.
  lock_.Adopt(out.CommitHoldingLock());
  if (old) KeepLateLines(old.get(), copiedTo);
  ReleaseInBackground(std::move(old));
  layout_ = layout;
  if (lastWrite_.othersWrote) {
    ReadWhole();  // the count of the lines the others added
  } else {
    count_ = written;
    Reopen();
    TakeNoted(std::move(noted), made);
  }
  return CopyEnd::Still;
}

void DataFile::ReadWhole() {
  const std::string name = name_;
  if (int code = Open(name)) throw ProgramExit{code == kNotADataFile ? exitcode::kGeneralFailure : code};
}

RecordsAfter DataFile::Rewrite(const Layout& layout, std::int64_t drop, const FieldValues* add,
                               std::int64_t keep) {
  lastWrite_ = {};
  std::int64_t added = 0;
  try {
    // A file that another program replaced, cut or changed in place while
    // it was copied: a new layout goes over the file as it is now; a
    // change that names a line is not made (its line may be another one
    // now), and a record to add is appended instead.
    for (int attempt = 0; RewriteOnce(layout, drop, add, &added) == CopyEnd::Replaced; ++attempt) {
      lastWrite_.othersWrote = true;
      if (drop == 0 && !add && attempt < 3) continue;
      ReadWhole();
      if (add) {
        if (!lock_.Holds(name_) && !lock_.Take(name_)) {
          lastWrite_.refused = exitcode::kAccessDenied;
          return {count_, std::clamp<std::int64_t>(keep, 1, std::max<std::int64_t>(count_, 1))};
        }
        const RecordsAfter after = Append(*add);
        lastWrite_.othersWrote = true;
        return after;
      }
      return {count_, std::clamp<std::int64_t>(keep, 1, std::max<std::int64_t>(count_, 1))};
    }
  } catch (const ProgramExit& e) {
    if (!e.refused) throw;
    // The system refused the rename: the DataFile is as it was, and so is
    // the record shown (the one being edited, or the one kept).
    lastWrite_.refused = e.code;
    Reopen();
    return {count_, keep >= 1 ? keep : std::max<std::int64_t>(drop, 1)};
  }
  if (add) return {count_, added};
  if (drop < 1 || keep < drop) return {count_, keep};
  return {count_, std::max<std::int64_t>(keep - 1, 1)};
}

bool DataFile::DropCtrlZ(long long from) {
  text_.CloseQuietly();  // open for reading only, or closed already
  text_.OpenReadOrFail(name_);
  const FileIdentity start = IdentityOfOpen(text_.descriptor());
  if (from > start.size) return false;
  DataFileWriter out(fs_);
  out.StartOrFail(text_.hostPath(), kRewriteTempName);
  out.text().SetLineEnd(text_.lineEnd());
  char last = 0;
  bool lineBreakDue = false;
  CopyBytes(text_, out.text(), from, &last);
  auto copyOn = [&] { CopyDroppingCtrlZ(text_, out.text(), &last, &lineBreakDue); };
  copyOn();
  if (CopyUntilStill(out, start, copyOn) == CopyEnd::Replaced) {
    out.Abandon();
    text_.Close();
    return false;
  }
  UniqueFd old(::dup(text_.descriptor()));
  const long long copiedTo = stillSize_;
  text_.Close();
  lock_.Adopt(out.CommitHoldingLock());
  if (old) KeepLateLines(old.get(), copiedTo);
  ReleaseInBackground(std::move(old));
  return true;
}

std::size_t LineIndex::HighOf(std::size_t i) const {
  std::size_t high = 0;
  while (high < wraps_.size() && wraps_[high] <= i) ++high;
  return high;
}

MappedRecords DataFile::MapRecords() {
  MappedRecords r;
  IdentityOnDisk(&r.identity);
  r.map = MapFileOrFail(fs_, text_.hostPath());
  const std::string_view bytes = r.map.bytes();
  // The file is read in parts at once: first for its first byte 26, then
  // for its line ends. Its pages are brought in on the way.
  constexpr std::size_t kLeastPart = 4 << 20;
  const unsigned parts = PartsFor(bytes.size(), kLeastPart, 8);
  auto partFrom = [&](unsigned k) { return k == parts ? bytes.size() : bytes.size() / parts * k; };
  std::vector<std::size_t> ctrlZ(parts, bytes.size());
  RunParts(parts, [&](unsigned k) {
    const std::size_t from = partFrom(k), to = partFrom(k + 1);
    if (const void* z = std::memchr(bytes.data() + from, '\x1A', to - from))
      ctrlZ[k] = static_cast<std::size_t>(static_cast<const char*>(z) - bytes.data());
  });
  const std::string_view text = bytes.substr(0, *std::min_element(ctrlZ.begin(), ctrlZ.end()));
  r.lines = IndexLines(text, text_.lineEnd(), PartsFor(text.size(), kLeastPart, 8),
                       static_cast<std::size_t>(count_));
  return r;
}

LineIndex IndexLines(std::string_view text, LineEnd kind, unsigned parts, std::size_t expected) {
  LineIndex index;
  index.text_ = text;
  // Past the LayoutHeader.
  std::size_t at = 0;
  for (int k = 0; k < kLayoutLines && at < text.size(); ++k) at = LineAt(text, at, kind).next;
  index.lastEnd_ = text.size();
  if (at >= text.size()) return index;

  // Every terminator ends a line; a line starts after its line end unless
  // the text ends there. Each part finds those of its bytes, a stretch at
  // a time in bulk, and keeps where the lines after them start.
  struct Found {
    std::vector<std::uint32_t> low;
    // (the number of a start in `low`, its high 32 bits) where those change
    std::vector<std::pair<std::size_t, std::size_t>> highs;
    bool any = false;
    LineBounds last{};  // the line of the last terminator found
  };
  parts = std::max(1u, parts);
  std::vector<Found> found(parts);
  const char term = LineTerminator(kind);
  auto partFrom = [parts, at, &text](unsigned k) {
    return k == parts ? text.size() : at + (text.size() - at) / parts * k;
  };
  RunParts(parts, [&](unsigned k) {
    const std::size_t from = partFrom(k), to = partFrom(k + 1);
    Found& f = found[k];
    f.low.reserve(expected / parts + 16);
    std::size_t high = SIZE_MAX;
    constexpr std::size_t kStretch = 1 << 16;
    std::vector<std::uint32_t> ends(kStretch);
    for (std::size_t s = from; s < to; s += kStretch) {
      const char* b = text.data() + s;
      const std::size_t len = std::min(kStretch, to - s);
      const std::size_t n = FindBytes(b, b + len, term, ends.data(), len);
      for (std::size_t i = 0; i < n; ++i) {
        // A CR right before an LF is always of the LF's own line, so where
        // the line started does not matter here.
        const LineBounds l = LineEndingAt(text, 0, s + ends[i], kind);
        f.last = l;
        f.any = true;
        if (l.next >= text.size()) continue;
        if ((l.next >> 32) != high) f.highs.emplace_back(f.low.size(), high = l.next >> 32);
        f.low.push_back(static_cast<std::uint32_t>(l.next));
      }
    }
  });
  std::size_t total = 1;
  for (const Found& f : found) total += f.low.size();
  index.low_ = BigArray<std::uint32_t>(total);
  index.low_[0] = static_cast<std::uint32_t>(at);
  for (std::size_t h = 0; h < (at >> 32); ++h) index.wraps_.push_back(0);
  std::vector<std::size_t> place(parts);
  std::size_t next = 1;
  for (unsigned k = 0; k < parts; ++k) {
    place[k] = next;
    for (auto [i, high] : found[k].highs)
      while (high > index.wraps_.size()) index.wraps_.push_back(next + i);
    next += found[k].low.size();
    if (found[k].any) index.lastEnd_ = found[k].last.next < text.size() ? text.size() : found[k].last.end;
  }
  RunParts(parts, [&](unsigned k) {
    std::copy(found[k].low.begin(), found[k].low.end(),
              index.low_.begin() + static_cast<std::ptrdiff_t>(place[k]));
    std::vector<std::uint32_t>().swap(found[k].low);
  });
  return index;
}

namespace {

// Lets go of a mapping on a thread of its own, for ReleaseInBackground's
// reason: the mapping holds the file it maps.
void ReleaseInBackground(MappedFile map) {
  try {
    StartWorker([m = std::move(map)]() mutable { m.Close(); }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: it goes here, when `map` does.
  }
}

}  // namespace

bool DataFile::RewriteInOrder(const Layout& layout, MappedRecords& records,
                              std::span<const std::uint32_t> order,
                              const std::function<void(std::int64_t, std::int64_t)>& progress) {
  lastWrite_ = {};
  DataFileWriter out(fs_);
  out.StartOrFail(text_.hostPath(), kSortTempName);
  out.text().SetLineEnd(text_.lineEnd());  // the file keeps its line end
  out.WriteLayout(layout);
  const LineIndex& lines = records.lines;
  const std::int64_t n = static_cast<std::int64_t>(order.size());
  // A file that changes while it is sorted (another program wrote to it, or
  // cut it short under the mapping) is left as it is now: the sort stops
  // as soon as it sees that, at each step of the progress, and once more
  // after its copy is on disk, right before the rename.
  auto changed = [&] {
    FileIdentity now;
    return records.map.damaged() || !IdentityOnDisk(&now) || !(now == records.identity);
  };
  // Where the sorted file's lines start is noted as they are written.
  LinePositions noted;
  std::int64_t written = kLayoutLines;
  noted.Begin(written, out.text().WritePosition());
  {
    // The records in chunks: one begins at each step of the progress,
    // where the checks are made, and none is longer than kChunk records.
    constexpr std::int64_t kChunk = 4096;
    std::vector<std::size_t> firsts;
    std::vector<bool> told;  // by chunk: whether a step begins there
    for (std::int64_t step = 1; step <= n;) {
      // The progress is told when its percentage changes.
      const std::int64_t next = std::min(n + 1, ((step * 100 / n + 1) * n + 99) / 100);
      for (std::int64_t p = step; p < next; p += kChunk) {
        firsts.push_back(static_cast<std::size_t>(p - 1));
        told.push_back(p == step);
      }
      step = next;
    }
    // Helpers for a file large enough to keep them busy: the records'
    // lines all over it wait on memory.
    const unsigned cpus = UsableProcessors();
    const unsigned helpers = n >= kChunk * 16 ? std::clamp(cpus, 1u, 8u) - 1 : 0;
    LineGather gather(lines, order, firsts, out.text().lineEnd(), helpers);
    for (std::size_t c = 0; c < gather.chunks(); ++c) {
      const std::int64_t p = static_cast<std::int64_t>(firsts[c]) + 1;
      if (told[c]) {
        if (changed()) {
          out.Abandon();
          return false;
        }
        progress(p, n);
      }
      const LineGather::Chunk chunk = gather.Take(c);
      const long long at = out.text().WritePosition();
      out.text().Write(chunk.bytes);
      // The lines of the chunk that the table asks for: line `written + j`
      // starts at starts[j], the one after them at its end.
      const std::int64_t after = written + static_cast<std::int64_t>(chunk.lines);
      while (noted.Next() > written && noted.Next() <= after)
        noted.Note(at + chunk.starts[noted.Next() - written]);
      written = after;
    }
  }
  if (changed()) {
    out.Abandon();
    return false;
  }
  out.text().SyncReplacement();
  // The file sorted, held open through the rename: what another program
  // appends to it in the moment before is found there after.
  std::string path;
  UniqueFd sorted;
  if (fs_.Resolve(name_, &path) == 0) sorted.Reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  const FileIdentity opened = sorted ? IdentityOfOpen(sorted.get()) : FileIdentity{};
  if (changed() || opened.dev != records.identity.dev || opened.ino != records.identity.ino) {
    out.Abandon();
    return false;
  }
  const FileIdentity made = IdentityOfOpen(out.text().descriptor());
  try {
    lock_.Adopt(out.CommitHoldingLock());  // the sorted copy takes the DataFile's place in one step
  } catch (const ProgramExit& e) {
    if (!e.refused) throw;
    lastWrite_.refused = e.code;
    return true;  // not changed by another program: nothing to read anew
  }
  // What another program appended in the moment before the rename follows
  // the sorted records; then the file is read anew, as after a change.
  const bool late = KeepLateLines(sorted.get(), records.identity.size);
  text_.Close();
  records.lines = LineIndex{};
  ReleaseInBackground(std::move(records.map));
  layout_ = layout;
  if (late) {
    ReadWhole();
    return false;
  }
  // Every line is now a whole record, so the count is the number of lines.
  count_ = n;
  Reopen();
  TakeNoted(std::move(noted), made);
  return true;
}

std::int64_t DataFile::FindForward(std::int64_t from, std::int64_t last,
                                   const std::function<const char*(const char*, const char*)>& mayHold,
                                   const std::function<bool(const FieldValues&)>& test, FieldValues* out) {
  const char term = LineTerminator(text_.lineEnd());
  return FindForwardWith(
      from, last,
      [&mayHold, term](const char* b, const char* e) {
        // Up to the first byte 26, and the lines before the place counted
        // in a pass of their own.
        if (const void* z = std::memchr(b, '\x1A', static_cast<std::size_t>(e - b)))
          e = static_cast<const char*>(z);
        const char* hit = e - b >= 2 ? mayHold(b, e) : nullptr;
        const char* end = hit ? hit : e;
        return FoldedSearch::Found{hit, end, CountByte(b, end, term)};
      },
      test, out);
}

DataFile::InParts DataFile::CandidateInParts(std::int64_t from, std::int64_t last,
                                             const FoldedSearch& search) {
  PositionAfter(from);
  const long long start = text_.Tell();
  const LineEnd kind = text_.lineEnd();
  // Only a long way through the file as it is read now (PositionAfter has
  // just looked): the lines from `start` on are those after record `from`.
  if (kind == LineEnd::Any || search.size() == 0 || readFrom_.size - start < LinePositions::kPartsFrom ||
      LinePartsToUse() < 2)
    return InParts::NotTried;
  if (int err = fs_.Fault(FileOp::Read, text_.hostPath())) FailFileOp(err, FileOp::Read);
  const PartsFound found = FindInParts(text_.descriptor(), start, readFrom_.size, kind, search, kValues,
                                       LinePartsToUse(), [this] { fs_.Poll(); });
  if (found.err) FailFileOp(found.err, FileOp::Read);
  // Changed meanwhile: what the parts read may be of two versions (the
  // next move finds it changed, and reads it from the start).
  if (!(IdentityOfOpen(text_.descriptor()) == readFrom_)) return InParts::NotTried;
  const std::int64_t record = from + found.terminators + 1;
  if (found.match < 0 || record > last) {
    position_ = kUnknownPosition;
    return InParts::None;
  }
  // The start of the line the text was found in: after the terminator
  // before it (in a Cr file after its LF too), or where the search began.
  long long lineStart = found.lastTerminator < 0 ? start : found.lastTerminator + 1;
  if (kind == LineEnd::Cr && found.lastTerminator >= 0) {
    char next = 0;
    if (::pread(text_.descriptor(), &next, 1, lineStart) == 1 && next == '\n') ++lineStart;
  }
  if (!text_.SeekWithinBuffer(lineStart)) text_.SeekTo(lineStart);
  position_ = record - 1;
  return InParts::AtCandidate;
}

std::int64_t DataFile::FindForward(std::int64_t from, std::int64_t last, const FoldedSearch& search,
                                   const std::function<bool(const FieldValues&)>& test, FieldValues* out) {
  const LineEnd kind = text_.lineEnd();
  // Far to go: the next line with the text in a value is looked for in
  // parts at once, and read and tested here; near the end, line by line.
  for (InParts step; (step = CandidateInParts(from, last, search)) != InParts::NotTried;) {
    if (step == InParts::None) return 0;
    ReadFields(text_, out);
    from = ++position_;
    if (test(*out)) return from;
  }
  // The first place in the buffer where the text lies in a value: a line
  // that holds it only elsewhere (past a value's 40 bytes, after the tenth
  // value, across a separator) is passed here, unread. `b` is a line start
  // (the read position). (A DataFile's lines end in CR or in LF; lines that
  // may end in either are read wherever the text is.)
  const char term = LineTerminator(kind);
  return FindForwardWith(
      from, last,
      [&search, kind, term](const char* b, const char* e) {
        if (kind == LineEnd::Any) return search.FirstInCounting(b, e, term, '\x1A');
        bool passingLine = false;
        const CountingFound f = FirstCountingIn(search, b, b, e, e, true, kind, kValues, &passingLine);
        return FoldedSearch::Found{f.match, f.end, f.counted};
      },
      test, out);
}

template <typename Scan>
std::int64_t DataFile::FindForwardWith(std::int64_t from, std::int64_t last, Scan scan,
                                       const std::function<bool(const FieldValues&)>& test,
                                       FieldValues* out) {
  PositionAfter(from);
  const LineEnd kind = text_.lineEnd();
  const char term = LineTerminator(kind);
  std::int64_t j = from;
  while (j < last && LineFollows(text_)) {
    // The bytes read ahead, a byte 26 included: the scan stops at one.
    std::string_view v = text_.RawBuffered();
    const char* p = v.data();
    const char* line = p;
    if (v.size() >= 2) {
      // The lines before the one where a match may stand (or before the
      // end of the text or the buffer) hold none: they are counted and
      // passed in one go. (A terminator in the buffer's last byte is left:
      // the rest of its line end may be in the next.)
      FoldedSearch::Found f = scan(p, p + v.size());
      const char* limit = f.match ? f.match : f.end - 1;
      std::size_t ends = f.counted - (!f.match && *limit == term ? 1 : 0);
      if (ends > 0) {
        if (static_cast<std::int64_t>(ends) >= last - j) {  // a match could only lie past the last record
          position_ = kUnknownPosition;
          return 0;
        }
        const char* after =
            static_cast<const char*>(::memrchr(p, term, static_cast<std::size_t>(limit - p))) + 1;
        if (kind == LineEnd::Cr && *after == '\n') ++after;
        j += static_cast<std::int64_t>(ends);
        line = after;
      }
    }
    text_.Skip(static_cast<std::size_t>(line - p));
    // The line where a match may stand, or the one at the buffer's edge.
    ++j;
    ReadFields(text_, out);
    position_ = j;
    if (test(*out)) return j;
  }
  position_ = j;
  return 0;
}

namespace {

// The new DataFile, written whole beside the name and put in its place
// only while the name stands for what `seen` found; `*lock` holds it,
// locked from its creation on. A file that stood there keeps its lock
// (`replaced`) until the new one is in its place.
int MakeNewDataFile(FileSystem& fs, std::string_view name, const NameSeen& seen, UniqueFd* lock,
                    bool lockHeld) {
  // A file that another program opened since the question is left as it
  // is; ours (the open DataFile's) is held already.
  DataFileLock replaced(fs);
  if (seen.exists && !lockHeld && !replaced.Take(name)) return exitcode::kAccessDenied;
  DataFileWriter out(fs);
  TextFile& text = out.text();
  if (!text.CreateReplacement(name, kRewriteTempName, seen)) return fs.TakeResult();
  for (int k = 1; k <= kFieldCount; ++k) text.WriteLn(LayoutLine(DefaultFieldLayout(k)));
  text.WriteLn(RecordLine(FieldValues{}));
  try {
    *lock = out.CommitHoldingLock();
  } catch (const ProgramExit& e) {
    if (!e.refused) throw;
    return text.nameChanged() ? kNameNotAsSeen : e.code;
  }
  return 0;
}

}  // namespace

int CreateNewDataFile(FileSystem& fs, std::string_view name, const NameSeen& seen, UniqueFd* lock) {
  return MakeNewDataFile(fs, name, seen, lock, false);
}

int DataFile::CreateNew(std::string_view name, const NameSeen& seen) {
  UniqueFd lock;
  if (int code = MakeNewDataFile(fs_, name, seen, &lock, lock_.Holds(name))) return code;
  text_.CloseQuietly();
  HoldLock(std::move(lock));
  return 0;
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

bool RecordReader::Next(FieldValues* fields) {
  std::string_view line;
  switch (Next(&line, fields)) {
    case Got::None: return false;
    case Got::Line: SplitFields(line, fields); return true;
    case Got::Fields: return true;
  }
  return false;
}

}  // namespace orbdex
