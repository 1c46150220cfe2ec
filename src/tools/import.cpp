#include "tools/import.h"

#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>

#include "formats/import.h"
#include "formats/source.h"
#include "platform/dos_names.h"
#include "platform/fd.h"
#include "store/record_format.h"
#include "tools/append.h"
#include "tools/common.h"
#include "tools/import_command_line.h"
#include "tools/output.h"

namespace orbdex {
namespace {

// A file read through its descriptor.
class FdSource : public formats::ByteSource {
 public:
  explicit FdSource(int fd) : fd_(fd) {}
  std::size_t Read(char* buffer, std::size_t size) override {
    for (;;) {
      ssize_t n = ::read(fd_, buffer, size);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno == EINTR) continue;
      failed_ = errno;
      return 0;
    }
  }
  int failed() const { return failed_; }

 private:
  int fd_;
  int failed_ = 0;
};

static_assert(static_cast<unsigned char>(formats::kSeparatorByte) == kFieldSeparator);

// The DataFile being written: the DefaultLayout's places with the labels
// the input gives, then one line a record.
class DataFileSink : public formats::RecordSink {
 public:
  explicit DataFileSink(tools::OutputFile& out) : out_(out) {}
  void Labels(const formats::Values& labels) override {
    for (int k = 1; k <= kFieldCount; ++k) {
      FieldLayout f = DefaultFieldLayout(k);
      f.name = labels[static_cast<std::size_t>(k - 1)];
      out_.Write(LayoutLine(f) + "\r\n");
    }
  }
  // The values come converted: no separator, CR or Ctrl-Z among them, and
  // none longer than a value, so the line is their join.
  bool Record(const formats::Values& values) override {
    line_.clear();
    for (std::size_t k = 0; k < values.size(); ++k) {
      if (k > 0) line_.push_back(static_cast<char>(kFieldSeparator));
      line_ += values[k];
    }
    line_ += "\r\n";
    out_.Write(line_);
    return true;
  }
  bool RecordLine(std::string_view line) override {
    out_.Write(line);
    out_.Write("\r\n");
    return true;
  }

 private:
  tools::OutputFile& out_;
  std::string line_;  // kept between records, so that no record allocates
};

// The input: standard input (which may be a pipe: that is what `-` is
// for), or a regular file, which goes when the import does.
class ImportInput {
 public:
  explicit ImportInput(std::istream& in) : in_(in) {}

  // False after telling `err` why the file cannot be read.
  bool Open(FileSystem& fs, const std::string& name, std::ostream& err) {
    if (name == "-") return true;
    std::string path;
    owned_ = UniqueFd(tools::OpenNamedInput(kTool, fs, name, &path, err));
    if (!owned_) return false;
    file_.emplace(owned_.get());
    return true;
  }
  int fd() const { return owned_ ? owned_.get() : STDIN_FILENO; }
  formats::ByteSource& source() { return file_ ? static_cast<formats::ByteSource&>(*file_) : stdin_; }
  // The errno of a failed read (0: none).
  int ReadError() const { return file_ ? file_->failed() : in_.bad() ? EIO : 0; }

 private:
  static constexpr const char* kTool = "orbdex-import";
  std::istream& in_;
  formats::StreamSource stdin_{in_};
  UniqueFd owned_;
  std::optional<FdSource> file_;
};

// Writes the records as a new DataFile at OUT.
int WriteDataFile(FileSystem& fs, const tools::ImportCommandLine& cl, ImportInput& input, std::ostream& err) {
  // The output: never the input or a DataFile open in Orbdex, and a file
  // that holds anything only when asked to. With --strict a pipe or device
  // gets nothing until the whole input is known to come through.
  std::string why;
  std::unique_ptr<tools::OutputFile> output =
      tools::OutputFile::Open(fs, {cl.output, {input.fd()}, cl.force, cl.strict}, &why);
  if (!output) {
    err << "orbdex-import: " << why << "\n";
    return 2;
  }
  DataFileSink sink(*output);
  formats::ImportResult result = formats::ReadRecords(input.source(), cl.read, sink);
  if (const int e = input.ReadError()) {
    err << "orbdex-import: reading " << Shown(cl.input)
        << " failed: " << tools::ReasonOfErrno(e, FileOp::Read) << "\n";
    return 2;
  }
  if (result.errorLine) {
    err << "orbdex-import: " << Shown(cl.input) << ":" << *result.errorLine << ": " << result.error << "\n";
    return 2;
  }
  const int status = formats::ExitStatus(result.summary, cl.strict);
  if (status != 0) {
    // --strict and something would not have come through as it is: the
    // output is not written at all.
    err << formats::SummaryText(result.summary, false);
    return status;
  }
  if (!output->Commit(&why)) {
    err << "orbdex-import: " << why << "\n";
    return 2;
  }
  err << formats::SummaryText(result.summary, true);
  return 0;
}

int RunImport(const tools::ImportCommandLine& cl, std::istream& in, std::ostream& err,
              const tools::ToolHooks& hooks) {
  std::unique_ptr<FileSystem> fs = tools::ToolFileSystem(hooks);
  ImportInput input(in);
  if (!input.Open(*fs, cl.input, err)) return 2;
  if (cl.append)
    return tools::AppendRecords(
        *fs, cl, input.fd(), input.source(), [&input] { return input.ReadError(); }, err);
  return WriteDataFile(*fs, cl, input, err);
}

}  // namespace

int ImportMain(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err) {
  return ImportMainWith(args, in, out, err, {});
}

int ImportMainWith(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                   std::ostream& err, const tools::ToolHooks& hooks) {
  const tools::ParsedImport command = tools::ParseImportCommandLine(args);
  if (int status = tools::AnswerCommand(tools::kImportGrammar, tools::ImportOptions(), command, out, err);
      status >= 0)
    return status;
  return RunImport(*command.options, in, err, hooks);
}

}  // namespace orbdex
