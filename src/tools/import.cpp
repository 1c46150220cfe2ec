#include "tools/import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <memory>

#include "formats/import.h"
#include "formats/source.h"
#include "platform/dos_names.h"
#include "platform/exit.h"
#include "platform/fd.h"
#include "platform/io.h"
#include "platform/paths.h"
#include "platform/result_codes.h"
#include "state/product.h"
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

}  // namespace

int ImportMain(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err) {
  return ImportMainWith(args, in, out, err, {});
}

int ImportMainWith(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                   std::ostream& err, const tools::ToolHooks& hooks) {
  tools::ParsedImport parsed = tools::ParseImportCommandLine(args);
  if (int status = tools::AnswerParse(tools::kImportGrammar, tools::SpecsOf(tools::ImportOptions()),
                                      parsed.parsed, out, err);
      status >= 0)
    return status;
  const tools::ImportCommandLine& cl = *parsed.options;
  std::unique_ptr<FileSystem> files = tools::ToolFileSystem(hooks);
  FileSystem& fs = *files;

  // The input: standard input (which may be a pipe: that is what `-` is
  // for), or a regular file; a named FIFO, device or folder is refused at
  // once, never waited on or read without end.
  int inputFd = STDIN_FILENO;
  bool ownInput = false;
  if (cl.input != "-") {
    std::string path;
    int code = fs.Resolve(cl.input, &path);
    int openErr = 0;
    if (!code) {
      inputFd = OpenRegularFile(path, O_RDONLY, 0, &openErr);
      code = inputFd < 0 ? ResultCodeFromErrno(openErr, FileOp::OpenRead) : 0;
      if (code == exitcode::kFileNotFound && !IsFolder(FolderOf(path))) code = exitcode::kPathNotFound;
      // A FIFO, device or socket: no file access, said as such.
      if (openErr == EISDIR && !IsFolder(path)) openErr = 0;
    }
    if (code) {
      err << "orbdex-import: cannot read " << Shown(cl.input) << ": " << tools::Reason(code, openErr) << "\n";
      return 2;
    }
    ownInput = true;
  }
  // The input this tool opened goes when the import does (standard input
  // stays).
  UniqueFd ownedInput(ownInput ? inputFd : -1);

  FdSource fileSource(inputFd);
  formats::StreamSource stdinSource(in);
  formats::ByteSource& source = ownInput ? static_cast<formats::ByteSource&>(fileSource) : stdinSource;
  auto readError = [&] { return ownInput ? fileSource.failed() : in.bad() ? EIO : 0; };
  if (cl.append) return tools::AppendRecords(fs, cl, inputFd, source, readError, err);

  // The output: never the input or a DataFile open in Orbdex, and a file
  // that holds anything only when asked to. With --strict a pipe or device
  // gets nothing until the whole input is known to come through.
  std::string why;
  std::unique_ptr<tools::OutputFile> output =
      tools::OutputFile::Open(fs, {cl.output, {inputFd}, cl.force, cl.strict}, &why);
  if (!output) {
    err << "orbdex-import: " << why << "\n";
    return 2;
  }

  DataFileSink sink(*output);
  formats::ImportResult result = formats::ReadRecords(source, cl.read, sink);
  if (const int e = readError()) {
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

}  // namespace orbdex
