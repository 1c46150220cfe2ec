#include "tools/append.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <string>

#include "formats/import.h"
#include "platform/exit.h"
#include "platform/fd.h"
#include "platform/io.h"
#include "store/datafile.h"
#include "tools/common.h"
#include "tools/output.h"
#include "tools/signals.h"

namespace orbdex::tools {
namespace {

constexpr const char* kTool = "orbdex-import";

// A label as labels are matched: lower case, without blanks around it or a
// colon at its end.
std::string MatchKey(std::string_view label) {
  std::string k;
  for (unsigned char c : label) k.push_back(static_cast<char>(std::tolower(c)));
  while (!k.empty() && (k.back() == ' ' || k.back() == ':')) k.pop_back();
  std::size_t start = k.find_first_not_of(' ');
  return start == std::string::npos ? std::string() : k.substr(start);
}

// Whether the file's LayoutHeader has ten lines ending in LF with no CR in
// them: then LF is its line end.
bool EndsLinesInLf(int fd) {
  char buf[64 * 1024];
  int lines = 0;
  for (off_t at = 0;;) {
    ssize_t n = ::pread(fd, buf, sizeof buf, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    for (ssize_t i = 0; i < n; ++i) {
      if (buf[i] == '\r' || buf[i] == '\x1A') return false;
      if (buf[i] == '\n' && ++lines == kLayoutLines) return true;
    }
    at += n;
  }
}

// Puts each input record into the DataFile's fields and writes its line.
class AppendSink : public formats::RecordSink {
 public:
  AppendSink(TextFile& out, const Layout& layout, bool byPosition, std::string lineEnd)
      : out_(out), layout_(layout), byPosition_(byPosition), lineEnd_(std::move(lineEnd)) {}

  void Labels(const formats::Values& labels) override {
    for (std::size_t k = 0; k < labels.size(); ++k) to_[k] = byPosition_ ? static_cast<int>(k) : -1;
    if (byPosition_) return;
    std::array<bool, formats::kFields> taken{};
    for (std::size_t k = 0; k < labels.size(); ++k) {
      // A column the input does not have gets the label a field without
      // one gets: no label to place it by.
      if (labels[k].empty() || labels[k] == formats::DefaultLabel(static_cast<int>(k) + 1)) continue;
      const std::string key = MatchKey(labels[k]);
      for (int f = 1; f <= kFieldCount; ++f)
        if (!taken[static_cast<std::size_t>(f - 1)] && MatchKey(layout_[f].name.str()) == key) {
          to_[k] = f - 1;
          taken[static_cast<std::size_t>(f - 1)] = true;
          break;
        }
      if (to_[k] < 0) missing += (missing.empty() ? "'" : ", '") + labels[k] + "'";
    }
  }
  bool Record(const formats::Values& values) override {
    if (!missing.empty()) return false;
    std::array<const std::string*, formats::kFields> into{};
    for (std::size_t k = 0; k < values.size(); ++k) {
      if (values[k].empty()) continue;
      if (to_[k] < 0) {
        unplaced = static_cast<int>(k) + 1;
        return false;
      }
      into[static_cast<std::size_t>(to_[k])] = &values[k];
    }
    line_.clear();
    for (std::size_t f = 0; f < into.size(); ++f) {
      if (f > 0) line_.push_back(static_cast<char>(kFieldSeparator));
      if (into[f]) line_ += *into[f];
    }
    line_ += lineEnd_;
    out_.Write(line_);
    ++added;
    return true;
  }

  std::string missing;  // the input's labels the DataFile lacks, quoted
  int unplaced = 0;     // the input's field (from 1) of a value with no label to place it by
  long long added = 0;

 private:
  TextFile& out_;
  const Layout& layout_;
  const bool byPosition_;
  const std::string lineEnd_;
  std::array<int, formats::kFields>
      to_{};  // input field k goes to DataFile field to_[k] (from 0), or nowhere
  std::string line_;
};

int Refuse(std::ostream& err, const std::string& why) {
  err << kTool << ": " << why << "\n";
  return 2;
}

// Opens OUT, the DataFile the records are added to, taking its lock: what
// is wrong with it, or nothing.
std::string OpenTarget(DataFile& data, const ImportCommandLine& cl, int inputFd) {
  const std::string shown = Shown(cl.output);
  if (data.InUseElsewhere(cl.output)) return shown + " is open in Orbdex or another Orbdex tool";
  errno = 0;
  if (int code = data.Open(cl.output)) {
    if (code == kNotADataFile) return shown + ": " + kNotADataFileText;
    if (code == exitcode::kAccessDenied && data.InUseElsewhere(cl.output))
      return shown + " is open in Orbdex or another Orbdex tool";
    return "cannot read " + shown + ": " + Reason(code, errno);
  }
  struct stat old {
  }, in{};
  if (::stat(data.hostPath().c_str(), &old) != 0)
    return "cannot read " + shown + ": " + ReasonOfErrno(errno, FileOp::OpenRead);
  if (::fstat(inputFd, &in) == 0 && in.st_dev == old.st_dev && in.st_ino == old.st_ino)
    return shown + " is the input: adding it to itself would read what it writes";
  if (int code = data.CheckOnDisk(); code != 0 && code != kChangedOnDisk)
    return "cannot write " + shown + ": " + Reason(code, 0);
  return {};
}

// Starts the rewrite's temporary file, named to the signal handler in the
// same step: what went wrong, or nothing.
std::string StartRewrite(DataFileWriter& writer, const std::string& output) {
  SignalsHeld held;
  if (int code = writer.Start(output, kRewriteTempName))
    return "cannot write " + Shown(output) + ": " + Reason(code, errno);
  RemoveOnSignal(writer.text().hostPath());
  return {};
}

// A rewrite that is not committed is abandoned, its temporary file gone.
class AbandonUnlessCommitted {
 public:
  explicit AbandonUnlessCommitted(DataFileWriter& writer) : writer_(writer) {}
  ~AbandonUnlessCommitted() {
    SignalsHeld held;
    RemoveOnSignal("");
    writer_.Abandon();
  }
  AbandonUnlessCommitted(const AbandonUnlessCommitted&) = delete;
  AbandonUnlessCommitted& operator=(const AbandonUnlessCommitted&) = delete;

 private:
  DataFileWriter& writer_;
};

// The bytes of the old file as they are, but for Ctrl-Z, written on;
// `last` and `beforeLast` follow its last two bytes.
class CopyWithoutCtrlZ {
 public:
  explicit CopyWithoutCtrlZ(TextFile& out) : out_(out) {}
  void Write(std::string_view chunk) {
    for (std::size_t at = 0; at < chunk.size();) {
      const std::size_t z = chunk.find('\x1A', at);
      std::string_view part = chunk.substr(at, z == std::string_view::npos ? std::string_view::npos : z - at);
      if (!part.empty()) {
        out_.Write(part);
        beforeLast_ = part.size() >= 2 ? part[part.size() - 2] : last_;
        last_ = part.back();
      }
      if (z == std::string_view::npos) break;
      at = z + 1;
    }
  }
  // Whether what was written ends in `lineEnd`. (In a CR file an LF ends
  // a line only right after a CR.)
  bool Ended(const std::string& lineEnd) const {
    return lineEnd == "\n" ? last_ == '\n' : last_ == '\r' || (last_ == '\n' && beforeLast_ == '\r');
  }

 private:
  TextFile& out_;
  char last_ = '\n', beforeLast_ = 0;
};

// Copies the old file at `oldFd` to `out`, its last line ended: what went
// wrong reading it, or nothing. A failed write throws ProgramExit.
std::string CopyOldFile(int oldFd, TextFile& out, const std::string& lineEnd, const std::string& shown) {
  char buf[64 * 1024];
  CopyWithoutCtrlZ copy(out);
  for (;;) {
    ssize_t n = ::read(oldFd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return "reading " + shown + " failed: " + ReasonOfErrno(errno, FileOp::Read);
    if (n == 0) break;
    copy.Write(std::string_view(buf, static_cast<std::size_t>(n)));
  }
  // A last line without its end gets one before the new lines.
  if (!copy.Ended(lineEnd)) out.Write(lineEnd);
  return {};
}

// A contact list goes onto the contact table only where the DataFile
// holds that table; onto any other, its columns go by their own names.
formats::ReadOptions ReadOptionsFor(const formats::ReadOptions& given, const Layout& layout) {
  formats::ReadOptions read = given;
  if (read.contacts || !read.columns.empty()) return read;
  for (int k = 1; k <= kFieldCount; ++k)
    if (MatchKey(layout[k].name.str()) != MatchKey(formats::VCardLabels()[k - 1])) {
      read.contacts = false;
      break;
    }
  return read;
}

// What stops the records from being added once the input is read, or
// nothing; `readErr` is the errno of a failed read of the input.
std::string CheckRead(const ImportCommandLine& cl, const formats::ImportResult& result,
                      const AppendSink& sink, int readErr) {
  if (readErr) return "reading " + Shown(cl.input) + " failed: " + ReasonOfErrno(readErr, FileOp::Read);
  if (result.errorLine)
    return Shown(cl.input) + ":" + std::to_string(*result.errorLine) + ": " + result.error;
  if (!sink.missing.empty())
    return "the input's labels " + ShownCp437(sink.missing) + " are not labels of " + Shown(cl.output) +
           "; --by-position places values by position";
  if (sink.unplaced)
    return Shown(cl.input) + ": a value in field " + std::to_string(sink.unplaced) +
           ", which has no label to place it by; --by-position places values by position";
  return {};
}

// Puts the rewrite in place, unless another program wrote to the file
// meanwhile (checked right before the rename): what went wrong, or
// nothing.
std::string Commit(DataFile& data, DataFileWriter& writer, const std::string& shown) {
  if (int code = data.CheckOnDisk()) {
    if (code == kChangedOnDisk) return shown + " changed while the records were added: nothing added";
    return "cannot write " + shown + ": " + Reason(code, 0);
  }
  try {
    SignalsHeld held;
    errno = 0;
    UniqueFd kept(writer.CommitKeepingLock());
    RemoveOnSignal("");
  } catch (const ProgramExit& e) {
    return "writing " + shown + " failed: " + Reason(e.code, errno);
  }
  return {};
}

}  // namespace

int AppendRecords(FileSystem& fs, const ImportCommandLine& cl, int inputFd, formats::ByteSource& source,
                  const std::function<int()>& readError, std::ostream& err) {
  const std::string shown = Shown(cl.output);
  DataFile data(fs);
  // The DataFile's lock is held from here until this function ends.
  if (std::string why = OpenTarget(data, cl, inputFd); !why.empty()) return Refuse(err, why);
  UniqueFd oldFile(::open(data.hostPath().c_str(), O_RDONLY | O_CLOEXEC));
  if (!oldFile) return Refuse(err, "cannot read " + shown + ": " + ReasonOfErrno(errno, FileOp::OpenRead));
  const std::string lineEnd = EndsLinesInLf(oldFile.get()) ? "\n" : "\r\n";

  DataFileWriter writer(fs);
  if (std::string why = StartRewrite(writer, cl.output); !why.empty()) return Refuse(err, why);
  AbandonUnlessCommitted abandon(writer);
  AppendSink sink(writer.text(), data.layout(), cl.byPosition, lineEnd);
  formats::ImportResult result;
  try {
    if (std::string why = CopyOldFile(oldFile.get(), writer.text(), lineEnd, shown); !why.empty())
      return Refuse(err, why);
    result = formats::ReadRecords(source, ReadOptionsFor(cl.read, data.layout()), sink);
  } catch (const ProgramExit& e) {
    return Refuse(err, "writing " + shown + " failed: " + Reason(e.code, errno));
  }
  if (std::string why = CheckRead(cl, result, sink, readError()); !why.empty()) return Refuse(err, why);
  if (int status = formats::ExitStatus(result.summary, cl.strict); status != 0) {
    err << formats::SummaryText(result.summary, false);
    return status;
  }
  if (std::string why = Commit(data, writer, shown); !why.empty()) return Refuse(err, why);
  err << formats::SummaryText(result.summary, true) << "  added to " << shown << ", placed by "
      << (cl.byPosition ? "position" : "label") << "\n";
  return 0;
}

}  // namespace orbdex::tools
