#pragma once
// DOS text files: bytes in and out unchanged, buffered, with the end-of-line
// and end-of-file tests of DOS text files, and files replaced whole.

#include <string>
#include <string_view>

#include "platform/dos_names.h"
#include "platform/fd.h"
#include "platform/paths.h"

namespace orbdex {

// The result code of a replacement for a name that no longer stands for
// what was seen at it (another program made, removed or swapped the file or
// link meanwhile): nothing was written there, and the caller asks again or
// refuses. Never shown: no error row has it.
inline constexpr int kNameNotAsSeen = -3;

// How the lines of a text file end (platform/lines.h says what each means).
enum class LineEnd : unsigned char { Cr, Lf, Any };

// A DOS text file in one of the program's slots: bytes in and out unchanged,
// buffered, with the end-of-line and end-of-file tests of DOS text files.
class TextFile {
 public:
  explicit TextFile(FileSystem& fs) : fs_(fs) {}
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  // Tested opens: the outcome goes to the file system's result code.
  bool OpenRead(std::string_view name);
  // A file written whole at `name`: CreateReplacement for what stands at
  // the name now (nothing, or a regular file), so that nothing is emptied
  // through the name and a failure leaves the name as it was.
  bool Create(std::string_view name);
  // Untested opens: a failure ends the program.
  void OpenReadOrFail(std::string_view name);
  // Reads from `fd`, which the TextFile then owns and closes: a file its
  // caller opened, or standard input (a pipe too). `hostPath` is what
  // hostPath() gives for it.
  void OpenDescriptor(int fd, std::string hostPath);
  // A replacement for the file at `target` (a host path, as found by an open):
  // written to a temporary file of its own in the target's folder (its name
  // `tempPrefix` and a unique ending, made with O_EXCL and locked while it is
  // written) and, at Close, flushed to disk and renamed over the target in
  // one step, with its permissions. The target is never touched before then;
  // a failure removes the temporary file and ends the program.
  void CreateReplacementOrFail(const std::string& target, std::string_view tempPrefix);
  // The same for a file name the user gave, tested: a failure (a missing
  // folder, a file that may not be written) goes to the result code.
  bool CreateReplacement(std::string_view name, std::string_view tempPrefix);
  // The same for what `seen` found at `name` (LookAtName when the user was
  // asked, or when the name was checked), and only for that:
  // - nothing there: the new file takes the name at Close only where
  //   nothing bears it then (PlaceWithoutReplacing);
  // - a regular file, or a symlink to one (MayFollowLink): that file is
  //   replaced, the one the link reached when it was seen;
  // - anything else (a dangling link, a loop, no regular file) is refused.
  // Once it is flushed, Close looks at the name once more (the file-system
  // hook sees that moment as a Create of the name): when the name no longer
  // stands for what was seen, or resolves to another host path, nothing is
  // placed and Close throws ProgramExit{5} with `refused` set and
  // nameChanged() true; the replacement is still open then, complete, to
  // be retargeted and closed again or let go. A name another program takes
  // in the moment between that look and the rename is refused the same
  // way, the replacement gone.
  bool CreateReplacement(std::string_view name, std::string_view tempPrefix, const NameSeen& seen);
  // Whether the last Close of such a replacement found the name changed.
  bool nameChanged() const { return nameChanged_; }
  // The replacement of what was seen goes to what a later look at the same
  // name found instead. False, with nothing changed, when the new file
  // cannot be renamed there (another folder) or that is no file to make
  // or replace.
  bool Retarget(const NameSeen& seen);
  // Whether `name` names the file open in this slot.
  bool IsSameFileAs(std::string_view name) const;

  void Rewind();  // back to the start of a file open for reading
  // A file open for reading that was read to its physical end reads on
  // from there: for what another program appended since.
  void ReadOn() { physicalEnd_ = false; }
  // A replacement being written: everything so far flushed to disk (a
  // failure ends the program). Close then renames at once, with no second
  // flush unless more was written.
  void SyncReplacement();
  // Where the next byte read stands in the file, and a move there (an
  // offset Tell gave for this file).
  long long Tell() const { return bufStart_ + static_cast<long long>(rpos_); }
  void SeekTo(long long offset);
  // A move within what is buffered, with nothing read: for a reader that
  // knows the file unchanged since the buffer was read. False, with
  // nothing moved, when `offset` lies outside the buffer.
  bool SeekWithinBuffer(long long offset);
  // The bytes buffered before the next one, from the buffer's start.
  std::string_view BufferedBefore() const { return std::string_view(rbuf_.data(), rpos_); }
  // Where the next byte written goes in a file open for writing.
  long long WritePosition() const { return written_ + static_cast<long long>(wbuf_.size()); }
  // The bytes read from the file since it was opened.
  long long bytesRead() const { return bytesRead_; }
  void Close();  // a failure ends the program
  // Close, but the descriptor stays open (a replacement's still locked, on
  // the file now in the target's place) and is handed to the caller.
  int CloseKeepingDescriptor();
  void CloseQuietly() noexcept;  // never fails; a replacement is abandoned
  bool IsOpen() const { return fd_.valid(); }
  FileSystem& fileSystem() const { return fs_; }
  int descriptor() const { return fd_.get(); }
  const std::string& hostPath() const { return path_; }

  // Reading. ReadByte at the physical end yields 26 and moves nowhere.
  unsigned char ReadByte();
  int Peek();  // the next byte, or -1 at the physical end
  bool AtPhysicalEnd() { return Peek() < 0; }
  bool Eof();   // physical end, or a byte 26 next
  bool Eoln();  // a line end next, or Eof

  // How this file's lines end: Cr unless set. It stays with the slot from
  // one open to the next; ReadLine, Eoln, PassLineEnd, WriteLn and the line
  // walker follow it.
  LineEnd lineEnd() const { return lineEnd_; }
  void SetLineEnd(LineEnd end) { lineEnd_ = end; }
  // Reads a line into a text of at most `max` bytes and passes the line end;
  // the rest of a longer line is skipped.
  std::string ReadLine(std::size_t max);
  // Passes the line end when one is next; nothing at a byte 26 or the end.
  void PassLineEnd();
  // The bytes read ahead in the buffer, from the next one up to the buffer's
  // end or the next byte 26, whichever comes first; refills an empty buffer.
  // Empty at the physical end or when a byte 26 is next. Valid until the
  // next read; Skip passes bytes of it.
  std::string_view Buffered();
  // The same, byte 26 included: for files of bytes rather than text.
  std::string_view RawBuffered();
  // At least the next `n` bytes (at most 64 KiB), fewer only where the file
  // ends, read ahead without passing them; valid until the next read.
  std::string_view Lookahead(std::size_t n);
  void Skip(std::size_t n) { rpos_ += n; }

  // Writing.
  void Write(std::string_view bytes);
  void WriteByte(unsigned char b) {
    wbuf_.push_back(static_cast<char>(b));
    FlushIfFull();
  }
  void WriteLn(std::string_view bytes = {}) {
    Write(bytes);
    Write(lineEnd_ == LineEnd::Lf ? std::string_view("\n") : std::string_view("\r\n"));
  }

 private:
  bool Open(std::string_view name, bool tested);
  // Makes the replacement for the host path `target`, or for what `seen`
  // found there; returns 0 or the result code of the failure.
  int MakeReplacement(const std::string& target, std::string_view tempPrefix, const NameSeen* seen = nullptr);
  // The file a replacement for what `seen` found goes to: 0, or the code of
  // a name where no file can be made or replaced.
  static int TargetOf(const NameSeen& seen, std::string* target);
  // Right before the rename: whether the name resolves as it did and
  // stands for what was seen.
  bool NameAsSeen() const;
  // Index in the read buffer of the next line terminator (platform/lines.h)
  // or byte 26 at or after rpos_, or the buffer's end; refills nothing.
  std::size_t ScanToLineEnd();
  // The byte after the next one, or -1 at the physical end.
  int PeekSecond();
  void FindNext26();  // brings next26_ up to date from rpos_
  void Refill();
  void FlushIfFull() {
    if (wbuf_.size() >= kBufSize) WriteOut({}, false);
  }
  void Flush();  // writes everything buffered
  // Writes what is buffered, then `more`: all of it, or up to the last page
  // boundary of the file (the rest stays buffered).
  void WriteOut(std::string_view more, bool all);
  int Finish(bool keepDescriptor);
  void NoteSetIdMode(int fd);
  void RestoreSetIdMode();
  void CheckNameAsSeen();
  void SyncToDisk();  // the flush and fsync of a file being written
  // SyncToDisk, then an interrupt looked for when it replaces a file; a
  // failure of either abandons the file and goes on up.
  void SyncAndPoll();
  [[noreturn]] void Fail(int err, FileOp op);

  static constexpr std::size_t kBufSize = 1 << 16;
  FileSystem& fs_;
  UniqueFd fd_;
  bool writing_ = false;
  bool syncedAll_ = false;  // nothing written since the last fsync
  std::string path_;
  std::string replaceTarget_;  // not empty: path_ is a temporary file for it
  // A replacement for what was seen at a name: placed only while the name
  // `seenName_` stands for `seen_` (placed without replacing where nothing
  // stood).
  bool asSeen_ = false;
  // The set-ID bits a replacement was given, which its first write clears
  // for a saver without the privilege to keep them: set again at the end.
  mode_t setIdMode_ = 0;
  NameSeen seen_;
  std::string seenName_;
  bool nameChanged_ = false;
  std::string rbuf_;
  std::size_t rpos_ = 0;
  long long bufStart_ = 0;  // file offset of rbuf_[0]
  long long bytesRead_ = 0;
  std::size_t next26_ = 0;    // index of the next byte 26 in rbuf_ (or its size), valid from rpos_ on
  bool next26Known_ = false;  // whether next26_ was looked for in this buffer
  bool physicalEnd_ = false;
  LineEnd lineEnd_ = LineEnd::Cr;
  std::string wbuf_;
  long long written_ = 0, synced_ = 0;  // bytes written, and sent on to the disk
};

}  // namespace orbdex
