#include "tools/check.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "platform/byte_scan_more.h"
#include "platform/exit.h"
#include "platform/paths.h"
#include "platform/text_file.h"
#include "store/datafile.h"
#include "store/record_format.h"
#include "tools/command_line.h"
#include "tools/common.h"
#include "tools/leftovers.h"
#include "tools/output.h"

namespace orbdex {
namespace {

struct CheckSettings {
  bool quiet = false;
  bool clean = false;
  std::string input;  // the DataFile; "-" is standard input
};

using S = CheckSettings;

std::string None() {
  return {};
}

const tools::Grammar kCheckGrammar = {
    "orbdex-check", "DATAFILE",
    "Lists, with line numbers, everything in an Orbdex DataFile that Orbdex\n"
    "would silently accept or change when it reads it, and what an interrupted\n"
    "save left beside it.\n",
    "DATAFILE \"-\" is standard input (a pipe). Bytes of the file are shown with\n"
    "control bytes escaped (\\e, \\x07, ...). A file whose lines end in LF is\n"
    "said to be one (no finding).\n"
    "Exit status: 0 clean, 1 findings, 2 a bad command line, a file that\n"
    "cannot be read or is no DataFile, or a standard output that cannot be\n"
    "written.\n"};

const std::vector<tools::Option<S>>& CheckOptions() {
  static const std::vector<tools::Option<S>> rows = {
      {"quiet", 'q', nullptr, "print nothing; the exit status tells",
       [](S& s, const std::string&) { return s.quiet = true, None(); }},
      {"clean", 0, nullptr,
       "remove the temporary files of interrupted saves\n"
       "and the lock files of killed programs where the\n"
       "DataFile's saves go, that no running program holds",
       [](S& s, const std::string&) { return s.clean = true, None(); }},
  };
  return rows;
}

// The most of the next buffer a line cut by the end of the read buffer
// is joined with: more than the longest plain record line (ten values of
// 40 bytes, nine separators and a line end).
constexpr std::size_t kJoinFromNext = 1024;

// Whether `rest`, what is left at the end of the read buffer, may be the
// start of a plain record line: short, with no line end in it but a CR
// in its last byte (whose LF would be in the next buffer), and no byte 26.
bool CutPlainStart(std::string_view rest) {
  if (rest.size() > kJoinFromNext / 2) return false;
  const std::size_t cr = rest.find('\r');
  return rest.find_first_of("\n\x1A") == std::string_view::npos &&
         (cr == std::string_view::npos || cr + 1 == rest.size());
}

bool PlainDecimal(std::string_view s) {
  std::size_t i = s.size() > 0 && s[0] == '-' ? 1 : 0;
  if (i == s.size()) return false;
  if (s[i] == '0') return s.size() == i + 1 && i == 0;
  for (; i < s.size(); ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// What the checks need of a line, gathered as it is read, so that no line
// is ever held whole: how many pieces, how long the first ten are, and, of
// a layout line alone, the first bytes of its five pieces.
struct LineShape {
  std::size_t pieces = 0;
  std::size_t bytes = 0;
  std::array<std::size_t, kFieldCount> length{};
  std::array<std::string, 5> start;
  static constexpr std::size_t kKeep = 4096;  // far more than any number or label

  void Add(std::size_t piece, std::string_view b, bool layout) {
    bytes += b.size();
    if (piece < length.size()) length[piece] += b.size();
    if (layout && piece < start.size() && start[piece].size() < kKeep)
      start[piece].append(b.substr(0, kKeep - start[piece].size()));
  }
};

// The options checked together, and the DataFile.
std::string CheckCommandLine(S& s, const std::vector<std::string>& operands) {
  if (std::string e = tools::OneOperandError(operands, "which DataFile?", "one DataFile at a time");
      !e.empty())
    return e;
  s.input = operands[0];
  if (s.clean && s.input == "-") return "--clean needs the DataFile by its name, to know where its saves go";
  return None();
}

// What a run says on standard output, line by line: its findings, which
// it counts, and its notes; --quiet says nothing.
class Findings {
 public:
  Findings(const std::string& input, bool quiet, std::ostream& out)
      : input_(input), quiet_(quiet), out_(out) {}

  // A finding at `line`, or about the whole file (line 0).
  void operator()(long long line, const std::string& what) {
    ++count_;
    if (quiet_) return;
    out_ << Shown(input_);
    if (line > 0) out_ << ":" << line;
    out_ << ": " << what << "\n";
  }
  // A note about the file that is no fault.
  void Note(const std::string& what) {
    if (!quiet_) out_ << Shown(input_) << ": " << what << "\n";
  }
  int count() const { return count_; }

 private:
  const std::string& input_;
  const bool quiet_;
  std::ostream& out_;
  int count_ = 0;
};

// Record lines with nothing to say about them are passed in bulk: as many
// as the read buffer holds whole at once; a record line cut by the end of
// the read buffer is joined with the start of the next buffer in a small
// one, and passed from there when it is plain; when it is not, the file
// goes back to the line's start and the line goes the careful way. Only a
// file that can go back (a regular file) is read so.
class PlainLines {
 public:
  explicit PlainLines(TextFile& file) : file_(file) {
    struct stat info {};
    canGoBack_ = ::fstat(file.descriptor(), &info) == 0 && S_ISREG(info.st_mode);
  }

  // Passes plain lines at the file's place, counting them in `line`;
  // whether it moved the file (on, or back to a line to read with care).
  bool Pass(long long* line) {
    std::string_view v = file_.RawBuffered();
    PlainRun run = PassIn(v);
    if (run.lines > 0) {
      file_.Skip(static_cast<std::size_t>(run.end - v.data()));
      *line += static_cast<long long>(run.lines);
      return true;
    }
    return canGoBack_ && file_.Tell() != carefulAt_ && CutPlainStart(v) && PassJoined(v, line);
  }

 private:
  PlainRun PassIn(std::string_view v) const {
    return PassPlainLines(v.data(), v.data() + v.size(), static_cast<char>(kFieldSeparator), kFieldCount - 1,
                          FieldText::kMax, file_.lineEnd() == LineEnd::Lf);
  }

  // `v`, the end of the buffer, joined with the start of the next.
  bool PassJoined(std::string_view v, long long* line) {
    const long long at = file_.Tell();
    joined_.assign(v);
    file_.Skip(v.size());
    std::string_view next = file_.RawBuffered();
    joined_.append(next.substr(0, std::min(next.size(), kJoinFromNext)));
    PlainRun run = PassIn(joined_);
    // A line that was not whole in the first buffer ends in the next, or
    // at its start (a CR whose LF did not follow).
    const auto passed = static_cast<std::size_t>(run.end - joined_.data());
    if (run.lines > 0 && passed >= v.size()) {
      file_.Skip(passed - v.size());
      *line += static_cast<long long>(run.lines);
      return true;
    }
    carefulAt_ = at;
    file_.SeekTo(at);
    return true;
  }

  TextFile& file_;
  bool canGoBack_ = false;
  std::string joined_;
  long long carefulAt_ = -1;  // where a line that was joined in vain starts
};

void CheckLayoutNumbers(const LineShape& shape, long long line, Findings& found) {
  static const char* what[4] = {"value column", "value row", "label column", "label row"};
  for (std::size_t i = 0; i < 4 && i < shape.pieces; ++i) {
    std::string_view p = shape.start[i];
    const bool cut = shape.length[i] > p.size();
    if (!PlainDecimal(p) || cut)
      found(line, std::string(what[i]) + " '" + ShownCp437(p) + (cut ? "..." : "") +
                      "' is not a plain decimal number (reads as " +
                      std::to_string(cut ? 0 : ReadLayoutNumber(p)) + ")");
  }
  if (shape.pieces >= 4) {
    int x1 = ReadLayoutNumber(shape.start[0]), y1 = ReadLayoutNumber(shape.start[1]),
        x2 = ReadLayoutNumber(shape.start[2]), y2 = ReadLayoutNumber(shape.start[3]);
    if (x1 < 1 || x1 > 40 || y1 < 1 || y1 > 16) found(line, "the value stands off the 40x16 screen");
    if (x2 < 1 || x2 > 40 || y2 < 1 || y2 > 16) found(line, "the label stands off the 40x16 screen");
  }
}

void CheckLayoutLine(const LineShape& shape, long long line, Findings& found) {
  const std::size_t seps = shape.pieces - 1;
  if (seps != 4)
    found(line, "layout line with " + tools::Counted(seps, "separator", "separators") + ", not 4");
  CheckLayoutNumbers(shape, line, found);
  if (shape.pieces >= 5 && shape.length[4] > FieldName::kMax)
    found(line, "label of " + std::to_string(shape.length[4]) + " characters; only the first 15 are read");
}

void CheckRecordLine(const LineShape& shape, long long line, Findings& found) {
  const std::size_t seps = shape.pieces - 1;
  if (seps != 9)
    found(line, "record with " + tools::Counted(seps, "separator", "separators") + ", not 9" +
                    (shape.pieces > 10 ? " (pieces after the tenth are not read)" : ""));
  for (std::size_t i = 0; i < shape.pieces && i < 10; ++i)
    if (shape.length[i] > FieldText::kMax)
      found(line, "value " + std::to_string(i + 1) + " has " + std::to_string(shape.length[i]) +
                      " characters; only the first 40 are read");
}

// Reads line `line` (its first byte is the file's next) the careful way,
// piece by piece, and says what it would be read as.
void CheckLine(TextFile& file, long long line, Findings& found) {
  const bool layout = line <= kLayoutLines;
  LineShape shape;
  ScannedLine scanned = ScanLinePieces(
      file, kFieldSeparator,
      [&shape, layout](std::size_t piece, std::string_view b) { shape.Add(piece, b, layout); });
  shape.pieces = scanned.pieces;
  if (!scanned.ended && file.AtPhysicalEnd() && (shape.bytes > 0 || shape.pieces > 1))
    found(line, "the last line has no line end");
  if (shape.bytes == 0 && shape.pieces == 1) {
    found(line, layout ? "an empty line in the LayoutHeader: every place of its field reads as 0"
                       : "an empty line: read as a record of ten empty values");
  } else if (layout) {
    CheckLayoutLine(shape, line, found);
  } else {
    CheckRecordLine(shape, line, found);
  }
}

// Checks every line of the file; returns how many it has.
long long CheckLines(TextFile& file, Findings& found, bool bulk) {
  long long line = 0;
  PlainLines plain(file);
  while (!file.AtPhysicalEnd()) {
    if (file.Peek() == 26) {
      file.ReadByte();
      if (!file.AtPhysicalEnd())
        found(line + 1, "a byte 26 (Ctrl-Z) ends the file here; what follows it is never read");
      break;
    }
    if (line >= kLayoutLines && bulk && plain.Pass(&line)) continue;
    CheckLine(file, ++line, found);
  }
  return line;
}

// Checks what the DataFile holds; false when it cannot be read or is no
// DataFile (said on `err`).
bool CheckContents(TextFile& file, const S& s, Findings& found, std::ostream& err, bool bulk) {
  try {
    // Lines that end in LF are no fault: said, not counted.
    UseLineEndOfLayoutHeader(file);
    if (file.lineEnd() == LineEnd::Lf)
      found.Note(
          "its lines end in LF (as git, dos2unix or an editor leave them): Orbdex reads them so, and ends "
          "every "
          "line it writes to this file in LF");
    const long long lines = CheckLines(file, found, bulk);
    if (lines < 10) {
      found(0, "fewer than ten lines: not a DataFile (" + tools::Counted(lines, "line", "lines") + ")");
      err << "orbdex-check: " << Shown(s.input) << ": " << kNotADataFileText << "\n";
      return false;
    }
  } catch (const ProgramExit& e) {
    err << "orbdex-check: reading " << Shown(s.input) << " failed: " << tools::Reason(e.code, errno) << "\n";
    return false;
  }
  return true;
}

// Leftovers of one kind where the saves go (`what` they are): each said,
// or with --clean removed, unless a running program took it up meanwhile.
void CheckLeftovers(const std::vector<std::string>& paths, const char* what,
                    int (*remove)(const std::string&), const S& s, Findings& found) {
  for (const std::string& path : paths) {
    if (!s.clean) {
      found(0, std::string(what) + " lies where its saves go: " + Shown(path));
    } else if (int e = remove(path); e == 0) {
      found.Note("removed " + Shown(path));
    } else if (e != EBUSY) {
      found(0, "could not remove " + Shown(path) + ": " + std::strerror(e));
    }
  }
}

// What lies beside the DataFile: other names of it, and where its saves go
// what cut-short saves and killed programs left.
void CheckBeside(const tools::OpenedFile& opened, const S& s, Findings& found) {
  const TextFile& file = *opened.file;
  struct stat st {};
  if (::fstat(file.descriptor(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink > 1) {
    const auto others = static_cast<unsigned long long>(st.st_nlink - 1);
    found(0, "the DataFile has " + tools::Counted(others, "other name", "other names") +
                 " (hard links): a save gives this name a file of its own, and the other names keep the old "
                 "contents");
  }
  if (opened.standardInput) return;
  // A save that was cut short (a killed program, a power cut) leaves its
  // temporary file where the saves go. One that a running program holds
  // is a save under way, and is left alone; so is one made in the last few
  // seconds, which its maker may be about to lock.
  const std::string folder = tools::SaveFolderOf(file.hostPath());
  CheckLeftovers(tools::LeftoverTemporaryFiles(folder), "a temporary file of an interrupted save",
                 tools::RemoveLeftover, s, found);
  // A killed program's lock file: the next program that writes the
  // DataFile takes it over, so it does no harm; --clean takes it away.
  CheckLeftovers(tools::StaleLockFiles(folder), "a lock file that no running program holds",
                 tools::RemoveStaleLockFile, s, found);
}

int RunCheck(const S& s, std::ostream& out, std::ostream& err, const tools::ToolHooks& hooks) {
  tools::OpenedFile opened = tools::OpenInput(kCheckGrammar.tool, s.input, hooks, err);
  if (!opened.file) return 2;
  Findings found(s.input, s.quiet, out);
  // Findings that never reached standard output are a failed check.
  if (!CheckContents(*opened.file, s, found, err, hooks.bulk))
    return tools::StatusAfterOutput(kCheckGrammar.tool, 2, out, err);
  CheckBeside(opened, s, found);
  return tools::StatusAfterOutput(kCheckGrammar.tool, found.count() ? 1 : 0, out, err);
}

}  // namespace

int CheckMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  return CheckMainWith(args, out, err, {});
}

int CheckMainWith(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                  const tools::ToolHooks& hooks) {
  const tools::Command<S> command = tools::ReadCommand(CheckOptions(), args, CheckCommandLine);
  if (int status = tools::AnswerCommand(kCheckGrammar, CheckOptions(), command, out, err); status >= 0)
    return status;
  return RunCheck(*command.options, out, err, hooks);
}

}  // namespace orbdex
