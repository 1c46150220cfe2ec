#include "tools/check.h"

#include <sys/stat.h>

#include <algorithm>

#include "platform/exit.h"
#include "platform/files.h"
#include "state/app.h"
#include "store/datafile.h"
#include "store/records.h"
#include "tools/common.h"
#include "util/sort.h"

namespace orbdex {
namespace {

constexpr const char* kUsage =
    "Usage: orbdex-check [--quiet] DATAFILE\n"
    "Lists, with line numbers, everything in an Orbdex DataFile that Orbdex\n"
    "would silently accept or change when it reads it.\n"
    "Exit status: 0 clean, 1 findings, 2 the file cannot be read.\n";

bool PlainDecimal(std::string_view s) {
  std::size_t i = s.size() > 0 && s[0] == '-' ? 1 : 0;
  if (i == s.size()) return false;
  if (s[i] == '0') return s.size() == i + 1 && i == 0;
  for (; i < s.size(); ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

std::vector<std::string_view> Pieces(std::string_view line) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= line.size(); ++i)
    if (i == line.size() || static_cast<unsigned char>(line[i]) == kFieldSeparator) {
      pieces.push_back(line.substr(start, i - start));
      start = i + 1;
    }
  return pieces;
}

}  // namespace

int CheckMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  bool quiet = false;
  std::string input;
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") {
      out << kUsage;
      return 0;
    }
    if (a == "--version") {
      out << "orbdex-check (" << kProductTitle << ")\n";
      return 0;
    }
    if (a == "--quiet" || a == "-q") {
      quiet = true;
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
    std::string spill;
    long long line = 0;
    while (!file.AtPhysicalEnd()) {
      if (file.Peek() == 26) {
        file.ReadByte();
        if (!file.AtPhysicalEnd())
          found(line + 1, "a byte 26 (Ctrl-Z) ends the file here; what follows it is never read");
        break;
      }
      ++line;
      std::string_view text = file.NextLine(&spill);
      std::string copy(text);
      bool ended = file.Peek() == 13;
      file.PassLineEnd();
      if (!ended && file.AtPhysicalEnd() && !copy.empty()) found(line, "the last line has no line end");
      if (copy.empty()) {
        found(line, "an empty line: passing over lines takes it together with the next one");
        continue;
      }
      std::vector<std::string_view> p = Pieces(copy);
      if (line <= 10) {
        if (p.size() != 5)
          found(line, "layout line with " + std::to_string(p.size() - 1) + " separators, not 4");
        static const char* what[4] = {"value column", "value row", "label column", "label row"};
        for (std::size_t i = 0; i < 4 && i < p.size(); ++i) {
          if (!PlainDecimal(p[i]))
            found(line, std::string(what[i]) + " '" + std::string(p[i]) +
                            "' is not a plain decimal number (reads as " +
                            std::to_string(ReadLayoutNumber(p[i])) + ")");
        }
        if (p.size() >= 4) {
          int x1 = ReadLayoutNumber(p[0]), y1 = ReadLayoutNumber(p[1]), x2 = ReadLayoutNumber(p[2]),
              y2 = ReadLayoutNumber(p[3]);
          if (x1 < 1 || x1 > 40 || y1 < 1 || y1 > 16) found(line, "the value stands off the 40x16 screen");
          if (x2 < 1 || x2 > 40 || y2 < 1 || y2 > 16) found(line, "the label stands off the 40x16 screen");
        }
        if (p.size() >= 5 && p[4].size() > FieldName::kMax)
          found(line, "label of " + std::to_string(p[4].size()) + " characters; only the first 15 are read");
      } else {
        if (p.size() != 10)
          found(line, "record with " + std::to_string(p.size() - 1) + " separators, not 9" +
                          (p.size() > 10 ? " (pieces after the tenth are not read)" : ""));
        for (std::size_t i = 0; i < p.size() && i < 10; ++i)
          if (p[i].size() > FieldText::kMax)
            found(line, "value " + std::to_string(i + 1) + " has " + std::to_string(p[i].size()) +
                            " characters; only the first 40 are read");
      }
    }
    if (line < 10) found(0, "fewer than ten lines: not a DataFile (" + std::to_string(line) + " lines)");
  } catch (const ProgramExit& e) {
    err << "orbdex-check: reading " << input << " failed (error " << e.code << ")\n";
    return 2;
  }
  // A save that was interrupted leaves its temporary file beside the DataFile.
  std::string dir = file.hostPath().substr(0, file.hostPath().find_last_of('/') + 1);
  for (const char* temp : {kRewriteTempName, kSortTempName}) {
    struct stat st {};
    if (::stat((dir + temp).c_str(), &st) == 0)
      found(0, std::string("a temporary file of an interrupted save lies beside it: ") + dir + temp);
  }
  return findings ? 1 : 0;
}

}  // namespace orbdex
