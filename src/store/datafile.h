#pragma once
// The open DataFile: its layout, its record count, its records read by
// number, and the ways it changes. A record is appended as a new last line;
// every other change writes a complete new file beside the DataFile and
// renames it into place, so the DataFile is whole at every moment.
//
// No screen, no questions: operations return result codes, or end the
// program (ProgramExit) on a failure that nothing can test for.

#include <climits>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/big_array.h"
#include "platform/byte_scan.h"
#include "platform/dos_names.h"
#include "platform/mapped_file.h"
#include "platform/text_file.h"
#include "state/types.h"
#include "store/lock.h"
#include "store/positions.h"
#include "store/record_format.h"

namespace orbdex {

// The prefixes of the temporary files of a rewrite and of the sort.
inline constexpr const char* kRewriteTempName = "orbdex.tmp";
inline constexpr const char* kSortTempName = "obsort.tmp";

// Open's answer for a file of fewer lines than a LayoutHeader.
inline constexpr int kNotADataFile = -1;
// CheckOnDisk's answer for a DataFile that another program changed or
// replaced since it was read.
inline constexpr int kChangedOnDisk = -2;
inline constexpr const char* kChangedOnDiskText = "DataFile changed: read anew";
inline constexpr const char* kNotADataFileText = "Not a DataFile: fewer than 10 lines";

// A new version of a file, written beside it and put in its place whole.
class DataFileWriter {
 public:
  explicit DataFileWriter(FileSystem& fs) : out_(fs) {}
  // For the file at a host path (as an open found it); a failure ends the program.
  void StartOrFail(const std::string& hostPath, std::string_view tempName);
  // For a name the user gave: 0 or the result code of the failure.
  int Start(std::string_view name, std::string_view tempName);
  void WriteLayout(const Layout& layout);
  // One line, and its line end.
  void WriteLine(std::string_view line) { out_.WriteLn(line); }
  TextFile& text() { return out_; }
  // Flushed to disk and renamed over the file; a failure ends the program.
  void Commit() { out_.Close(); }
  // The same, and the descriptor of the file now in place, still locked.
  UniqueFd CommitHoldingLock() { return UniqueFd(out_.CloseKeepingDescriptor()); }
  // The same as a plain descriptor, which the caller closes.
  int CommitKeepingLock() { return CommitHoldingLock().Release(); }
  // Left unfinished, it is removed (also by the destructor).
  void Abandon() noexcept { out_.CloseQuietly(); }

 private:
  TextFile out_;
};

struct MappedRecords;

// Where a change leaves the records: how many there are, and the number of
// the record that the change added, or of the one it kept.
struct RecordsAfter {
  std::int64_t count = 0;
  std::int64_t record = 0;
};

class DataFile {
 public:
  // What tells the file that was read from another put in its place.
  using FileIdentity = orbdex::FileIdentity;

  explicit DataFile(FileSystem& fs) : fs_(fs), text_(fs), lock_(fs) {}

  // Opens `name` as the DataFile, in place of the one open: 0, a result
  // code (5 when another program has it open), or kNotADataFile. On a
  // failure the DataFile that was open is closed.
  int Open(std::string_view name);
  // Whether another program has the file that `name` names open.
  bool InUseElsewhere(std::string_view name) const { return lock_.HeldElsewhere(name); }
  bool IsOpen() const { return text_.IsOpen(); }
  void Close();
  void CloseQuietly() noexcept { text_.CloseQuietly(); }

  const std::string& hostPath() const { return text_.hostPath(); }
  const Layout& layout() const { return layout_; }
  std::int64_t recordCount() const { return count_; }
  // The record last read (0: none since the LayoutHeader).
  std::int64_t position() const { return position_; }
  // The bytes read from the open file since it was opened, and the memory
  // the table of record positions holds.
  long long bytesRead() const { return text_.bytesRead() + backRead_; }
  std::size_t positionTableBytes() const { return positions_.bytes(); }

  // Whether the DataFile may be written now, looked at right before a
  // write: 0; 2 when it is gone from disk; 5 when it cannot be written (its
  // permissions, a read-only file system, a folder in which no file can be
  // made) or another program holds its lock; kChangedOnDisk when another
  // program changed or replaced it since it was read (device and inode,
  // size and modification time). A DataFile opened without its lock (it
  // could not be written then) takes it here, after the change check.
  int CheckOnDisk();
  // Whether the file at the DataFile's name is no longer the one read (it
  // was replaced or changed): then it must be read anew.
  bool ChangedOnDisk() const;
  // Whether this program holds a lock for the DataFile. It does whenever
  // it may write the file: one that opened a file it could not write holds
  // none, so that a reader never keeps the file from its owner.
  bool locked() const { return lock_.held(); }

  // Makes a new DataFile of the DefaultLayout and one empty record at
  // `name`, for what `seen` found there when the user was asked (nothing,
  // or a file the user agreed to replace): written whole beside the name,
  // locked from its creation, and put in its place only while the name
  // stands for that, so that no file is ever emptied or half made. 0;
  // kNameNotAsSeen when the name changed since (nothing done: ask again);
  // or the result code of the failure (5 when another program holds the
  // file, or the system refused the rename). The new file's lock is held
  // from then on (HoldLock); the DataFile open before is closed, and
  // Open(name) opens the new one. A full disk ends the program, with no
  // file left.
  int CreateNew(std::string_view name, const NameSeen& seen);
  // Takes the lock of the file now at `name` that `fd` holds locked (a
  // file this program just made): Open(name) then opens it without a gap.
  void HoldLock(UniqueFd fd) { lock_.Adopt(std::move(fd)); }

  // What the last Append or Rewrite met beside its own work:
  // othersWrote: another program appended lines during it (they are kept)
  // or replaced the file (then a change that names a record was not made,
  // and a record to add was appended instead); refused: the system refused
  // the write although the checks passed (5): nothing was changed.
  struct WriteReport {
    bool othersWrote = false;
    int refused = 0;
  };
  const WriteReport& lastWrite() const { return lastWrite_; }

  // Record n (from 1); past the last one, ten empty values.
  void Read(std::int64_t n, FieldValues* out);

  // Appends a record as the new last line, which is the record returned.
  // The count is the one read plus one: a line another program appended
  // since is not counted until the file is opened anew (lastWrite() says
  // when this append met such lines; then the count is the file's).
  RecordsAfter Append(const FieldValues& record);
  // Writes the DataFile anew with `layout` as its LayoutHeader, every line
  // copied except record `drop` (0: none), and `add` appended when given;
  // lines other programs append while it runs follow the copy.
  // The record returned is `add`; without it, the number that record
  // `keep` has now (for `drop` itself the record before it, or 1).
  RecordsAfter Rewrite(const Layout& layout, std::int64_t drop, const FieldValues* add,
                       std::int64_t keep = 0);

  // The sort: the record lines mapped (up to the end or the first byte 26),
  // then written in a given order, normalised to ten values each.
  MappedRecords MapRecords();
  // False when it changed while the sort ran (the DataFile left as it is),
  // or when another program appended lines in the moment before the rename
  // (they follow the sorted records): then it must be read anew.
  // The mapping is let go once the sorted file is in place.
  bool RewriteInOrder(const Layout& layout, MappedRecords& records, std::span<const std::uint32_t> order,
                      const std::function<void(std::int64_t done, std::int64_t total)>& progress);

  // Reads on from record `from` (which must be the record last read or
  // positioned at) up to record `last` for the first record whose values
  // pass `test`; its number, with its values in `out`, or 0. `mayHold(b, e)`
  // gives the first place in [b, e) that a passing record could hold, or
  // null: lines before it are passed unread.
  std::int64_t FindForward(std::int64_t from, std::int64_t last,
                           const std::function<const char*(const char*, const char*)>& mayHold,
                           const std::function<bool(const FieldValues&)>& test, FieldValues* out);
  // The same, with the lines passed unread those in which no value holds
  // `search`'s text (it may stand past a value's 40 bytes, after the tenth
  // value, or across a separator): found and counted in one pass over the
  // bytes, each line looked at once. For a `test` that passes a record only
  // when a value holds the text.
  std::int64_t FindForward(std::int64_t from, std::int64_t last, const FoldedSearch& search,
                           const std::function<bool(const FieldValues&)>& test, FieldValues* out);

 private:
  // Reopens the DataFile and stands just after its LayoutHeader.
  void Reopen();
  // After a rename: copies to the new file what other programs appended to
  // the old one (open as `oldFd`) past `copiedTo`; whether there was any.
  bool KeepLateLines(int oldFd, long long copiedTo);
  // Every rewrite and the sort end here: `out`, complete, is put in the
  // DataFile's place in one step (its lock passes to it); what other
  // programs appended to the old file past `copiedTo` follows it
  // (KeepLateLines, through `old`, the old file held open; none when
  // empty); then the DataFile is closed, and what holds the old file
  // (`old`, and `mapped`'s mapping when given) is let go on a thread of its
  // own. Whether there were late lines. The system refusing the rename
  // throws, as the commit does, before anything else is done.
  bool InstallReplacement(DataFileWriter& out, UniqueFd old, long long copiedTo,
                          MappedRecords* mapped = nullptr);
  // After a rewrite: the table noted while the file was written holds for
  // the file now open, when that is the one `made` (dev and inode) is.
  void TakeNoted(LinePositions noted, const FileIdentity& made);
  // Opens the DataFile anew from the start: layout, count and identity.
  void ReadWhole();

  enum class CopyEnd { Still, Replaced };
  // After a copy of the file open in text_ into `out`: copies on what other
  // programs append meanwhile (`copyOn` reads on from where the copy
  // stands), flushing `out` to disk, until the file's size and
  // modification time hold still over a flush; Replaced when the file at
  // the name is another one now, or was cut or changed in place.
  // `seen`: the file as the copy found it when it began.
  CopyEnd CopyUntilStill(DataFileWriter& out, FileIdentity seen, const std::function<void()>& copyOn);
  // The copy of one Rewrite attempt; Replaced leaves nothing written.
  // `*added`: the number of `add` in the new file.
  CopyEnd RewriteOnce(const Layout& layout, std::int64_t drop, const FieldValues* add, std::int64_t* added);
  // Rewrites the file with its bytes 26 from `from` on dropped, every line
  // kept: for an append behind them. False when the file was replaced
  // meanwhile: then nothing was written.
  bool DropCtrlZ(long long from);

  // The identity of the file open at `fd`; a failure ends the program.
  static FileIdentity IdentityOfOpen(int fd);
  // Notes the file as it was read, to know it again before a write.
  void RememberIdentity();
  // The identity of the file at the DataFile's name now; false when none.
  bool IdentityOnDisk(FileIdentity* id) const;
  // Stands after record n of the file as it is now (the next line read is
  // record n + 1), from whichever remembered place is nearest and still
  // holds for the open file (one fstat): every read of a record comes here
  // first.
  void PositionAfter(std::int64_t n);
  // Where the line starts that lies `back` lines before the one that starts
  // at `from` (the read position, or the end of the text), found by reading
  // backward from there; false when that is far, or the file is no longer
  // the one read.
  bool StartBack(const FileIdentity& now, long long from, std::int64_t back, long long* at);
  // The line of the next record after `from` with `search`'s text in a
  // value, looked for in parts at once (platform/line_parts.h) and stood at
  // (the record before it is then the one positioned at); None when there
  // is none up to record `last`; NotTried when the rest is short or the
  // file changed while the parts read it.
  enum class InParts { NotTried, None, AtCandidate };
  InParts CandidateInParts(std::int64_t from, std::int64_t last, const FoldedSearch& search);
  // FindForward with `scan(b, e)`: the first place in [b, e) that a passing
  // record could hold, and the CRs before it.
  template <typename Scan>
  std::int64_t FindForwardWith(std::int64_t from, std::int64_t last, Scan scan,
                               const std::function<bool(const FieldValues&)>& test, FieldValues* out);

  // Where the read position stands is not known: the next read starts over.
  static constexpr std::int64_t kUnknownPosition = INT64_MAX;

  FileSystem& fs_;
  TextFile text_;
  DataFileLock lock_;
  std::string name_;
  Layout layout_;
  std::int64_t count_ = 0;
  std::int64_t position_ = 0;
  long long backRead_ = 0;   // bytes read backward from the read position (StartBack)
  long long stillSize_ = 0;  // the size the file held still at, at the last copy's end
  LinePositions positions_;  // where lines stand, noted when the file was counted
  FileIdentity identity_;    // the file as opened and counted (for the checks before a write)
  // The file as the read buffer and position_ stand for it: every move
  // looks at the open file first, and reads from the start when it is
  // another version now.
  FileIdentity readFrom_;
  WriteReport lastWrite_;
};

// Where the record lines of a file in memory start: four bytes a line.
class LineIndex {
 public:
  std::size_t size() const { return low_.size(); }
  bool empty() const { return low_.empty(); }
  // The first byte of line i (from 0).
  const char* Start(std::size_t i) const {
    std::size_t offset = low_[i];
    if (!wraps_.empty()) offset |= HighOf(i) << 32;  // a file past 4 GiB
    return text_.data() + offset;
  }
  // Line i, its line end left out.
  std::string_view operator[](std::size_t i) const {
    const char* b = Start(i);
    const char* e;
    if (i + 1 < size()) {
      // The next line starts right after this one's line end: one byte,
      // or a CR LF.
      e = Start(i + 1);
      e -= e - b >= 2 && e[-1] == '\n' && e[-2] == '\r' ? 2 : 1;
    } else {
      e = text_.data() + lastEnd_;
    }
    return std::string_view(b, static_cast<std::size_t>(e - b));
  }
  // Where the start of line i is kept, to be fetched ahead.
  const void* EntryOf(std::size_t i) const { return &low_[i]; }

  // Start() as a value of three words, for the sort's inner loop to hold:
  // nothing of it to load again from the index for each line.
  class Starts {
   public:
    const char* operator()(std::size_t i) const { return wide_ ? wide_->Start(i) : text_ + low_[i]; }

   private:
    friend class LineIndex;
    const char* text_;
    const std::uint32_t* low_;
    const LineIndex* wide_;  // set for a file past 4 GiB
  };
  Starts StartsOf() const {
    Starts s;
    s.text_ = text_.data();
    s.low_ = low_.data();
    s.wide_ = wraps_.empty() ? nullptr : this;
    return s;
  }

 private:
  friend class DataFile;
  friend LineIndex IndexLines(std::string_view text, LineEnd kind, unsigned parts, std::size_t expected);
  // The 4 GiB stretch that line i starts in.
  std::size_t HighOf(std::size_t i) const;
  std::string_view text_;           // the bytes holding lines
  BigArray<std::uint32_t> low_;     // each start, its low 32 bits
  std::vector<std::size_t> wraps_;  // the first line past each 4 GiB further
  std::size_t lastEnd_ = 0;         // the end of the last line
};

// The record lines of `text` (a DataFile's text, its LayoutHeader
// first), found in `parts` pieces of it at once; `expected`: about how
// many there are.
LineIndex IndexLines(std::string_view text, LineEnd kind, unsigned parts, std::size_t expected = 0);

// The record lines of the DataFile, mapped: for the sort.
struct MappedRecords {
  MappedFile map;
  LineIndex lines;
  DataFile::FileIdentity identity;  // the file as it was mapped
};

// The same as DataFile::CreateNew, for a program with no DataFile open:
// `*lock` holds the new file, locked.
int CreateNewDataFile(FileSystem& fs, std::string_view name, const NameSeen& seen, UniqueFd* lock);

// Whether the file at `hostPath` may be written: its permissions, its
// folder's (a file can be made there), and a file system not read-only.
bool MayWrite(const std::string& hostPath);

// Reads a DataFile as the program does, for the companion tools: the
// LayoutHeader, then one record at a time.
class RecordReader {
 public:
  // `file` is open for reading at its start.
  explicit RecordReader(TextFile& file);
  // False for a file of fewer lines than a LayoutHeader.
  bool isDataFile() const { return isDataFile_; }
  const Layout& layout() const { return layout_; }
  // The next record as its line (when it lies whole in the read buffer:
  // valid until the next read) or as its values; None after the last.
  enum class Got { None, Line, Fields };
  Got Next(std::string_view* line, FieldValues* fields);

 private:
  TextFile& file_;
  Layout layout_;
  bool isDataFile_ = false;
};

}  // namespace orbdex
