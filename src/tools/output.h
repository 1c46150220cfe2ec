#pragma once
// Where a companion tool writes, by one rule for every tool: its standard
// output, whose failed write fails the run (status 2, said with the
// system's reason); and a file:
// - never over its own input (the same file, whatever the name);
// - never over a DataFile open in Orbdex or in another tool: its lock is
//   taken when the output is checked and held until the output is in
//   place, so a program that opens it meanwhile is refused too;
// - an existing file that holds anything only when asked to (--force);
// - a regular file (decided by stat, never by its path: /dev/shm/x is one)
//   is written beside itself under a unique temporary name and renamed into
//   place when complete, keeping what the replaced file carries;
// - standard output ("-"), the names of a descriptor (/dev/stdout,
//   /dev/stderr, /dev/fd/N, /proc/self/fd/N: that descriptor itself) and
//   anything not regular (a pipe, a terminal, a device) are written
//   directly.

#include <sys/stat.h>

#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_names.h"
#include "platform/fd.h"
#include "platform/paths.h"
#include "platform/text_file.h"
#include "store/lock.h"

namespace orbdex::tools {

// A tool's standard output: a buffer of its own written to descriptor 1,
// that keeps the reason of the first write that failed (a stream's state
// keeps none). Every tool's main hands its run this stream.
class StandardOutputBuffer : public std::streambuf {
 public:
  StandardOutputBuffer();
  ~StandardOutputBuffer() override;
  int failedErrno() const { return failed_; }

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  bool Drain();
  char buffer_[1 << 16];
  int failed_ = 0;
};

class StandardOutput : public std::ostream {
 public:
  StandardOutput() : std::ostream(&buffer_) {}

 private:
  StandardOutputBuffer buffer_;
};

// Flushes `out`, standard output; when a write to it failed, says so on
// `err` with the system's reason ("orbdex-check: standard output: No space
// left on device") and returns false: the run then ends with status 2.
bool OutputWritten(const char* tool, std::ostream& out, std::ostream& err);
// A run's `status` once what it wrote to standard output is flushed: 2
// (said on `err`) when that failed.
int StatusAfterOutput(const char* tool, int status, std::ostream& out, std::ostream& err);

// Whether standard output is a regular file and the one open at `fd`
// (`orbdex-export FILE >> FILE`), and what a tool says then.
bool IsStandardOutput(int fd);
inline constexpr const char* kStandardOutputIsInput =
    "standard output is the input: writing it would destroy what is read";

// The descriptor a name stands for ("/dev/fd/3": 3), or -1.
int DescriptorNamed(std::string_view name);

struct OutputRequest {
  std::string name;         // as given; "-" is standard output
  std::vector<int> inputs;  // open descriptors of the tool's inputs
  bool force = false;       // an existing file that holds anything may be replaced
  // A device or pipe gets nothing before Commit either (what is written
  // waits in an unnamed temporary file), for a tool that may still decide
  // to write nothing at all.
  bool holdBack = false;
};

class OutputFile {
 public:
  // Checks and opens the output; null, with the reason in `error`, when it
  // may not be written.
  static std::unique_ptr<OutputFile> Open(FileSystem& fs, const OutputRequest& request, std::string* error);
  ~OutputFile();

  // Never fails here: a failure is kept and reported by Commit.
  void Write(std::string_view bytes);
  // Puts the output in place; false with the reason in `error`. Without a
  // Commit the output is abandoned (its temporary file removed).
  bool Commit(std::string* error);

 private:
  explicit OutputFile(FileSystem& fs) : replacement_(fs), lock_(fs) {}
  // The steps of Open; each false after putting the reason in `error`.
  bool OpenDescriptor(int named, const OutputRequest& request, std::string* error);
  bool OpenDirect(int fd, const OutputRequest& request, std::string* error);
  bool HoldBack(const OutputRequest& request, std::string* error);
  bool OpenName(FileSystem& fs, const OutputRequest& request, std::string* error);
  enum class Opened { kFailed, kDirect, kRegular };
  Opened OpenNotRegular(const std::string& path, NameSeen* seen, const OutputRequest& request,
                        std::string* error);
  bool TakeExisting(const struct stat& st, const OutputRequest& request, std::string* error);
  bool CreateReplacement(FileSystem& fs, const OutputRequest& request, const NameSeen& seen,
                         std::string* error);
  // Writes what is buffered for a device or pipe (or its spool).
  void FlushDirect();

  TextFile replacement_;
  DataFileLock lock_;       // the replaced file's, held until it is replaced
  bool replacing_ = false;  // an existing file is replaced
  UniqueFd direct_;
  UniqueFd spool_;      // held back: the unnamed file the bytes wait in
  std::string buffer_;  // for direct_ (or spool_), written 64 KiB at a time
  int failure_ = 0;     // the result code of the first failure
  int failureErrno_ = 0;
  std::string name_;
};

}  // namespace orbdex::tools
