#include "tools/check.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>

#include "platform/exit.h"
#include "platform/paths.h"
#include "platform/text_file.h"
#include "store/datafile.h"
#include "store/record_format.h"
#include "tools/common.h"

namespace orbdex {
namespace {

constexpr const char* kUsage =
    "Usage: orbdex-check [--quiet] [--clean] DATAFILE\n"
    "Lists, with line numbers, everything in an Orbdex DataFile that Orbdex\n"
    "would silently accept or change when it reads it.\n"
    "  --clean  remove the temporary files of interrupted saves beside it that no\n"
    "           running program holds\n"
    "Exit status: 0 clean, 1 findings, 2 the file cannot be read or is no DataFile.\n";

bool PlainDecimal(std::string_view s) {
  std::size_t i = s.size() > 0 && s[0] == '-' ? 1 : 0;
  if (i == s.size()) return false;
  if (s[i] == '0') return s.size() == i + 1 && i == 0;
  for (; i < s.size(); ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// What the checks need of a line, gathered as it is read, so that no line
// is ever held whole: how many pieces, how long the first ten are, and the
// first bytes of the five pieces of a layout line.
struct LineShape {
  std::size_t pieces = 0;
  std::size_t bytes = 0;
  std::array<std::size_t, kFieldCount> length{};
  std::array<std::string, 5> start;
  static constexpr std::size_t kKeep = 4096;  // far more than any number or label

  void Add(std::size_t piece, std::string_view b) {
    bytes += b.size();
    if (piece < length.size()) length[piece] += b.size();
    if (piece < start.size() && start[piece].size() < kKeep)
      start[piece].append(b.substr(0, kKeep - start[piece].size()));
  }
};

}  // namespace

int CheckMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (tools::AnswerStandardOptions("orbdex-check", args, kUsage, out)) return 0;
  bool quiet = false, clean = false;
  std::string input;
  for (const std::string& a : args) {
    if (a == "--quiet" || a == "-q") {
      quiet = true;
    } else if (a == "--clean") {
      clean = true;
    } else if (!a.empty() && a[0] == '-') {
      err << "orbdex-check: unknown option '" << a << "'\n" << kUsage;
      return 2;
    } else if (input.empty()) {
      input = a;
    } else {
      err << "orbdex-check: one DataFile at a time\n" << kUsage;
      return 2;
    }
  }
  tools::OpenedFile opened = tools::OpenInput("orbdex-check", input, kUsage, err);
  if (!opened.file) return 2;
  TextFile& file = *opened.file;
  int findings = 0;
  auto found = [&](long long line, const std::string& what) {
    ++findings;
    if (quiet) return;
    out << input;
    if (line > 0) out << ":" << line;
    out << ": " << what << "\n";
  };
  try {
    long long line = 0;
    while (!file.AtPhysicalEnd()) {
      if (file.Peek() == 26) {
        file.ReadByte();
        if (!file.AtPhysicalEnd())
          found(line + 1, "a byte 26 (Ctrl-Z) ends the file here; what follows it is never read");
        break;
      }
      ++line;
      LineShape shape;
      ScannedLine scanned = ScanLinePieces(
          file, kFieldSeparator, [&shape](std::size_t piece, std::string_view b) { shape.Add(piece, b); });
      shape.pieces = scanned.pieces;
      if (!scanned.ended && file.AtPhysicalEnd() && (shape.bytes > 0 || shape.pieces > 1))
        found(line, "the last line has no line end");
      if (shape.bytes == 0 && shape.pieces == 1) {
        found(line, line <= kLayoutLines
                        ? "an empty line in the LayoutHeader: every place of its field reads as 0"
                        : "an empty line: read as a record of ten empty values");
        continue;
      }
      const std::size_t seps = shape.pieces - 1;
      if (line <= kLayoutLines) {
        if (seps != 4) found(line, "layout line with " + std::to_string(seps) + " separators, not 4");
        static const char* what[4] = {"value column", "value row", "label column", "label row"};
        for (std::size_t i = 0; i < 4 && i < shape.pieces; ++i) {
          std::string_view p = shape.start[i];
          if (!PlainDecimal(p) || shape.length[i] > p.size())
            found(line, std::string(what[i]) + " '" + std::string(p) +
                            (shape.length[i] > p.size() ? "..." : "") +
                            "' is not a plain decimal number (reads as " +
                            std::to_string(shape.length[i] > p.size() ? 0 : ReadLayoutNumber(p)) + ")");
        }
        if (shape.pieces >= 4) {
          int x1 = ReadLayoutNumber(shape.start[0]), y1 = ReadLayoutNumber(shape.start[1]),
              x2 = ReadLayoutNumber(shape.start[2]), y2 = ReadLayoutNumber(shape.start[3]);
          if (x1 < 1 || x1 > 40 || y1 < 1 || y1 > 16) found(line, "the value stands off the 40x16 screen");
          if (x2 < 1 || x2 > 40 || y2 < 1 || y2 > 16) found(line, "the label stands off the 40x16 screen");
        }
        if (shape.pieces >= 5 && shape.length[4] > FieldName::kMax)
          found(line,
                "label of " + std::to_string(shape.length[4]) + " characters; only the first 15 are read");
      } else {
        if (seps != 9)
          found(line, "record with " + std::to_string(seps) + " separators, not 9" +
                          (shape.pieces > 10 ? " (pieces after the tenth are not read)" : ""));
        for (std::size_t i = 0; i < shape.pieces && i < 10; ++i)
          if (shape.length[i] > FieldText::kMax)
            found(line, "value " + std::to_string(i + 1) + " has " + std::to_string(shape.length[i]) +
                            " characters; only the first 40 are read");
      }
    }
    if (line < 10) {
      found(0, "fewer than ten lines: not a DataFile (" + std::to_string(line) + " lines)");
      err << "orbdex-check: " << input << ": " << kNotADataFileText << "\n";
      return 2;
    }
  } catch (const ProgramExit& e) {
    err << "orbdex-check: reading " << input << " failed (error " << e.code << ")\n";
    return 2;
  }
  // A save that was interrupted leaves its temporary file beside the DataFile.
  // A save that was cut short (a killed program, a power cut) leaves its
  // temporary file beside the DataFile. One that a running program holds
  // is a save under way, and is left alone; so is one made in the last few
  // seconds, which its maker may be about to lock.
  const std::string dir = FolderOf(file.hostPath());
  for (const std::string& path : tools::LeftoverTemporaryFiles(dir)) {
    if (!clean) {
      found(0, std::string("a temporary file of an interrupted save lies beside it: ") + path);
    } else if (::unlink(path.c_str()) == 0) {
      if (!quiet) out << input << ": removed " << path << "\n";
    } else {
      found(0, "could not remove " + path);
    }
  }
  return findings ? 1 : 0;
}

}  // namespace orbdex
