#include "store/datafile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "platform/append.h"
#include "platform/byte_scan.h"
#include "platform/exit.h"
#include "platform/paths.h"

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

int DataFile::Open(std::string_view name) {
  text_.CloseQuietly();
  if (lock_.HeldElsewhere(name)) return exitcode::kAccessDenied;
  if (!text_.OpenRead(name)) return fs_.TakeResult();
  if (!lock_.Take(name)) {
    text_.Close();
    return exitcode::kAccessDenied;
  }
  UseLineEndOfLayoutHeader(text_);
  // Fewer lines than a LayoutHeader: not a DataFile. Taking it would give
  // a negative record count, and the next rewrite would drop its lines.
  std::int64_t lines = positions_.CountFromStart(text_);
  if (lines < kLayoutLines) {
    text_.Close();
    return kNotADataFile;
  }
  name_ = std::string(name);
  RememberIdentity();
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
  SkipLines(text_, kLayoutLines);
  position_ = 0;
}

namespace {

long long MtimeNs(const struct stat& st) {
  return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

}  // namespace

void DataFile::RememberIdentity() {
  struct stat st {};
  if (::fstat(text_.descriptor(), &st) != 0) return;
  identity_ = {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
               static_cast<long long>(st.st_size), MtimeNs(st)};
}

bool DataFile::IdentityOnDisk(FileIdentity* id) const {
  std::string path;
  struct stat st {};
  if (fs_.Resolve(name_, &path) != 0 || ::stat(path.c_str(), &st) != 0) return false;
  *id = {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
         static_cast<long long>(st.st_size), MtimeNs(st)};
  return true;
}

int DataFile::CheckOnDisk() const {
  std::string path;
  if (int code = fs_.Resolve(name_, &path)) return code;
  FileIdentity now;
  if (!IdentityOnDisk(&now)) return exitcode::kFileNotFound;
  // A file that cannot be written is said so first: nothing can be done
  // with it, changed or not.
  std::string real = path;
  if (char* r = ::realpath(path.c_str(), nullptr)) {
    real = r;
    std::free(r);
  }
  if (::access(real.c_str(), W_OK) != 0) return exitcode::kAccessDenied;
  if (::access(FolderOf(real).c_str(), W_OK | X_OK) != 0) return exitcode::kAccessDenied;
  if (!(now == identity_)) return kChangedOnDisk;
  return 0;
}

void DataFile::PositionAfter(std::int64_t n) {
  n = std::max<std::int64_t>(n, 0);
  // Reading on from the record last read, or from the nearest noted line
  // before, whichever is nearer; else from the start.
  const std::int64_t line = kLayoutLines + n;
  const LinePositions::Place noted = positions_.Before(line, text_.descriptor());
  if (position_ != kUnknownPosition && n >= position_ && kLayoutLines + position_ >= noted.line) {
    SkipLines(text_, n - position_);
  } else {
    text_.SeekTo(noted.offset);
    SkipLines(text_, line - noted.line);
  }
  position_ = n;
}

void DataFile::Read(std::int64_t n, FieldValues* out) {
  PositionAfter(n - 1);
  ReadFields(text_, out);
  // Record 0 reads as record 1 does, which leaves the place unknown.
  position_ = n >= 1 ? n : kUnknownPosition;
}

RecordsAfter DataFile::Append(const FieldValues& record) {
  text_.Close();
  AppendLineSafely(fs_, name_, RecordLine(record) + std::string(LineEndBytes(text_.lineEnd())));
  Reopen();
  ++count_;
  return {count_, count_};
}

namespace {

// Closes a descriptor on a thread of its own. The last one on a file that a
// save replaced makes the file system free the file, which for a large
// file takes as long as a good part of the save, and nothing waits for it.
void ReleaseInBackground(int fd) {
  if (fd < 0) return;
  try {
    std::thread([fd] { ::close(fd); }).detach();
  } catch (const std::system_error&) {
    ::close(fd);  // no thread to be had
  }
}

}  // namespace

RecordsAfter DataFile::Rewrite(const Layout& layout, std::int64_t drop, const FieldValues* add,
                               std::int64_t keep) {
  text_.Close();
  text_.OpenReadOrFail(name_);
  DataFileWriter out(fs_);
  out.StartOrFail(text_.hostPath(), kRewriteTempName);
  out.text().SetLineEnd(text_.lineEnd());  // the file keeps its line end
  out.WriteLayout(layout);
  SkipLines(text_, kLayoutLines);
  // Lines are copied byte for byte, a buffer at a time; only their line
  // ends become CR LF.
  std::int64_t written = 0;
  if (drop >= 1) {
    written = CopyLines(text_, out.text(), drop - 1);
    SkipLines(text_, 1);
  }
  written += CopyLines(text_, out.text(), INT64_MAX);
  if (add) {
    out.WriteLine(RecordLine(*add));
    ++written;
  }
  // The old file stays open here until its copy is in place: then it is
  // let go on another thread (see ReleaseInBackground).
  const int old = ::dup(text_.descriptor());
  text_.Close();
  // The complete copy takes the DataFile's place in one step, and the lock
  // passes to it.
  try {
    lock_.Adopt(out.CommitKeepingLock());
  } catch (...) {
    if (old >= 0) ::close(old);
    throw;
  }
  ReleaseInBackground(old);
  layout_ = layout;
  count_ = written;
  Reopen();
  if (add) return {count_, count_};
  if (drop < 1 || keep < drop) return {count_, keep};
  return {count_, std::max<std::int64_t>(keep - 1, 1)};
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
  const std::string_view text = TextPart(r.map.bytes());
  LineIndex& index = r.lines;
  index.text_ = text;
  index.low_.reserve(static_cast<std::size_t>(count_));
  const LineEnd kind = text_.lineEnd();
  // Past the LayoutHeader.
  std::size_t at = 0;
  for (int k = 0; k < kLayoutLines && at < text.size(); ++k) at = LineAt(text, at, kind).next;
  auto add = [&index](std::size_t start) {
    while ((start >> 32) > index.wraps_.size()) index.wraps_.push_back(index.low_.size());
    index.low_.push_back(static_cast<std::uint32_t>(start));
  };
  if (at < text.size()) add(at);
  index.lastEnd_ = text.size();
  // Every terminator ends a line; a line starts after its line end unless
  // the text ends there. The terminators are found a stretch at a time, in
  // bulk.
  const char term = LineTerminator(kind);
  constexpr std::size_t kStretch = 1 << 16;
  std::vector<std::uint32_t> ends(kStretch);
  for (std::size_t from = at; from < text.size(); from += kStretch) {
    const char* b = text.data() + from;
    const std::size_t len = std::min(kStretch, text.size() - from);
    const std::size_t found = FindBytes(b, b + len, term, ends.data(), len);
    for (std::size_t i = 0; i < found; ++i) {
      // A CR right before an LF is always of the LF's own line, so where
      // the line started does not matter here.
      const std::size_t t = from + ends[i];
      const LineBounds l = LineEndingAt(text, 0, t, kind);
      index.lastEnd_ = l.end;
      if (l.next < text.size()) {
        add(l.next);
        index.lastEnd_ = text.size();
      }
    }
  }
  return r;
}

namespace {

// Lets go of a mapping on a thread of its own, for ReleaseInBackground's
// reason: the mapping holds the file it maps.
void ReleaseInBackground(MappedFile map) {
  try {
    std::thread([m = std::move(map)]() mutable { m.Close(); }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: it goes here, when `map` does.
  }
}

}  // namespace

bool DataFile::RewriteInOrder(const Layout& layout, MappedRecords& records,
                              const std::vector<std::uint32_t>& order,
                              const std::function<void(std::int64_t, std::int64_t)>& progress) {
  DataFileWriter out(fs_);
  out.StartOrFail(text_.hostPath(), kSortTempName);
  out.text().SetLineEnd(text_.lineEnd());  // the file keeps its line end
  out.WriteLayout(layout);
  const LineIndex& lines = records.lines;
  const std::int64_t n = static_cast<std::int64_t>(order.size());
  std::string line;
  // The progress is told when its percentage changes.
  std::int64_t nextTold = 1;
  for (std::int64_t p = 1; p <= n; ++p) {
    if (p >= nextTold) {
      progress(p, n);
      nextTold = ((p * 100 / n + 1) * n + 99) / 100;
    }
    // Records come from all over the file: fetch ahead, first where a line
    // starts, then the line itself.
    if (p + 64 <= n) __builtin_prefetch(lines.EntryOf(order[static_cast<std::size_t>(p + 63)]));
    if (p + 32 <= n) {
      const char* ahead = lines.Start(order[static_cast<std::size_t>(p + 31)]);
      __builtin_prefetch(ahead);
      __builtin_prefetch(ahead + 64);
    }
    line.clear();
    AppendRecordLineOf(lines[order[static_cast<std::size_t>(p - 1)]], &line);
    out.WriteLine(line);
  }
  // A file that changed while it was sorted (another program wrote to it,
  // or cut it short under the mapping) is left as it is now.
  FileIdentity now;
  if (records.map.damaged() || !IdentityOnDisk(&now) || !(now == records.identity)) {
    out.Abandon();
    return false;
  }
  lock_.Adopt(out.CommitKeepingLock());  // the sorted copy takes the DataFile's place in one step
  text_.Close();
  records.lines = LineIndex{};
  ReleaseInBackground(std::move(records.map));
  layout_ = layout;
  // Every line is now a whole record, so the count is the number of lines.
  count_ = n;
  Reopen();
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

std::int64_t DataFile::FindForward(std::int64_t from, std::int64_t last, const FoldedSearch& search,
                                   const std::function<bool(const FieldValues&)>& test, FieldValues* out) {
  const char term = LineTerminator(text_.lineEnd());
  return FindForwardWith(
      from, last,
      [&search, term](const char* b, const char* e) { return search.FirstInCounting(b, e, term, '\x1A'); },
      test, out);
}

template <typename Scan>
std::int64_t DataFile::FindForwardWith(std::int64_t from, std::int64_t last, Scan scan,
                                       const std::function<bool(const FieldValues&)>& test,
                                       FieldValues* out) {
  if (position_ != from) PositionAfter(from);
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

int CreateNewDataFile(FileSystem& fs, std::string_view name) {
  TextFile out(fs);
  if (!out.Create(name)) return fs.TakeResult();
  for (int k = 1; k <= kFieldCount; ++k) out.WriteLn(LayoutLine(DefaultFieldLayout(k)));
  out.WriteLn(RecordLine(FieldValues{}));
  out.Close();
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
