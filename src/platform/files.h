#pragma once
// Host files behind DOS names and DOS text-file rules.
//
// Names: "X:\dir\name" is on drive X, whose root is a host folder; slashes and
// backslashes both separate folders; other names are relative to the current
// folder or absolute host paths. Names match case-blind when no file of the
// exact name exists. Every failure yields a result code (2 file not found,
// 3 path not found, 5 access denied, 15 invalid drive, 100 read fault,
// 101 disk full, ...).

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orbdex {

struct DriveMap {
  std::array<std::string, 26> roots;  // index 0 is drive A; empty: no such drive
  // ORBDEX_DRIVE_A..Z from the environment, drive C defaulting to
  // ~/.local/share/orbdex/C.
  static DriveMap FromEnvironment();
};

// Operations a test can make fail, to see the program's answer to a broken disk.
enum class FileOp { OpenRead, Create, Read, Write, Sync, Close, Delete, Rename, Truncate };

class FileSystem {
 public:
  FileSystem(DriveMap drives, std::string cwd);

  // Host path for a program file name, or a result code.
  int Resolve(std::string_view name, std::string* hostPath) const;

  // The result of the last tested operation (an open for reading or a create);
  // reading it clears it.
  int TakeResult() {
    int r = result_;
    result_ = 0;
    return r;
  }
  void SetResult(int code) { result_ = code; }

  // Deletes a closed file; returns its result code.
  int Delete(std::string_view name);

  // Returns an errno to fail the operation with, or 0 to let it run.
  std::function<int(FileOp, const std::string& hostPath)> faultHook;
  int Fault(FileOp op, const std::string& path) const { return faultHook ? faultHook(op, path) : 0; }

  const std::string& cwd() const { return cwd_; }

  // The folder of the DataFile locks; empty: no locking.
  std::string lockDir;

  // Other places to look for the help file when its default name finds
  // nothing in the current folder (where the program is installed).
  std::vector<std::string> helpFallbacks;

 private:
  DriveMap drives_;
  std::string cwd_;
  int result_ = 0;
};

// Marks a DataFile as open in one program, so that a second program cannot
// open it and two saves never overwrite each other. The lock is on a file
// of its own, named after the DataFile's real path, in a private folder:
// every save replaces the DataFile itself, so a lock on it would not last.
// It dies with the process.
class DataFileLock {
 public:
  explicit DataFileLock(FileSystem& fs) : fs_(fs) {}
  ~DataFileLock() { Release(); }
  DataFileLock(const DataFileLock&) = delete;
  DataFileLock& operator=(const DataFileLock&) = delete;

  // Whether another program has the file that `name` names open.
  bool HeldElsewhere(std::string_view name) const;
  // Takes the lock for `name` in place of the one held; false when another
  // program holds it.
  bool Take(std::string_view name);
  void Release() noexcept;

 private:
  std::string KeyFor(std::string_view name) const;
  FileSystem& fs_;
  int fd_ = -1;
  std::string key_;
};

// Maps an errno of a failed operation to a result code.
int ResultCodeFromErrno(int err, FileOp op);

// A file mapped for reading, for random access to a large file without
// holding it in memory.
class MappedFile {
 public:
  MappedFile() = default;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  MappedFile(MappedFile&& other) noexcept { *this = std::move(other); }
  MappedFile& operator=(MappedFile&& other) noexcept;
  ~MappedFile() { Close(); }
  std::string_view bytes() const { return {data_, size_}; }
  void Close() noexcept;

 private:
  friend MappedFile MapFileOrFail(FileSystem& fs, const std::string& hostPath);
  const char* data_ = nullptr;
  std::size_t size_ = 0;
};

// Maps the file at a host path; a failure ends the program.
MappedFile MapFileOrFail(FileSystem& fs, const std::string& hostPath);

// Appends one line to a closed file, all or nothing: a byte 26 among the last
// 128 bytes is cut away first (the line takes its place), a last line without
// a line end is ended first, and after a failure the file is as it was. A
// failure ends the program.
void AppendLineSafely(FileSystem& fs, std::string_view name, std::string_view line);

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
  bool Create(std::string_view name);
  // Untested opens: a failure ends the program.
  void OpenReadOrFail(std::string_view name);
  void CreateOrFail(std::string_view name);
  // A replacement for the file at `target` (a host path, as found by an open):
  // written to `tempName` in the target's own folder and, at Close, flushed
  // to disk and renamed over the target in one step, with its permissions.
  // The target is never touched before then; a failure removes the temporary
  // file and ends the program.
  void CreateReplacementOrFail(const std::string& target, std::string_view tempName);
  // The same for a file name the user gave, tested: a failure (a missing
  // folder, a file that may not be written) goes to the result code.
  bool CreateReplacement(std::string_view name, std::string_view tempName);
  // Whether `name` names the file open in this slot.
  bool IsSameFileAs(std::string_view name) const;

  void Rewind();                 // back to the start of a file open for reading
  void Close();                  // a failure ends the program
  void CloseQuietly() noexcept;  // never fails; a replacement is abandoned
  bool IsOpen() const { return fd_ >= 0; }
  const std::string& hostPath() const { return path_; }

  // Reading. ReadByte at the physical end yields 26 and moves nowhere.
  unsigned char ReadByte();
  int Peek();  // the next byte, or -1 at the physical end
  bool AtPhysicalEnd() { return Peek() < 0; }
  bool Eof();   // physical end, or a byte 26 next
  bool Eoln();  // a CR next, or Eof
  // Reads a line into a text of at most `max` bytes and passes the line end;
  // the rest of a longer line is skipped.
  std::string ReadLine(std::size_t max);
  // Passes a CR and an LF right after it; nothing at a byte 26 or the end.
  void PassLineEnd();
  // Reads the bytes up to the end of the line (a CR, a byte 26 or the end),
  // appending at most `max` of them to `out`; the line end is not passed.
  void ReadToLineEnd(std::string* out, std::size_t max = std::string::npos);
  // The same, writing the bytes to `out` (or dropping them when null) as they
  // come, so that no line is ever held whole.
  void CopyToLineEnd(TextFile* out);
  // The bytes up to the end of the line, read; valid until the next read.
  // Points into the read buffer when the line lies there whole, else into
  // `spill`. The line end is not passed.
  std::string_view NextLine(std::string* spill);
  // Passes everything up to and including the next CR and an LF right after
  // it; stops without consuming at a byte 26 or the physical end.
  void PassThroughLineEnd();
  // The bytes read ahead in the buffer, from the next one up to the buffer's
  // end or the next byte 26, whichever comes first; refills an empty buffer.
  // Empty at the physical end or when a byte 26 is next. Valid until the
  // next read; Skip passes bytes of it.
  std::string_view Buffered();
  // The same, byte 26 included: for files of bytes rather than text.
  std::string_view RawBuffered();
  void Skip(std::size_t n) { rpos_ += n; }
  // Byte offset of the next byte to be read.
  long long Tell() const { return bufStart_ + static_cast<long long>(rpos_); }

  // Writing.
  void Write(std::string_view bytes);
  void WriteByte(unsigned char b) {
    wbuf_.push_back(static_cast<char>(b));
    FlushIfFull();
  }
  void WriteLn(std::string_view bytes = {}) {
    Write(bytes);
    Write("\r\n");
  }

 private:
  bool Open(std::string_view name, bool forWrite, bool tested);
  // Makes the replacement; returns 0 or the result code of the failure.
  int MakeReplacement(const std::string& target, std::string_view tempName);
  // Index in the read buffer of the next CR or byte 26 at or after rpos_, or
  // the buffer's end; refills nothing.
  std::size_t ScanToLineEnd();
  void FindNext26();  // brings next26_ up to date from rpos_
  void Refill();
  void FlushIfFull() {
    if (wbuf_.size() >= kBufSize) Flush();
  }
  void Flush();
  [[noreturn]] void Fail(int err, FileOp op);

  static constexpr std::size_t kBufSize = 1 << 16;
  FileSystem& fs_;
  int fd_ = -1;
  bool writing_ = false;
  std::string path_;
  std::string replaceTarget_;  // not empty: path_ is a temporary file for it
  std::string rbuf_;
  std::size_t rpos_ = 0;
  long long bufStart_ = 0;  // file offset of rbuf_[0]
  std::size_t next26_ = 0;  // index of the next byte 26 in rbuf_ (or its size), valid from rpos_ on
  bool physicalEnd_ = false;
  std::string wbuf_;
  long long written_ = 0, synced_ = 0;  // bytes written, and sent on to the disk
};

}  // namespace orbdex
