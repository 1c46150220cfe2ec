// The DataFile changed: a record appended, the file rewritten, a new
// DataFile made. What holds here: the DataFile is whole at every moment; a
// rewrite copies the file open in text_ into a new one beside it
// (DataFileWriter) and follows what other programs append meanwhile until
// the file holds still (CopyUntilStill, which leaves stillSize_ at the
// size it held still at); the copy takes the file's place in one step
// through InstallReplacement, and lastWrite_ says what the change met. A
// change ends with identity_, count_ and the table of positions standing
// for the file now in place (ReadWhole, or Reopen and TakeNoted).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>

#include "platform/append.h"
#include "platform/exit.h"
#include "platform/io.h"
#include "platform/parallel.h"
#include "store/datafile.h"

namespace orbdex {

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

// Lets go of what holds a file that a save replaced (a descriptor, a
// mapping) on a thread of its own. The last hold on such a file makes the
// file system free it, which for a large file takes as long as a good part
// of the save, and nothing waits for it.
void ReleaseInBackground(UniqueFd fd, MappedFile map) {
  try {
    StartWorker([f = std::move(fd), m = std::move(map)]() mutable {
      m.Close();
      f.Reset();
    }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: they go here, as `fd` and `map` do.
  }
}

}  // namespace

bool DataFile::InstallReplacement(DataFileWriter& out, UniqueFd old, long long copiedTo,
                                  MappedRecords* mapped) {
  // The complete copy takes the DataFile's place in one step, and the lock
  // passes to it.
  lock_.Adopt(out.CommitHoldingLock());
  const bool late = old && KeepLateLines(old.get(), copiedTo);
  Close();  // a rewrite's copy has closed it already, the sort's not
  MappedFile map;
  if (mapped) {
    mapped->lines = LineIndex{};
    map = std::move(mapped->map);
  }
  if (old || mapped) ReleaseInBackground(std::move(old), std::move(map));
  return late;
}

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
  InstallReplacement(out, std::move(old), copiedTo);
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
  InstallReplacement(out, std::move(old), copiedTo);
  return true;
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

}  // namespace orbdex
