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

}  // namespace

int AppendRecords(FileSystem& fs, const ImportCommandLine& cl, int inputFd, formats::ByteSource& source,
                  const std::function<int()>& readError, std::ostream& err) {
  const std::string shown = Shown(cl.output);
  auto refuse = [&](const std::string& why) {
    err << kTool << ": " << why << "\n";
    return 2;
  };
  DataFile data(fs);
  if (data.InUseElsewhere(cl.output)) return refuse(shown + " is open in Orbdex or another Orbdex tool");
  errno = 0;
  // The DataFile's lock is held from here until this function ends.
  if (int code = data.Open(cl.output)) {
    if (code == kNotADataFile) return refuse(shown + ": " + kNotADataFileText);
    if (code == exitcode::kAccessDenied && data.InUseElsewhere(cl.output))
      return refuse(shown + " is open in Orbdex or another Orbdex tool");
    return refuse("cannot read " + shown + ": " + Reason(code, errno));
  }
  struct stat old {
  }, in{};
  if (::stat(data.hostPath().c_str(), &old) != 0)
    return refuse("cannot read " + shown + ": " + ReasonOfErrno(errno, FileOp::OpenRead));
  if (::fstat(inputFd, &in) == 0 && in.st_dev == old.st_dev && in.st_ino == old.st_ino)
    return refuse(shown + " is the input: adding it to itself would read what it writes");
  if (int code = data.CheckOnDisk(); code != 0 && code != kChangedOnDisk)
    return refuse("cannot write " + shown + ": " + Reason(code, 0));

  // The copy: every byte of the file as it is, but for Ctrl-Z.
  UniqueFd oldFile(::open(data.hostPath().c_str(), O_RDONLY | O_CLOEXEC));
  if (!oldFile) return refuse("cannot read " + shown + ": " + ReasonOfErrno(errno, FileOp::OpenRead));
  const int oldFd = oldFile.get();
  const std::string lineEnd = EndsLinesInLf(oldFd) ? "\n" : "\r\n";

  DataFileWriter writer(fs);
  {
    SignalsHeld held;
    if (int code = writer.Start(cl.output, kRewriteTempName))
      return refuse("cannot write " + shown + ": " + Reason(code, errno));
    RemoveOnSignal(writer.text().hostPath());
  }
  struct Forget {
    DataFileWriter& w;
    ~Forget() {
      SignalsHeld held;
      RemoveOnSignal("");
      w.Abandon();
    }
  } forget{writer};

  AppendSink sink(writer.text(), data.layout(), cl.byPosition, lineEnd);
  formats::ImportResult result;
  try {
    char buf[64 * 1024];
    char last = '\n', beforeLast = 0;
    for (;;) {
      ssize_t n = ::read(oldFd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return refuse("reading " + shown + " failed: " + ReasonOfErrno(errno, FileOp::Read));
      if (n == 0) break;
      std::string_view chunk(buf, static_cast<std::size_t>(n));
      for (std::size_t at = 0; at < chunk.size();) {
        std::size_t z = chunk.find('\x1A', at);
        std::string_view part =
            chunk.substr(at, z == std::string_view::npos ? std::string_view::npos : z - at);
        if (!part.empty()) {
          writer.text().Write(part);
          beforeLast = part.size() >= 2 ? part[part.size() - 2] : last;
          last = part.back();
        }
        if (z == std::string_view::npos) break;
        at = z + 1;
      }
    }
    // A last line without its end gets one before the new lines. (In a CR
    // file an LF ends a line only right after a CR.)
    const bool ended = lineEnd == "\n" ? last == '\n' : last == '\r' || (last == '\n' && beforeLast == '\r');
    if (!ended) writer.text().Write(lineEnd);
    // A contact list goes onto the contact table only where the DataFile
    // holds that table; onto any other, its columns go by their own names.
    formats::ReadOptions read = cl.read;
    if (!read.contacts && read.columns.empty()) {
      bool contactTable = true;
      for (int k = 1; k <= kFieldCount; ++k)
        contactTable =
            contactTable && MatchKey(data.layout()[k].name.str()) == MatchKey(formats::VCardLabels()[k - 1]);
      if (!contactTable) read.contacts = false;
    }
    result = formats::ReadRecords(source, read, sink);
  } catch (const ProgramExit& e) {
    return refuse("writing " + shown + " failed: " + Reason(e.code, errno));
  }
  if (int e = readError())
    return refuse("reading " + Shown(cl.input) + " failed: " + ReasonOfErrno(e, FileOp::Read));
  if (result.errorLine)
    return refuse(Shown(cl.input) + ":" + std::to_string(*result.errorLine) + ": " + result.error);
  if (!sink.missing.empty())
    return refuse("the input's labels " + ShownCp437(sink.missing) + " are not labels of " + shown +
                  "; --by-position places values by position");
  if (sink.unplaced)
    return refuse(Shown(cl.input) + ": a value in field " + std::to_string(sink.unplaced) +
                  ", which has no label to place it by; --by-position places values by position");
  if (int status = formats::ExitStatus(result.summary, cl.strict); status != 0) {
    err << formats::SummaryText(result.summary, false);
    return status;
  }
  // The change check, right before the rename: a file another program
  // wrote to meanwhile is left as it is now.
  if (int code = data.CheckOnDisk()) {
    if (code == kChangedOnDisk) return refuse(shown + " changed while the records were added: nothing added");
    return refuse("cannot write " + shown + ": " + Reason(code, 0));
  }
  try {
    SignalsHeld held;
    errno = 0;
    UniqueFd kept(writer.CommitKeepingLock());
    RemoveOnSignal("");
  } catch (const ProgramExit& e) {
    return refuse("writing " + shown + " failed: " + Reason(e.code, errno));
  }
  err << formats::SummaryText(result.summary, true) << "  added to " << shown << ", placed by "
      << (cl.byPosition ? "position" : "label") << "\n";
  return 0;
}

}  // namespace orbdex::tools
